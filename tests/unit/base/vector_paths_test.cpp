// The byte searches and the UTF-8 check on every vector path against a plain reading of what each
// finds: every length up to a few vectors, the byte sought at every place, several alignments, and
// texts that end at (or begin at) a page that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/vector_paths.h"
#include "tests/support/each_vector_path.h"

namespace toolcatalog {
namespace {

using testing::ForEachVectorPath;

bool Printable(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && b < 0x7F && b != '\\';
}

std::size_t PlainAsciiPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

std::size_t PlainLineBreakPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

std::size_t PlainPrintablePrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && Printable(text[i])) ++i;
  return i;
}

TEST(VectorPaths, PlainAndSse2AreAlwaysThere) {
  const auto paths = SupportedVectorPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), VectorPath::kPlain);
#if defined(__x86_64__)
  EXPECT_NE(std::find(paths.begin(), paths.end(), VectorPath::kSse2), paths.end());
#endif
  // Every path can be put in use and taken out again.
  ForEachVectorPath([] {});
  for (const VectorPath path : paths) std::printf("vector path tested: %s\n", VectorPathName(path));
}

// A run of plain bytes with one that ends it (or none), placed everywhere in texts of every
// length up to three AVX2 vectors, from every alignment.
TEST(VectorPaths, PrefixesEndAtTheFirstByteThatEndsThem) {
  // Bytes that end an ASCII run, a printable run, or neither; 0x80 and 0xFF are negative as
  // signed chars, 0x1F and 0x20 and 0x7E and 0x7F are the edges of the printable range.
  const char stoppers[] = {'\x80', '\xFF', '\xE4', '\x00', '\x1F', '\x7F',
                           '\\',   ' ',    '~',    '\t',   '\n',   '\r'};
  std::string storage(160, 'a');
  ForEachVectorPath([&] {
    for (const std::size_t offset : {0, 1, 3, 8, 17, 31}) {
      for (std::size_t length = 0; length <= 100; ++length) {
        const std::string_view view(storage.data() + offset, length);
        for (const char stop : stoppers) {
          for (std::size_t at = 0; at <= length; ++at) {
            const char kept = storage[offset + at];
            storage[offset + at] = stop;  // just past the text when at == length: never seen
            ASSERT_EQ(AsciiPrefix(view), PlainAsciiPrefix(view))
                << "offset " << offset << " length " << length << " at " << at;
            ASSERT_EQ(PrintablePrefix(view), PlainPrintablePrefix(view))
                << "offset " << offset << " length " << length << " at " << at;
            ASSERT_EQ(LineBreakPrefix(view), PlainLineBreakPrefix(view))
                << "offset " << offset << " length " << length << " at " << at;
            // The copy: the same length, those bytes, and nothing written past the room of
            // the text's own length.
            std::string copy(length + 40, '#');
            const std::size_t copied = CopyLineBreakPrefix(view, copy.data() + 4);
            ASSERT_EQ(copied, PlainLineBreakPrefix(view))
                << "offset " << offset << " length " << length << " at " << at;
            ASSERT_EQ(copy.substr(4, copied), view.substr(0, copied));
            ASSERT_EQ(copy.substr(0, 4), "####");
            ASSERT_EQ(copy.substr(4 + length), std::string(36, '#'))
                << "offset " << offset << " length " << length << " at " << at;
            storage[offset + at] = kept;
          }
        }
      }
    }
  });
}

// Needles as the scanner seeks them, with the anchor it would choose, in texts that hold
// near-misses (the anchor alone, the second byte alone, a needle cut short) before a match placed
// everywhere, or no match at all.
TEST(VectorPaths, FindMatchesAPlainSearch) {
  struct Needle {
    std::string_view text;
    std::size_t anchor;
  };
  const Needle needles[] = {{"<a href=\"", 7}, {"\">", 0}, {"</a>", 1},
                            {"<table>", 6},    {"=", 0},   {"><a href=\"", 8}};
  ForEachVectorPath([&] {
    for (const Needle& needle : needles) {
      const std::string misses = "= < \" </ <a href= <a href\"" + std::string(needle.text, 0, 1);
      for (std::size_t length = 0; length <= 100; ++length) {
        std::string noise;
        while (noise.size() < length) noise += misses;
        noise.resize(length);
        for (std::size_t at = 0; at <= length; ++at) {
          std::string text = noise;
          text.insert(at, needle.text);
          for (const std::string& t : {noise, text}) {
            // From every alignment, and cut short at the end so that a match may be cut too.
            for (std::size_t from = 0; from < 3 && from <= t.size(); ++from) {
              for (std::size_t cut = 0; cut < 3 && from + cut <= t.size(); ++cut) {
                const std::string_view view(t.data() + from, t.size() - from - cut);
                ASSERT_EQ(FindAnchored(view, needle.text, needle.anchor), view.find(needle.text))
                    << needle.text << " in \"" << view << "\"";
              }
            }
          }
        }
      }
    }
    EXPECT_EQ(FindAnchored("abc", "", 0), 0u);
    EXPECT_EQ(FindAnchored("", "</a>", 1), std::string_view::npos);
  });
}

// Every match of a needle, found one after the other as the scanner finds them, in texts where
// the needle comes every few bytes (so that the places kept are used again), rarely, or at a
// text's fenced end; each answer is the plain search's from the same place.
TEST(VectorPaths, CursorFindsWhatTheSearchFinds) {
  const std::string_view needles[] = {"<a href=\"", "\">", "</a>", "="};
  testing::FencedPage page;
  ForEachVectorPath([&] {
    for (const std::string_view needle : needles) {
      const std::size_t anchor = needle.size() > 1 ? 1 : 0;
      for (const std::size_t gap : {0, 1, 7, 16, 63, 64, 65, 200}) {
        std::string text;
        // Near-misses between the matches: the anchor byte alone, the needle cut short.
        const std::string filler = std::string(needle.substr(0, needle.size() - 1)) + "x" +
                                   std::string(needle.substr(anchor, 1));
        while (text.size() < 700) {
          text += needle;
          for (std::size_t i = 0; i < gap; ++i) text += filler[i % filler.size()];
        }
        for (const std::size_t cut : {0, 1, 5, 70}) {
          const std::string_view view = page.AtEnd(std::string_view(text).substr(cut));
          NeedleCursor cursor(needle, anchor);
          std::size_t from = 0, matches = 0;
          while (true) {
            const std::size_t expected = view.substr(from).find(needle);
            const std::size_t found = cursor.Find(view.substr(from));
            ASSERT_EQ(found, expected)
                << needle << " gap " << gap << " cut " << cut << " from " << from;
            if (found == std::string_view::npos) break;
            ++matches;
            // Sometimes on from the match's second byte, so that matches may overlap the next.
            from += found + (matches % 2 ? needle.size() : 1);
          }
        }
      }
    }
  });
}

// What the cursor keeps holds for the bytes it read: a later text of the same memory that ends
// sooner does not find a match beyond its end, and after Forget() new bytes are read again.
TEST(VectorPaths, CursorKeepsNothingBeyondTheTextOrAcrossAForget) {
  ForEachVectorPath([] {
    std::string text(200, 'x');
    text.replace(0, 4, "</a>");
    text.replace(40, 4, "</a>");
    NeedleCursor cursor("</a>", 1);
    const std::string_view whole(text);
    ASSERT_EQ(cursor.Find(whole), 0u);
    // The second match lies beyond this text's end, though in the bytes the cursor read.
    EXPECT_EQ(cursor.Find(whole.substr(4, 30)), std::string_view::npos);
    EXPECT_EQ(cursor.Find(whole.substr(4)), 36u);
    // New bytes in the same memory.
    text.replace(40, 4, "xxxx");
    text.replace(20, 4, "</a>");
    cursor.Forget();
    EXPECT_EQ(cursor.Find(whole.substr(4)), 16u);
  });
}

// The length of the longest beginning of `text` that is well-formed UTF-8, whole characters.
std::size_t PlainUtf8Prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    unsigned lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      lo = b == 0xE0 ? 0xA0 : lo;
      hi = b == 0xED ? 0x9F : hi;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      lo = b == 0xF0 ? 0x90 : lo;
      hi = b == 0xF4 ? 0x8F : hi;
    } else if (b >= 0x80) {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < lo || c > hi) return i;
      lo = 0x80;
      hi = 0xBF;
    }
    i += length;
  }
  return i;
}

// Well-formed characters of every length and every edge of their ranges, repeated past a few
// vectors, with each kind of fault placed at every byte; the characters beyond ASCII of the
// prefix are counted.
TEST(VectorPaths, Utf8PrefixIsWellFormedAndStopsAtTheFault) {
  const std::string_view characters[] = {"a",
                                         "\xC2\x80",
                                         "\xDF\xBF",
                                         "\xE0\xA0\x80",
                                         "中",
                                         "\xED\x9F\xBF",
                                         "\xEE\x80\x80",
                                         "\xEF\xBF\xBF",
                                         "\xF0\x90\x80\x80",
                                         "\xF4\x8F\xBF\xBF"};
  const std::string_view faults[] = {
      "",                  // none
      "\x80",              // a continuation after a whole character
      "\xC0\xAF",          // overlong, two bytes
      "\xE0\x9F\xBF",      // overlong, three bytes
      "\xF0\x8F\xBF\xBF",  // overlong, four bytes
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xF5\x80",          // no lead byte
      "\xE4\xB8",          // a character cut short by the next
      "\xF0\x9F\x98"
      "a",  // the same, four bytes
  };
  ForEachVectorPath([&] {
    for (const std::string_view character : characters) {
      std::string text;
      while (text.size() < 100) text += character;
      for (const std::string_view fault : faults) {
        for (std::size_t at = 0; at <= text.size(); at += character.size()) {
          for (const std::size_t end : {text.size(), at + fault.size() + 1}) {
            const std::string whole = text.substr(0, at) + std::string(fault) + text.substr(at);
            const std::string_view view = std::string_view(whole).substr(0, end);
            std::uint64_t leads = 1;
            const std::size_t prefix = Utf8Prefix(view, leads);
            const std::size_t valid = PlainUtf8Prefix(view);
            ASSERT_LE(prefix, valid) << "at " << at << " of " << character;
            ASSERT_EQ(PlainUtf8Prefix(view.substr(0, prefix)), prefix) << "at " << at;
            // Its characters beyond ASCII are told, added to what the caller had.
            ASSERT_EQ(leads, 1 + std::count_if(
                                     view.begin(), view.begin() + prefix,
                                     [](char c) { return static_cast<unsigned char>(c) >= 0xC0; }))
                << "at " << at << " of " << character;
            // A path that checks beyond ASCII stops no further back than a vector and a character.
            if (CurrentVectorPath() == VectorPath::kAvx2) {
              ASSERT_GE(prefix + 32 + 3, valid) << "at " << at << " of " << character;
            }
          }
        }
      }
    }
  });
}

// A path that reads past a text's end (a tail read as a whole vector from where the last one
// stopped, say) or before its start finds the bytes there readable in a longer string, and as
// often as not harmless to its answer; here they cannot be read, and the test stops at once. Every
// length up to a few vectors, texts of ASCII, of characters beyond it, cut inside a character, or
// ending in a byte that ends a run; and needles found nowhere or only at the very end.
TEST(VectorPaths, NothingIsReadPastEitherEndOfTheText) {
  const std::string_view fillers[] = {"a", "中", "a中", "\xF0\x9F\x98\x80", "<a href=\"x\">"};
  const char lastBytes[] = {'\0', '\x80', '\\', '\x1F', '\r'};  // '\0': the filler's own last byte
  const std::string_view needles[] = {"<a href=\"", "\">", "</a>", "="};
  testing::FencedPage page;
  ForEachVectorPath([&] {
    for (std::size_t length = 0; length <= 3 * 32 + 8; ++length) {
      for (const std::string_view filler : fillers) {
        std::string text;
        while (text.size() < length) text += filler;
        text.resize(length);
        for (const char last : lastBytes) {
          if (last != '\0' && length > 0) text.back() = last;
          for (const bool atEnd : {true, false}) {
            const std::string_view view = atEnd ? page.AtEnd(text) : page.AtStart(text);
            SCOPED_TRACE("length " + std::to_string(length) +
                         (atEnd ? " at the end" : " at the start") + " of a page, of \"" +
                         std::string(filler) + "\", last byte " +
                         std::to_string(static_cast<unsigned char>(last)));
            ASSERT_EQ(AsciiPrefix(view), PlainAsciiPrefix(view));
            ASSERT_EQ(PrintablePrefix(view), PlainPrintablePrefix(view));
            ASSERT_EQ(LineBreakPrefix(view), PlainLineBreakPrefix(view));
            const std::size_t prefix = Utf8Prefix(view);
            ASSERT_LE(prefix, PlainUtf8Prefix(view));
            ASSERT_EQ(PlainUtf8Prefix(view.substr(0, prefix)), prefix);
          }
        }
      }
      // A needle nowhere, then only in the text's last bytes.
      for (const std::string_view needle : needles) {
        std::string text(length, 'x');
        for (std::size_t i = 0; i < length; i += 3) text[i] = needle[0];  // near-misses
        for (const bool found : {false, true}) {
          if (found && needle.size() <= length)
            text.replace(length - needle.size(), needle.size(), needle);
          for (const bool atEnd : {true, false}) {
            const std::string_view view = atEnd ? page.AtEnd(text) : page.AtStart(text);
            for (std::size_t anchor = 0; anchor < needle.size(); ++anchor) {
              ASSERT_EQ(FindAnchored(view, needle, anchor), view.find(needle))
                  << needle << " anchored at " << anchor << " in \"" << view << "\""
                  << (atEnd ? " at the end" : " at the start") << " of a page";
            }
          }
        }
      }
    }
  });
}

}  // namespace
}  // namespace toolcatalog
