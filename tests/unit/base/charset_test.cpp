// The charsets the program writes and reads, with the same expectations on every system: glibc's
// iconv on Linux, Windows' code pages on Windows.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/text_convert.h"

namespace toolcatalog {
namespace {

struct Written {
  const char* charset;
  std::string utf8;
  std::string bytes;
};

// UTF-8 to each charset: its own characters as its bytes, a character it lacks (U+FFFD, an
// emoji, CJK in Latin-1) and an invalid sequence as "?", never a look-alike.
const Written kWritten[] = {
    {"GBK", "\xE8\xB0\x83\xE8\xAF\x95\xE5\x99\xA8", "\xB5\xF7\xCA\xD4\xC6\xF7"},  // 调试器
    {"GBK", "a\xF0\x9F\x98\x80z", "a?z"},                                         // 😀
    {"GBK", "a\xEF\xBF\xBDz", "a?z"},                                             // U+FFFD
    {"GBK", "a\xFF\xC3z", "a??z"},                                                // no UTF-8 at all
    {"GBK", "a\xE8\xB0", "a?"},  // cut short at the end
    {"BIG5", "\xE8\xAA\xBF\xE8\xA9\xA6\xE5\x99\xA8", "\xBD\xD5\xB8\xD5\xBE\xB9"},  // 調試器
    {"ISO-8859-1", "caf\xC3\xA9", "caf\xE9"},                                      // café
    {"ISO-8859-1", "\xE2\x82\xAC \xE8\xB0\x83", "? ?"},                            // € 调
    {"CP1252", "\xE2\x82\xAC\xE2\x80\xA6", "\x80\x85"},                            // €…
    {"CP1252", "\xC5\x81", "?"},  // Ł: no best fit to L
};

TEST(Charset, EachCharsetWritesItsOwnBytesAndNothingInPlaceOfWhatItLacks) {
  for (const Written& c : kWritten) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.utf8);
    EXPECT_EQ(ConvertUtf8(c.utf8, c.charset), c.bytes);
    // Any cut into pieces gives the same.
    Utf8Converter converter(c.charset);
    std::string pieces;
    for (const char b : c.utf8) converter.Convert(std::string_view(&b, 1), pieces);
    converter.Finish(pieces);
    EXPECT_EQ(pieces, c.bytes);
  }
}

TEST(Charset, TextInACharsetReadsBackAsUtf8) {
  EXPECT_EQ(ToUtf8("\xB5\xF7\xCA\xD4\xC6\xF7", "GBK", InvalidBytes::kReplace),
            "\xE8\xB0\x83\xE8\xAF\x95\xE5\x99\xA8");
  EXPECT_EQ(ToUtf8("\xBD\xD5\xB8\xD5\xBE\xB9", "BIG5", InvalidBytes::kKeep),
            "\xE8\xAA\xBF\xE8\xA9\xA6\xE5\x99\xA8");
  EXPECT_EQ(ToUtf8("caf\xE9", "ISO-8859-1", InvalidBytes::kReplace), "caf\xC3\xA9");
  EXPECT_EQ(ToUtf8("\x80", "CP1252", InvalidBytes::kReplace), "\xE2\x82\xAC");
  // A lead byte the text ends after is no character: kept, or U+FFFD.
  EXPECT_EQ(ToUtf8("a\xB5", "GBK", InvalidBytes::kKeep), "a\xB5");
  EXPECT_EQ(ToUtf8("a\xB5", "GBK", InvalidBytes::kReplace), "a\xEF\xBF\xBD");
  // And one followed by a byte that cannot end it: that byte is read again on its own.
  EXPECT_EQ(ToUtf8("\xB5 a", "GBK", InvalidBytes::kReplace), "\xEF\xBF\xBD a");
  // An address in GBK leaves as UTF-8, percent-encoded.
  EXPECT_EQ(WireAddress("http://h/\xB5\xF7.zip", "GBK"), "http://h/%E8%B0%83.zip");
}

// Longer than any buffer of the conversion: it goes on where the output was full.
TEST(Charset, LongTextGoesThroughWholeBothWays) {
  std::string utf8, gbk;
  for (int i = 0; i < 5000; ++i) {
    utf8 += "\xE8\xB0\x83x";
    gbk += "\xB5\xF7x";
  }
  EXPECT_EQ(ConvertUtf8(utf8, "GBK"), gbk);
  EXPECT_EQ(ToUtf8(gbk, "GBK", InvalidBytes::kReplace), utf8);
}

TEST(Charset, AnUnknownCharsetIsRefused) {
  EXPECT_THROW(ConvertUtf8("x", "NO-SUCH-CHARSET"), std::invalid_argument);
  EXPECT_THROW(ToUtf8("x", "NO-SUCH-CHARSET", InvalidBytes::kKeep), std::invalid_argument);
  EXPECT_THROW(Utf8Converter("CP99999"), std::invalid_argument);
}

}  // namespace
}  // namespace toolcatalog
