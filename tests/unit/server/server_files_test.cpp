// The demo site server's file table, its reading of request targets and dates, and its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/ascii.h"
#include "server/site_daemon.h"
#include "server/site_server.h"

namespace toolcatalog {
namespace {

namespace fs = std::filesystem;

// Runs tables of inputs through the server's path, target, date, content type and log functions,
// calling each directly with no request sent. A failing row prints its input or expected text, so
// the row can be found without a debugger. The last test instead builds a small folder on disk and
// loads it. The tests share no state, so they can run in any order or alone.
TEST(SiteServer, RefusesPathsThatLeaveTheFolder) {
  struct Case {
    std::string_view path;
    bool leaves;
  };
  // The last row gives its length, 4, because a string_view made from the bare literal would end
  // at the NUL and test only "/a", which does not leave the folder.
  const Case cases[] = {
      {"/packers.htm", false},  {"/tools/a.htm", false},
      {"/a..b.htm", false},     {"/../etc/passwd", true},
      {"/tools/../../x", true}, {"/..", true},
      {"/a\\..\\b", true},      {std::string_view("/a\0b", 4), true},
  };
  for (const Case& c : cases) EXPECT_EQ(LeavesSite(c.path), c.leaves) << c.path;
}

TEST(SiteServer, DecodesAndNormalisesTargetPaths) {
  using V = TargetPath::Verdict;
  struct Case {
    std::string_view raw;
    V verdict;
    std::string_view path;
  };
  // Escapes count as the characters they stand for: "/%2e/a.htm" loses its dot segment and
  // "/%2e%2e/a.htm" is refused. A ".." segment is forbidden even where the result would stay
  // inside, as in "/sub/../a.htm". Only a path ending in a slash or a dot segment gains index.htm;
  // "/sub" stays as it is.
  const Case cases[] = {
      {"/a.htm", V::kFile, "/a.htm"},
      {"/", V::kFile, "/index.htm"},
      {"/sub/", V::kFile, "/sub/index.htm"},
      {"/sub", V::kFile, "/sub"},
      {"//sub//a.htm", V::kFile, "/sub/a.htm"},
      {"/./sub/./a.htm", V::kFile, "/sub/a.htm"},
      {"/sub/.", V::kFile, "/sub/index.htm"},
      {"/%2e/a.htm", V::kFile, "/a.htm"},
      {"/%e5%8a%a0.htm", V::kFile, "/\xe5\x8a\xa0.htm"},
      {"/a..b.htm", V::kFile, "/a..b.htm"},
      {"/sub/../a.htm", V::kForbidden, ""},
      {"/%2e%2e/a.htm", V::kForbidden, ""},
      {"/a%2fb", V::kForbidden, ""},
      {"/a%00", V::kForbidden, ""},
      {"/a%5cb", V::kForbidden, ""},
      {"/a%2", V::kMalformed, ""},
      {"/a%g0", V::kMalformed, ""},
      {"a.htm", V::kMalformed, ""},
      {"", V::kMalformed, ""},
  };
  for (const Case& c : cases) {
    const TargetPath target = DecodeTargetPath(c.raw);
    EXPECT_EQ(target.verdict, c.verdict) << c.raw;
    // A refused target has no path to check; the empty strings in those rows only fill the field.
    if (c.verdict == V::kFile) {
      EXPECT_EQ(target.path, c.path) << c.raw;
    }
  }
}

TEST(SiteServer, TakesAbsoluteFormTargetsForItsOwnAddressOnly) {
  struct Case {
    std::string_view target;
    int port;
    std::optional<std::string_view> path;
  };
  // A target without a port means port 80, so the same text is accepted by a server on 80 and
  // refused by one on 8936. A missing path becomes "/", and index.htm is left to DecodeTargetPath.
  const Case cases[] = {
      {"/a.htm", 8936, "/a.htm"},
      {"http://127.0.0.1:8936/a.htm", 8936, "/a.htm"},
      {"HTTP://LocalHost:8936/a.htm", 8936, "/a.htm"},
      {"http://127.0.0.1:8936", 8936, "/"},
      {"http://127.0.0.1/a.htm", 80, "/a.htm"},
      {"http://127.0.0.1/a.htm", 8936, std::nullopt},
      {"http://127.0.0.1:80/a.htm", 8936, std::nullopt},
      {"http://127.0.0.2:8936/a.htm", 8936, std::nullopt},
      {"http://user@127.0.0.1:8936/a.htm", 8936, std::nullopt},
      {"https://127.0.0.1:8936/a.htm", 8936, std::nullopt},
      {"*", 8936, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PathOfTarget(c.target, c.port), c.path) << c.target;
}

TEST(SiteServer, ReadsTheThreeFormsOfHttpDate) {
  struct Case {
    std::string_view text;
    std::optional<std::time_t> time;
  };
  // The first three rows are one instant, with the year 94 read as 1994. The day must fill two
  // places: "06", or a space and "6" in the third form, so "6 Nov" in the first form is refused.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun, 09 Sep 2001 01:46:40 GMT", 1000000000},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT extra", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.time) << c.text;
  // Writing uses the first form only, and gives back the text of the first row.
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(SiteServer, KnowsCommonTypesInAnyCase) {
  struct Case {
    std::string_view name, type;
  };
  // The last extension decides, so "/a.tar.gz" is gzip. "/htm" has no dot and falls back to the
  // same type as an unknown extension.
  const Case cases[] = {
      {"/a.htm", "text/html; charset=utf-8"},
      {"/A.HTM", "text/html; charset=utf-8"},
      {"/a.Js", "text/javascript; charset=utf-8"},
      {"/a.SVG", "image/svg+xml"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.tar.gz", "application/gzip"},
      {"/a.exe", "application/octet-stream"},
      {"/htm", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentTypeFor(c.name), c.type) << c.name;
}

TEST(SiteServer, LogsOnlyPrintableAscii) {
  struct Case {
    std::string_view raw, logged;
  };
  // A backslash is itself escaped, as \x5c, so a client that types the characters \x1b cannot be
  // mistaken in the log for one that sent the byte. The split literal ends the hex escape before
  // the "2", which would otherwise be read as a third hex digit.
  const Case cases[] = {
      {"/packers.htm?x=1", "/packers.htm?x=1"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {"a\x9b"
       "2Jb",
       "a\\x9b2Jb"},                        // a raw C1 CSI
      {"\xc2\x9b", "\\xc2\\x9b"},           // the same in UTF-8
      {"\xe5\x8a\xa0", "\\xe5\\x8a\\xa0"},  // any byte from 0x80
      {"a\\b\x7f", "a\\x5cb\\x7f"},
      {std::string_view("a\0b", 3), "a\\x00b"},
  };
  // The message shows the expected text, not the raw bytes, which would act on the terminal.
  for (const Case& c : cases) EXPECT_EQ(Printable(c.raw), c.logged) << c.logged;
}

TEST(SiteServer, LoadsFilesButNotSymlinksOut) {
  const fs::path base = fs::temp_directory_path() / ("site_test_" + std::to_string(getpid()));
  // Clears what an earlier run with the same process id may have left; create_symlink throws if
  // the link already exists.
  fs::remove_all(base);
  fs::create_directories(base / "site" / "files");
  // Each stream is a temporary, closed at the end of its statement, so the contents are on file
  // before LoadSite reads them.
  std::ofstream(base / "site" / "index.htm") << "<table>";
  std::ofstream(base / "site" / "files" / "t.zip", std::ios::binary) << std::string("PK\0\1", 4);
  std::ofstream(base / "secret.txt") << "secret";
  fs::create_symlink(base / "secret.txt", base / "site" / "leak.txt");
  fs::create_symlink(base / "site" / "index.htm", base / "site" / "alias.htm");

  // The two links differ only in where they lead: leak.txt points outside the site folder and is
  // left out, alias.htm points inside and is kept.
  const auto files = LoadSite(base / "site");
  EXPECT_EQ(files.count("/leak.txt"), 0u);
  ASSERT_EQ(files.count("/alias.htm"), 1u);
  EXPECT_EQ(files.at("/index.htm").content, "<table>");
  EXPECT_EQ(files.at("/index.htm").contentType, "text/html; charset=utf-8");
  EXPECT_EQ(files.at("/files/t.zip").content, std::string("PK\0\1", 4));
  EXPECT_EQ(files.at("/files/t.zip").contentType, "application/zip");
  // A missing folder is an error, not an empty table.
  EXPECT_THROW(LoadSite(base / "missing"), std::runtime_error);
  fs::remove_all(base);
}

}  // namespace
}  // namespace toolcatalog
