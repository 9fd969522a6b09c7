// Text at the bottom of every room: line assembly, conversion from UTF-8 to the locale's charset
// as a page arrives in pieces, and numbers read and written the same in every locale.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/numbers.h"
#include "base/text_convert.h"
#include "tests/support/each_vector_path.h"

namespace toolcatalog {
namespace {

TEST(LineJoiner, JoinsLinesWithLeadingCrLf) {
  struct Case {
    std::string body, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "\r\na\r\nb"},
      {"a\r\nb", "\r\na\r\nb"},
      {"a\nb\n", "\r\na\r\nb"},
      {"a\r\n\r\nb", "\r\na\r\n\r\nb"},
      {"\n", "\r\n"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"x\ry\rz", "\r\nxyz"},
      {std::string("n\0ul\n", 5), std::string("\r\nn\0ul", 6)},
  };
  for (const Case& c : cases) {
    LineJoiner whole;
    std::string text;
    whole.Feed(c.body, text);
    EXPECT_EQ(text, c.expected) << c.body;
    LineJoiner bytewise;  // the body may arrive split anywhere
    std::string pieces;
    for (char ch : c.body) bytewise.Feed({&ch, 1}, pieces);
    EXPECT_EQ(pieces, c.expected) << c.body;
  }
}

TEST(ConvertUtf8, Cases) {
  struct Case {
    const char* what;
    std::string in, charset, expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ASCII unchanged", "<table><a href=\"x\">", "GBK", "<table><a href=\"x\">"},
      {"Chinese to GBK", "中文 加密工具", "GBK",
       "\xD6\xD0\xCE\xC4 \xBC\xD3\xC3\xDC\xB9\xA4\xBE\xDF"},
      {"Chinese to UTF-8", "中文", "UTF-8", "中文"},
      {"a character GBK lacks", "a\xF0\x9F\x98\x80z", "GBK", "a?z"},
      {"invalid byte, UTF-8",
       "a\xFF"
       "b",
       "UTF-8", "a" + fffd + "b"},
      {"invalid byte, GBK",
       "a\xFF"
       "b",
       "GBK", "a?b"},
      {"truncated at the end", "a\xE4\xB8", "UTF-8", "a" + fffd},
      {"truncated before ASCII",
       "\xE4\xB8"
       "a\xE4\xB8\xAD",
       "UTF-8", fffd + "a中"},
      {"overlong", "\xC0\xAF", "UTF-8", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", "UTF-8", fffd + fffd + fffd},
      {"lone continuation", "\x80x", "UTF-8", fffd + "x"},
      // Runs of ASCII longer than a vector, ending a byte before, at and after a vector's end.
      {"invalid bytes after long ASCII runs",
       std::string(31, 'a') + "\xFF" + std::string(32, 'b') + "\xE4\xB8" + std::string(33, 'c'),
       "UTF-8", std::string(31, 'a') + fffd + std::string(32, 'b') + fffd + std::string(33, 'c')},
      {"characters after long ASCII runs, to GBK",
       std::string(40, 'a') + "中" + std::string(17, 'b'), "GBK",
       std::string(40, 'a') + "\xD6\xD0" + std::string(17, 'b')},
      {"NUL kept", std::string("a\0b", 3), "GBK", std::string("a\0b", 3)},
      {"four-byte character", "\xF0\x9F\x98\x80", "UTF-8", "\xF0\x9F\x98\x80"},
      {"unfinished four-byte character at the end", "x\xF0\x9F\x98", "UTF-8", "x" + fffd},
      {"long text crosses the buffer", std::string(3000, 'x') + std::string(9000, '\xE4'), "UTF-8",
       std::string(3000, 'x') +
           [&] {
             std::string s;
             for (int i = 0; i < 9000; ++i) s += fffd;
             return s;
           }()},
  };
  testing::ForEachVectorPath([&] {
    for (const Case& c : cases) {
      EXPECT_EQ(ConvertUtf8(c.in, c.charset), c.expected) << c.what;
      // Split anywhere, as a page arrives, the text converts the same.
      for (std::size_t cut = 0; cut <= std::min<std::size_t>(c.in.size(), 12); ++cut) {
        Utf8Converter converter(c.charset);
        std::string pieces;
        converter.Convert(std::string_view(c.in).substr(0, cut), pieces);
        converter.Convert(std::string_view(c.in).substr(cut), pieces);
        converter.Finish(pieces);
        EXPECT_EQ(pieces, c.expected) << c.what << ", cut at " << cut;
      }
    }
  });
  const std::string big(5000, '\x01');
  EXPECT_EQ(ConvertUtf8(big + "中", "UTF-16LE").size(), 2 * big.size() + 2);
  EXPECT_THROW(ConvertUtf8("x", "NO-SUCH-CHARSET"), std::invalid_argument);
}

// The one-shot conversion iconv itself makes of a whole text.
std::string Iconv(const std::string& in, const char* to) {
  const iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv does not know " << to;
    return {};
  }
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  // What iconv cannot convert stops it short: the expectation is then short too, and the test
  // fails on the difference.
  static_cast<void>(iconv(cd, &src, &srcLeft, &dst, &dstLeft));
  static_cast<void>(iconv(cd, nullptr, nullptr, &dst, &dstLeft));
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

TEST(ConvertUtf8, CharactersHeldBackForACombiningMarkAreNeverLost) {
  // BIG5-HKSCS (zh_HK) holds Ê and ê back to see whether a combining mark follows, which would
  // make them one character with it.
  const std::string cases[] = {
      "Cafê Tool",
      "Ê",
      "xê y 中 z",
      "aÊb",
      "Ê\xCC\x84 ê\xCC\x8C",
      "ê",
      "êÊ",
      "ê中",
      "中ê",
      "ê\xFF",
      "ê\xF0\x9F\x98\x80",  // a character BIG5-HKSCS lacks comes after the held one
  };
  EXPECT_EQ(ConvertUtf8("aÊb", "BIG5-HKSCS"),
            "a\x88\x66"
            "b");
  for (const std::string& text : cases) {
    const std::string expected = text == "ê\xFF"               ? Iconv("ê", "BIG5-HKSCS") + "?"
                                 : text == "ê\xF0\x9F\x98\x80" ? Iconv("ê", "BIG5-HKSCS") + "?"
                                                               : Iconv(text, "BIG5-HKSCS");
    EXPECT_EQ(ConvertUtf8(text, "BIG5-HKSCS"), expected) << text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Utf8Converter converter("BIG5-HKSCS");
      std::string pieces;
      converter.Convert(std::string_view(text).substr(0, cut), pieces);
      converter.Convert(std::string_view(text).substr(cut), pieces);
      converter.Finish(pieces);
      EXPECT_EQ(pieces, expected) << text << ", cut at " << cut;
    }
  }
}

// Messages and options use a decimal point in a locale whose numbers have a comma.
TEST(Numbers, ReadAndWrittenTheSameInEveryLocale) {
  ASSERT_EQ(setenv("LOCPATH", TOOLCATALOG_TEST_LOCALES, 1), 0);
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%g", 1.5);
  EXPECT_STREQ(printed, "1,5") << "the locale does not use a comma: the test shows nothing";
  EXPECT_EQ(FormatNumber(1.5), "1.5");
  EXPECT_EQ(FormatNumber(30), "30");
  EXPECT_EQ(FormatNumber(0.02), "0.02");
  const struct {
    const char* text;
    bool valid;
    double value;
  } cases[] = {{"0.5", true, 0.5}, {"+2", true, 2},   {"1e3", true, 1000}, {"0,5", false, 0},
               {"", false, 0},     {" 1", false, 0},  {"1 ", false, 0},    {"++1", false, 0},
               {"-1", true, -1},   {"0x10", false, 0}};
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(ParseNumber(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_NE(std::setlocale(LC_NUMERIC, previous.c_str()), nullptr);
}

}  // namespace
}  // namespace toolcatalog
