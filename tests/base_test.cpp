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
