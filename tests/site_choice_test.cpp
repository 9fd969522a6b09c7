// Which catalogue root the program takes, and which roots it can browse.
#include "site_choice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace toolcatalog {
namespace {

// A host name of `length` characters in labels of 50.
std::string HostOf(std::size_t length) {
  std::string host;
  while (host.size() < length) host += host.size() % 51 == 50 ? '.' : 'h';
  return host;
}

TEST(SiteRoot, WhichRootsCanBeBrowsed) {
  const struct {
    std::string root;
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
      {"http://user:s3cret@host/", false},
      {"", false},
      // A host name has at most 253 characters, and at most 63 between two dots.
      {"http://" + std::string(63, 'a') + ".example/", true},
      {"http://" + std::string(64, 'a') + ".example/", false},
      {"http://" + std::string(61, 'a') + "." + std::string(191, 'b') + "/", false},
      {"http://" + HostOf(253) + ":8080/", true},
      {"http://" + HostOf(254) + "/", false},
      {"http://" + std::string(100'000, 'a') + "/", false},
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

// Files no settings or certificate file should be: each refused at once, by a message that names
// the file and what is wrong with it, without reading more than the bound.
TEST(HostileFiles, AreRefusedAtOnceNamingTheFile) {
  char folder[] = "/tmp/toolcatalog_hostile_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string settingsSays;  // empty: a settings file that reads fine
    std::string caSays;        // empty: a certificate file that passes the check; "-": not tried
  };
  const std::string utf16 = std::string("r\0o\0o\0t\0 \0=\0", 12);
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is a FIFO",
       "is a FIFO"},
      {"zero device", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "is a character device", "is a character device"},
      {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "is a folder",
       "is a folder"},
      {"sparse 2 GB",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
         close(fd);
       },
       "is larger than 65536 bytes", "is larger than 8388608 bytes"},
      {"comments past the bound",
       [&](const std::string& p) { write(p, std::string(kMaxSettingsBytes, '#') + "\n"); },
       "is larger than 65536 bytes", ""},
      {"comments up to the bound",
       [&](const std::string& p) {
         write(p, "#" + std::string(kMaxSettingsBytes - 2, ' ') + "\n");
       },
       "", ""},
      {"byte-order mark", [&](const std::string& p) { write(p, "\xEF\xBB\xBFroot = http://a/\n"); },
       "begins with a UTF-8 byte-order mark", ""},
      {"zero byte",
       [&](const std::string& p) { write(p, std::string("root = http://a.example/\0x\n", 27)); },
       "holds a zero byte (at byte 25)", ""},
      {"UTF-16 with its mark", [&](const std::string& p) { write(p, "\xFF\xFE" + utf16); },
       "is UTF-16", ""},
      {"UTF-16 without", [&](const std::string& p) { write(p, utf16); }, "looks like UTF-16", ""},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A regular file whose size says 0 but which holds more: the bound holds on what is read too.
  std::string proc;
  for (std::ifstream kallsyms("/proc/kallsyms"); kallsyms && proc.size() <= kMaxSettingsBytes;) {
    std::string line;
    if (!std::getline(kallsyms, line)) break;
    proc += line;
  }
  if (proc.size() > kMaxSettingsBytes) {
    all.push_back({"size 0, more inside",
                   [](const std::string& p) { ASSERT_EQ(symlink("/proc/kallsyms", p.c_str()), 0); },
                   "is larger than 65536 bytes", "-"});
  } else {
    std::printf("/proc/kallsyms is not here: a file larger than its size is left out\n");
  }
  for (const Case& c : all) {
    const std::string path = dir + "/" + c.name;
    c.make(path);
    if (c.settingsSays.empty()) {
      EXPECT_NO_THROW(ReadRootSetting(path)) << c.name;
    } else {
      try {
        ReadRootSetting(path);
        ADD_FAILURE() << c.name << " was read";
      } catch (const RootError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.settingsSays), std::string::npos) << message;
      }
    }
    if (c.caSays == "-") {
    } else if (c.caSays.empty()) {
      EXPECT_NO_THROW(CheckCaFile(path)) << c.name;
    } else {
      try {
        CheckCaFile(path);
        ADD_FAILURE() << c.name << " passed as a certificate file";
      } catch (const RootError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("TOOLCATALOG_CA_FILE " + path), std::string::npos) << message;
        EXPECT_NE(message.find(c.caSays), std::string::npos) << message;
      }
    }
    std::filesystem::remove(path);
  }
  rmdir(folder);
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
