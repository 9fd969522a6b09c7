// Which catalogue root the program takes, and which roots it can browse.
#include "catalog/own_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "fetch/fetch_types.h"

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
      // Only the closing "/" missing: taken with it.
      {"root = http://a.example\n", "http://a.example/"},
      {"root = http://127.0.0.1:19500", "http://127.0.0.1:19500/"},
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
      {"root = http://a.example/tools\n",
       " line 1: root must be of the form http[s]://host[:port]/, got 'http://a.example/tools'"},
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
      // A root without its closing "/" is taken with it, wherever it comes from.
      {"http://127.0.0.1:19500", variable, true, "http://127.0.0.1:19500/", "--root"},
      {std::nullopt, "https://[::1]:8443", true, "https://[::1]:8443/", "TOOLCATALOG_ROOT"},
  };
  for (const auto& c : cases) {
    const ChosenRoot chosen =
        ChooseRoot({c.option, c.variable, c.file ? path_ : path_ + ".missing", builtIn});
    EXPECT_EQ(chosen.root, c.root);
    EXPECT_EQ(chosen.source, c.source);
  }
  // The first source given decides, even when it is bad; a bad one further down is not read.
  EXPECT_THROW(ChooseRoot({"ftp://x/", variable, path_, builtIn}), RootError);
  EXPECT_THROW(ChooseRoot({std::nullopt, "http://x/tools", path_, builtIn}), RootError);
  EXPECT_THROW(ChooseRoot({"http://x:99999", variable, path_, builtIn}), RootError);
  Write("nonsense\n");
  EXPECT_EQ(ChooseRoot({std::nullopt, variable, path_, builtIn}).root, variable);
  EXPECT_THROW(ChooseRoot({std::nullopt, std::nullopt, path_, builtIn}), RootError);
}

// A socket listening on 127.0.0.1, in a child process running as `uid`; the port is read back
// through a pipe, and the child ends when the pipe closes.
struct Listening {
  pid_t pid = -1;
  int port = 0;
  int hold = -1;
  explicit Listening(uid_t uid) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      if (setresgid(uid, uid, uid) != 0 && getuid() != uid) _exit(1);
      if (setresuid(uid, uid, uid) != 0) _exit(1);
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) ||
          getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        _exit(1);
      }
      const int port = ntohs(address.sin_port);
      if (write(fromChild[1], &port, sizeof port) != sizeof port) _exit(1);
      char byte;
      while (read(toChild[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    hold = toChild[1];
    if (read(fromChild[0], &port, sizeof port) != sizeof port) port = 0;
    close(fromChild[0]);
  }
  ~Listening() {
    if (hold >= 0) close(hold);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// What the window does before each load from its own user's server: the port's listening socket
// must be that user's.
TEST(OwnServer, LoadsOnlyWhileTheSocketOnThePortIsThisUsers) {
  Listening mine(geteuid());
  ASSERT_NE(mine.port, 0);
  std::optional<Listening> theirs;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    theirs.emplace(nobody->pw_uid);
    ASSERT_NE(theirs->port, 0);
  }
  const int gone = [] {  // a port nothing listens on any more
    Listening briefly(geteuid());
    return briefly.port;
  }();
  const auto root = [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; };
  struct Case {
    std::string what, root, address, error;  // error: a part of the reason, empty when none
    FetchFailure failure = FetchFailure::kConnect;
  };
  std::vector<Case> cases = {
      {"this user's", root(mine.port), root(mine.port) + "packers.htm", ""},
      {"gone", root(gone), root(gone) + "packers.htm",
       "nothing listens on 127.0.0.1:" + std::to_string(gone) +
           ": the bundled catalogue's server (toolcatalog-site) is not running"},
      {"another root's address is not checked", root(gone), "http://127.0.0.1:1/x.htm", ""},
      {"a root not on 127.0.0.1 is not checked", "http://localhost:" + std::to_string(gone) + "/",
       "http://localhost:" + std::to_string(gone) + "/x.htm", ""},
  };
  if (theirs) {
    cases.push_back({"another user's", root(theirs->port), root(theirs->port) + "packers.htm",
                     "is another user's", FetchFailure::kNotOwnServer});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OwnServer server(c.root, geteuid());
    if (c.error.empty()) {
      EXPECT_NO_THROW(server.Check(c.address));
      continue;
    }
    try {
      server.Check(c.address);
      ADD_FAILURE() << "loaded";
    } catch (const CInternetException& e) {
      EXPECT_EQ(e.Failure(), c.failure);
      EXPECT_NE(e.Reason().find(c.error), std::string::npos) << e.Reason();
    }
  }
  if (!theirs) GTEST_SKIP() << "another user's socket needs root to make";
}

// The kernel's tables: a listening socket on 127.0.0.1 or on every address, IPv4 or IPv6.
TEST(OwnServer, ReadsTheOwnerOfTheListeningSocketFromTheKernelsTables) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("own_server_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string head =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
      "retrnsmt   uid  timeout inode\n";
  std::ofstream(dir / "tcp")
      << head
      << "   0: 0100007F:22E8 0100007F:9C40 01 00000000:00000000 00:00000000 "
         "00000000   111        0 1 1\n"
         "   1: 0100007F:22E8 00000000:0000 0A 00000000:00000000 00:00000000 "
         "00000000  1000        0 2 1\n"
         "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 "
         "00000000  1001        0 3 1\n";
  std::ofstream(dir / "tcp6") << head
                              << "   0: 0000000000000000FFFF00000100007F:0050 "
                                 "00000000000000000000000000000000:0000 0A 00000000:00000000 "
                                 "00:00000000 00000000  1002        0 4 1\n";
  EXPECT_EQ(LoopbackListenerOwner(8936, dir.string()), std::optional<uid_t>(1000));
  EXPECT_EQ(LoopbackListenerOwner(8080, dir.string()), std::optional<uid_t>(1001));
  EXPECT_EQ(LoopbackListenerOwner(80, dir.string()), std::optional<uid_t>(1002));
  EXPECT_EQ(LoopbackListenerOwner(8937, dir.string()), std::nullopt);
  std::filesystem::remove_all(dir);
}

// The check the scripts call (toolcatalog-site --check-owner): a copy of /proc with the tables,
// and processes whose program and descriptors say who holds which socket.
TEST(PortOwner, TellsThisUsersServerFromWhateverElseListens) {
  namespace fs = std::filesystem;
  const fs::path proc = fs::temp_directory_path() / ("port_owner_" + std::to_string(getpid()));
  const UserId me = geteuid();
  const std::string server = "/usr/bin/toolcatalog-site";
  struct Process {
    long pid;
    std::string program;
    unsigned long socket;  // the inode it holds
    bool theirs = false;   // the process is another user's (made only as root)
  };
  struct Case {
    const char* what;
    std::string tcp;   // a row after "sl local_address rem_address st ..."
    std::string tcp6;  // the same, in the IPv6 table
    std::vector<Process> processes;
    std::optional<long> pid;
    PortVerdict verdict;
    long serverPid;
  };
  const auto row = [](const std::string& local, UserId user, unsigned long inode) {
    return "   0: " + local + " 00000000:0000 0A 00000000:00000000 00:00000000 00000000 " +
           std::to_string(user) + " 0 " + std::to_string(inode) + " 1\n";
  };
  const std::string port = "22E8";  // 8936
  const std::vector<Process> ours = {{41, "/bin/bash", 7}, {42, server, 7}};
  const std::vector<Case> cases = {
      {"nothing listens", "", "", ours, std::nullopt, PortVerdict::kNothing, 0},
      {"on 127.0.0.2 only", row("0200007F:" + port, me, 7), "", ours, std::nullopt,
       PortVerdict::kNothing, 0},
      {"this user's server on 127.0.0.1", row("0100007F:" + port, me, 7), "", ours, std::nullopt,
       PortVerdict::kOwnServer, 42},
      {"this user's server on every IPv6 address", "",
       row("00000000000000000000000000000000:" + port, me, 7), ours, std::nullopt,
       PortVerdict::kOwnServer, 42},
      {"this user's server on ::ffff:127.0.0.1", "",
       row("0000000000000000FFFF00000100007F:" + port, me, 7), ours, std::nullopt,
       PortVerdict::kOwnServer, 42},
      {"a server whose program was upgraded under it",
       row("00000000:" + port, me, 7),
       "",
       {{42, server + " (deleted)", 7}},
       std::nullopt,
       PortVerdict::kOwnServer,
       42},
      {"another user's socket", row("0100007F:" + port, me + 1, 7), "", ours, std::nullopt,
       PortVerdict::kOtherUser, 0},
      {"another program of this user's",
       row("0100007F:" + port, me, 7),
       "",
       {{42, "/usr/bin/python3", 7}},
       std::nullopt,
       PortVerdict::kOtherProgram,
       0},
      {"the server holds another socket",
       row("0100007F:" + port, me, 7),
       "",
       {{41, "/bin/bash", 7}, {42, server, 8}},
       std::nullopt,
       PortVerdict::kOtherProgram,
       0},
      {"the named process is the server", row("0100007F:" + port, me, 7), "", ours, 42,
       PortVerdict::kOwnServer, 42},
      {"another server than the named process",
       row("0100007F:" + port, me, 7),
       "",
       {{42, server, 7}, {43, server, 9}},
       43,
       PortVerdict::kOtherProgram,
       0},
  };
  const std::string head =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";
  std::vector<Case> all = cases;
  if (me == 0) {
    // A socket of this user's held only by another user's run of the server.
    all.push_back({"the server is another user's process",
                   row("0100007F:" + port, me, 7),
                   "",
                   {{42, server, 7, true}},
                   std::nullopt,
                   PortVerdict::kOtherProgram,
                   0});
  }
  for (const Case& c : all) {
    fs::remove_all(proc);
    fs::create_directories(proc / "net");
    std::ofstream(proc / "net" / "tcp") << head << c.tcp;
    std::ofstream(proc / "net" / "tcp6") << head << c.tcp6;
    for (const Process& p : c.processes) {
      const fs::path folder = proc / std::to_string(p.pid);
      fs::create_directories(folder / "fd");
      fs::create_symlink(p.program, folder / "exe");
      fs::create_symlink("/dev/null", folder / "fd" / "0");
      fs::create_symlink("socket:[" + std::to_string(p.socket) + "]", folder / "fd" / "3");
      if (p.theirs) {
        ASSERT_EQ(chown(folder.c_str(), me + 1, static_cast<gid_t>(-1)), 0);
      }
    }
    const PortOwner owner = CheckPortOwner(8936, me, server, c.pid, proc.string());
    EXPECT_EQ(owner.verdict, c.verdict) << c.what;
    EXPECT_EQ(owner.pid, c.serverPid) << c.what;
  }
  fs::remove_all(proc);
}

// The window's hold on the server's lock file: the server, waiting for an exclusive lock, cannot
// get one while the window is open.
TEST(OwnServer, TheWindowHoldsTheServersLockFile) {
  char name[] = "/tmp/own_server_lock_XXXXXX";
  const int made = mkstemp(name);
  ASSERT_GE(made, 0);
  close(made);
  HoldSharedLock(name);
  const int server = open(name, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(server, 0);
  EXPECT_NE(flock(server, LOCK_EX | LOCK_NB), 0) << "the server could stop";
  EXPECT_EQ(flock(server, LOCK_SH | LOCK_NB), 0) << "another window could not share it";
  close(server);
  unlink(name);
  EXPECT_THROW(HoldSharedLock("/nonexistent/toolcatalog.users"), std::runtime_error);
}

}  // namespace
}  // namespace toolcatalog
