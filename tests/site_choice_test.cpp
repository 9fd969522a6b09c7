// Which catalogue root the program takes, and which roots it can browse.
#include "site_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace toolcatalog {
namespace {

TEST(SiteRoot, WhichRootsCanBeBrowsed) {
  const struct {
    const char* root;
    bool valid;
  } cases[] = {
      {"http://127.0.0.1:8080/", true},
      {"http://tools.example/", true},
      {"https://tools.example/", true},
      {"https://tools.example:8443/", true},
      {"http://[::1]/", true},
      {"https://[::1]:65535/", true},
      {"http://[fe80::1:2]:1/", true},
      {"http://127.0.0.1:65536/", false},
      {"http://127.0.0.1:0/", false},
      {"http://127.0.0.1:/", false},
      {"http://127.0.0.1", false},  // no closing "/"
      {"http://host/path/", false},
      {"ftp://127.0.0.1/", false},
      {"HTTP://127.0.0.1/", false},
      {"http:///", false},
      {"http://[::1/", false},
      {"http://[::g]/", false},
      {"http://[127.0.0.1]/", false},
      {"http://[::1]x/", false},
      {"http://::1/", false},
      {"http://user@host/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSiteRoot(c.root), c.valid) << c.root;
}

TEST(SiteRoot, TheSettingsFileIsUnderTheConfigHome) {
  EXPECT_EQ(SettingsFilePath("/x/conf", "/home/u"), "/x/conf/toolcatalog/toolcatalog.conf");
  EXPECT_EQ(SettingsFilePath(nullptr, "/home/u"), "/home/u/.config/toolcatalog/toolcatalog.conf");
  EXPECT_EQ(SettingsFilePath("", "/home/u"), "/home/u/.config/toolcatalog/toolcatalog.conf");
  // A relative config home is not one (the base directory rules say to ignore it).
  EXPECT_EQ(SettingsFilePath("conf", "/home/u"), "/home/u/.config/toolcatalog/toolcatalog.conf");
  EXPECT_EQ(SettingsFilePath(nullptr, nullptr), "");
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/toolcatalog_settings_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  std::string path_;
};

TEST_F(SettingsFile, ItsRootLine) {
  const struct {
    const char* text;
    std::optional<std::string> root;
  } cases[] = {
      {"root = http://a.example/\n", "http://a.example/"},
      {"root=https://[::1]:8443/", "https://[::1]:8443/"},
      {"# a mirror\n\n  root =\thttp://a.example/  \r\n", "http://a.example/"},
      {"root = http://a.example/\nroot = http://b.example/\n", "http://b.example/"},
      {"", std::nullopt},
      {"# root = http://a.example/\n", std::nullopt},
  };
  for (const auto& c : cases) {
    Write(c.text);
    EXPECT_EQ(ReadRootSetting(path_), c.root) << c.text;
  }
}

TEST_F(SettingsFile, ItsErrorsNameTheLine) {
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"root http://a.example/\n", " line 1: expected 'root = URL', got 'root http://a.example/'"},
      {"\nRoot = http://a.example/\n", " line 2: unknown setting 'Root'"},
      {"root = http://a.example\n",
       " line 1: root must be of the form http[s]://host[:port]/, got 'http://a.example'"},
      {"root =\n", " line 1: root must be"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    try {
      ReadRootSetting(path_);
      ADD_FAILURE() << c.text;
    } catch (const RootError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path_ + c.message, 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(ReadRootSetting(path_ + ".missing"), std::nullopt);
  // A folder where the file should be cannot be read.
  EXPECT_THROW(ReadRootSetting("/"), RootError);
}

TEST_F(SettingsFile, OptionThenVariableThenFileThenBuiltIn) {
  Write("root = http://file.example/\n");
  const std::string option = "http://option.example/", variable = "https://variable.example/";
  const std::string builtIn = "http://127.0.0.1:1/";
  const struct {
    std::optional<std::string> option, variable;
    bool file;
    std::string root, source;
  } cases[] = {
      {option, variable, true, option, "--root"},
      {std::nullopt, variable, true, variable, "TOOLCATALOG_ROOT"},
      {std::nullopt, std::nullopt, true, "http://file.example/", path_},
      {std::nullopt, std::nullopt, false, builtIn, "built in"},
  };
  for (const auto& c : cases) {
    const ChosenRoot chosen =
        ChooseRoot({c.option, c.variable, c.file ? path_ : path_ + ".missing", builtIn});
    EXPECT_EQ(chosen.root, c.root);
    EXPECT_EQ(chosen.source, c.source);
  }
  // The first source given decides, even when it is bad; a bad one further down is not read.
  EXPECT_THROW(ChooseRoot({"ftp://x/", variable, path_, builtIn}), RootError);
  EXPECT_THROW(ChooseRoot({std::nullopt, "http://x", path_, builtIn}), RootError);
  Write("nonsense\n");
  EXPECT_EQ(ChooseRoot({std::nullopt, variable, path_, builtIn}).root, variable);
  EXPECT_THROW(ChooseRoot({std::nullopt, std::nullopt, path_, builtIn}), RootError);
}

}  // namespace
}  // namespace toolcatalog
