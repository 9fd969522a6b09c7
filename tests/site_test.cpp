// The demo site server's file table and its refusal of paths out of the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "site_server.h"

namespace toolcatalog {
namespace {

namespace fs = std::filesystem;

// A ".." leaves the site only as a whole segment, so "/a..b.htm" stays inside. A backslash
// separates segments here too, and a zero byte is refused wherever the C string would end early.
TEST(SiteServer, RefusesPathsThatLeaveTheFolder) {
  struct Case {
    std::string_view path;
    bool leaves;
  };
  // The last path gives its length, 4, because a view made from the bare literal would stop at the
  // zero byte and test just "/a".
  const Case cases[] = {
      {"/packers.htm", false},  {"/tools/a.htm", false},
      {"/a..b.htm", false},     {"/../etc/passwd", true},
      {"/tools/../../x", true}, {"/..", true},
      {"/a\\..\\b", true},      {std::string_view("/a\0b", 4), true},
  };
  for (const Case& c : cases) EXPECT_EQ(LeavesSite(c.path), c.leaves) << c.path;
}

TEST(SiteServer, LoadsFilesButNotSymlinksOut) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path base = fs::temp_directory_path() / ("site_test_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "site" / "files");
  // Each temporary stream closes at the end of its statement, so the content is on disk before
  // LoadSite reads it.
  std::ofstream(base / "site" / "index.htm") << "<table>";
  std::ofstream(base / "site" / "files" / "t.zip", std::ios::binary) << std::string("PK\0\1", 4);
  std::ofstream(base / "secret.txt") << "secret";
  fs::create_symlink(base / "secret.txt", base / "site" / "leak.txt");
  fs::create_symlink(base / "site" / "index.htm", base / "site" / "alias.htm");

  // Keys are paths from the site folder with a leading slash, as a request names them.
  const auto files = LoadSite(base / "site");
  EXPECT_EQ(files.count("/leak.txt"), 0u);
  // A link is judged by where it leads: one to a file inside the folder is served under its own
  // name.
  ASSERT_EQ(files.count("/alias.htm"), 1u);
  EXPECT_EQ(files.at("/index.htm").content, "<table>");
  EXPECT_EQ(files.at("/index.htm").contentType, "text/html; charset=utf-8");
  EXPECT_EQ(files.at("/files/t.zip").content, std::string("PK\0\1", 4));
  EXPECT_EQ(files.at("/files/t.zip").contentType, "application/zip");
  EXPECT_THROW(LoadSite(base / "missing"), std::runtime_error);
  fs::remove_all(base);
}

}  // namespace
}  // namespace toolcatalog
