// Text helpers at the bottom: ASCII case the same in every locale, iconv handles, the growing
// text buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/outside_input.h"
#include "base/text_buffer.h"
#include "base/text_convert.h"
#include "tests/support/each_vector_path.h"
#include "tests/support/scoped_locale.h"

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

// What the conversion makes of `text`: its characters beyond ASCII that were there, and the
// U+FFFD it puts for each invalid sequence.
std::pair<std::uint64_t, std::uint64_t> CountedByConversion(std::string_view text) {
  const std::string converted = ConvertUtf8(text, "UTF-8");
  auto count = [](std::string_view t, std::string_view what) {
    std::uint64_t n = 0;
    for (std::size_t at = t.find(what); at != t.npos; at = t.find(what, at + what.size())) ++n;
    return n;
  };
  std::uint64_t beyondAscii = 0;  // in well-formed text, one lead byte a character
  for (const char c : converted) beyondAscii += static_cast<unsigned char>(c) >= 0xC0;
  const std::uint64_t replaced = count(converted, "\xEF\xBF\xBD") - count(text, "\xEF\xBF\xBD");
  return {beyondAscii - replaced, replaced};
}

// The converter's count agrees with what it makes of the text whole, into UTF-8 or through
// iconv, however the text is cut, and reads nothing past it.
TEST(Utf8Converter, CountsWhatItReplacesInAnyPieces) {
  struct Case {
    std::string text;
    std::uint64_t characters, invalid;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"plain ASCII, longer than a word of eight", 0, 0},
      {"加密工具 and é, ß, 𝄞 (four bytes)", 7, 0},
      {"\xEF\xBB\xBF<table>", 1, 0},             // UTF-8's byte-order mark is a character
      {std::string("\xFF\xFE<\0t\0", 6), 0, 2},  // UTF-16's is not
      {"\xE4\xB8", 0, 1},                        // cut short by the end: one
      {"\xE4\xB8"                                // cut short by ASCII: one
       "A",
       0, 1},
      {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", 0, 9},  // overlong, surrogate, past U+10FFFF
      {"\xF0\x9F\x98", 0, 1},
      {"\xE2\x82\xAC\x80\xBF", 1, 2},                                // stray continuation bytes
      {ConvertUtf8("工具甲乙丙丁 Cocoon 名称很长的", "GBK"), 0, 0},  // counted below
      {std::string(21, 'x') + "\xE9" + std::string(13, 'y') + "\xC3\xA9\xE9", 1, 2},
      // Vectors of Chinese, then a fault, and characters cut by the vectors' ends.
      {[] {
         std::string text;
         for (int i = 0; i < 50; ++i) text += "加密工具 é";
         return text + "\xFF" + text + "\xE4\xB8";
       }(),
       500, 2},
  };
  testing::FencedPage fence;
  testing::ForEachVectorPath([&] {
    for (const Case& c : cases) {
      const auto [characters, invalid] = CountedByConversion(c.text);
      if (c.characters + c.invalid > 0) {
        EXPECT_EQ(characters, c.characters) << Printable(c.text, 80);
        EXPECT_EQ(invalid, c.invalid) << Printable(c.text, 80);
      }
      const std::string_view text = c.text;
      // A short text is cut in three every way; a long one in two at every byte, and then halfway.
      const bool small = text.size() < 100;
      for (const char* charset : {"UTF-8", "GBK"}) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
          for (std::size_t second = small ? cut : (cut + text.size()) / 2;
               second <= (small ? text.size() : (cut + text.size()) / 2); ++second) {
            Utf8Converter converter(charset);
            std::string out;
            auto feed = [&](std::string_view piece) {
              std::string scratch;
              out.append(converter.ConvertedView(piece, scratch));
            };
            if (small) {
              feed(fence.AtEnd(text.substr(0, cut)));
              feed(fence.AtStart(text.substr(cut, second - cut)));
              feed(fence.AtEnd(text.substr(second)));
            } else {
              feed(text.substr(0, cut));
              feed(text.substr(cut, second - cut));
              feed(text.substr(second));
            }
            converter.Finish(out);
            ASSERT_EQ(converter.Characters(), characters) << charset << " " << Printable(c.text, 80)
                                                          << " cut at " << cut << " and " << second;
            ASSERT_EQ(converter.Invalid(), invalid) << charset << " " << Printable(c.text, 80)
                                                    << " cut at " << cut << " and " << second;
            if (std::string_view(charset) == "UTF-8") {
              ASSERT_EQ(out, ConvertUtf8(text, charset));
            }
          }
        }
      }
    }
  });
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

TEST(OutsideInput, CredentialsNeverShow) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"http://user:s3cret@host/missing: HTTP 404", "http://user:***@host/missing: HTTP 404"},
      {"got 'https://token@host:8443/'", "got 'https://***@host:8443/'"},
      {"http://a:b@c@host/?x=http://d:e@f/", "http://a:***@host/?x=http://d:***@f/"},
      {"http://host/path@x and http://u:p@[::1]:81/",
       "http://host/path@x and http://u:***@[::1]:81/"},
      {"no address: a@b, ://x", "no address: a@b, ://x"},
      {"http://u:p@", "http://u:***@"},
      // Without a scheme, as libcurl takes a proxy.
      {"Unsupported proxy syntax in 'user:SECRET@127.0.0.1:99999'",
       "Unsupported proxy syntax in 'user:***@127.0.0.1:99999'"},
      {"user:SECRET@host:3128", "user:***@host:3128"},
      {"got user:@host", "got user:***@host"},
      // A '/', '#' or '?' in the password: the user name then reads as a host with a port that
      // is no number.
      {"'http://user:SE/CRET@host/x'", "'http://user:***@host/x'"},
      {"http://user:SE#CRET@host/", "http://user:***@host/"},
      {"http://user:SE?CR/ET@host/", "http://user:***@host/"},
      {"user:SE/CRET@host:1", "user:***@host:1"},
      {"https://u:p@ss@h:1/", "https://u:***@h:1/"},
      // What must stay: a port and a path with an '@', a time, an IPv6 literal.
      {"http://host:81/a@b", "http://host:81/a@b"},
      {"http://[::1]:81/@x", "http://[::1]:81/@x"},
      {"see http://host/users/@me now", "see http://host/users/@me now"},
      {"at 10:30 mail bob@example.org", "at 10:30 mail bob@example.org"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutCredentials(c.text), c.shown) << c.text;
    EXPECT_EQ(WithoutCredentials(c.shown), c.shown) << c.shown;  // masked once
  }
}

TEST(OutsideInput, TerminalTextEscapesControlsOnce) {
  const struct {
    std::string text;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"http://x\x1b]0;PWNED\x07/", true, "http://x\\x1b]0;PWNED\\x07/"},
      {"already \\x0d escaped", true, "already \\x0d escaped"},
      {"b\xC3\xBC"
       "cher \xE4\xB8\xAD",
       true,
       "b\xC3\xBC"
       "cher \xE4\xB8\xAD"},
      {"c1 \xC2\x9B[2J del \x7F", true, "c1 \\u009b[2J del \\x7f"},
      // In GBK C2 9B is a character of its own.
      {"gbk \xC2\x9B", false, "gbk \xC2\x9B"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.text, c.utf8), c.shown) << c.text;
}

TEST(TextBuffer, GrowsPastAMegabyteAndEmpties) {
  TextBuffer text;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string piece(10'000 + i, static_cast<char>('a' + i % 26));
    text.Append(piece);
    expected += piece;
  }
  EXPECT_EQ(text.View(), expected);
  text.Clear();
  EXPECT_TRUE(text.Empty());
  text.Append("again");
  EXPECT_EQ(text.View(), "again");
}

}  // namespace
}  // namespace toolcatalog
