// Text helpers at the bottom: ASCII case the same in every locale, iconv handles.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ascii.h"
#include "scoped_locale.h"
#include "text_convert.h"

namespace toolcatalog {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLettersInEveryLocale) {
  struct Case {
    std::string text, lower;
  };
  const Case cases[] = {
      {"", ""},
      {"HTTP://Catalog.TEST/@[`{", "http://catalog.test/@[`{"},
      {"az AZ 09", "az az 09"},
      // Latin-1's capitals (C0, DE) and a UTF-8 character's bytes are not ASCII letters.
      {"\xC0\xDE \xC3\x80 \xC4\xB0", "\xC0\xDE \xC3\x80 \xC4\xB0"},
  };
  // In a Latin-1 locale the C library's own lowering would fold C0 into E0.
  for (const char* locale : {"C", "de_DE.ISO-8859-1"}) {
    testing::ScopedLocale scoped(locale);
    for (const Case& c : cases) {
      EXPECT_EQ(AsciiLower(c.text), c.lower) << locale << ": " << c.text;
      EXPECT_TRUE(EqualsIgnoringAsciiCase(c.text, c.lower)) << locale << ": " << c.text;
    }
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC0", "\xE0")) << locale;
    EXPECT_FALSE(EqualsIgnoringAsciiCase("bytes", "byte")) << locale;
    EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{")) << locale;
  }
}

// What a server or client sends reaches a terminal only as printable ASCII: a raw ESC, BEL or C1
// CSI (0x9B) could move the cursor or retitle the window; the backslash is escaped so that an
// escape in the output is never ambiguous.
TEST(Printable, EveryByteOutsidePrintableAsciiIsEscaped) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string shown;
  };
  const Case cases[] = {
      {"", std::string::npos, ""},
      {"GET /index.htm ~", std::string::npos, "GET /index.htm ~"},
      {"\\x41", std::string::npos, "\\x5cx41"},
      {"\x1b]0;title\x07\x1b[2J", std::string::npos, "\\x1b]0;title\\x07\\x1b[2J"},
      {"\x7f\x80\x9b\xff", std::string::npos, "\\x7f\\x80\\x9b\\xff"},
      {std::string("a\0b", 3), std::string::npos, "a\\x00b"},
      {"\xe5\x8a\xa0", std::string::npos, "\\xe5\\x8a\\xa0"},
      {"abcdef", 3, "abc..."},
      {"abc", 3, "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text, c.limit), c.shown) << c.text;
}

TEST(IsUtf8Charset, AnySpellingOfUtf8AndNothingElse) {
  for (const char* name : {"UTF-8", "utf-8", "utf8", "UTF_8", "Utf8"}) {
    EXPECT_TRUE(IsUtf8Charset(name)) << name;
  }
  for (const char* name : {"", "UTF-16", "UTF8X", "ISO-8859-1", "GBK", "UTF"}) {
    EXPECT_FALSE(IsUtf8Charset(name)) << name;
  }
}

TEST(Iconv, AnUnknownCharsetIsRefusedBothWays) {
  EXPECT_THROW(ConvertUtf8("x", "NO-SUCH-CHARSET"), std::invalid_argument);
  EXPECT_THROW(ToUtf8("x", "NO-SUCH-CHARSET", InvalidBytes::kKeep), std::invalid_argument);
  Utf8Converter gbk("GBK");
  std::string out;
  gbk.Convert("\xE4\xB8", out);  // half of 中 waits for the rest
  gbk.Convert("\xAD!", out);
  gbk.Finish(out);
  EXPECT_EQ(out, "\xD6\xD0!");
  EXPECT_EQ(ToUtf8(out, "GBK", InvalidBytes::kReplace), "\xE4\xB8\xAD!");
}

}  // namespace
}  // namespace toolcatalog
