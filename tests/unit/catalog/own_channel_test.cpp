// The channel to the user's own catalogue server: the private runtime folder, the server's Unix
// socket in it, every fetch of the bundled catalogue through that socket, and the check before an
// address of it is handed to the desktop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/browsing.h"
#include "catalog/catalog.h"
#include "catalog/own_server.h"
#include "server/private_socket.h"
#include "server/site_daemon.h"
#include "tests/support/loopback.h"

namespace toolcatalog {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with the scope.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/own_channel_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  // A folder in it with `mode`, owned by `owner`.
  std::string Folder(const std::string& name, mode_t mode, uid_t owner) const {
    const std::string folder = path_ + "/" + name;
    mkdir(folder.c_str(), 0700);
    if (chown(folder.c_str(), owner, static_cast<gid_t>(-1)) != 0) ADD_FAILURE() << "chown";
    chmod(folder.c_str(), mode);
    return folder;
  }

 private:
  std::string path_;
};

// Another account's id, for the cases where something belongs to someone else (needs root).
std::optional<uid_t> OtherUser() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? std::optional<uid_t>(nobody->pw_uid) : std::nullopt;
}

// A Unix socket bound at `path`, left in place (the test folder removes it).
void BindSocketAt(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << path;
  close(fd);
}

TEST(PrivateFolder, OnlyAFolderOfTheUsersOwnThatNoOneElseMayEnter) {
  Scratch scratch;
  const uid_t me = geteuid();
  const std::optional<uid_t> other = OtherUser();
  const std::string own = scratch.Folder("own", 0700, me);
  ASSERT_EQ(symlink(own.c_str(), (scratch.path() + "/link").c_str()), 0);
  std::ofstream(scratch.path() + "/file") << "x";
  struct Case {
    std::string path;
    std::string problem;  // a part of it; empty when the folder is private
  };
  std::vector<Case> cases = {
      {own, ""},
      {scratch.Folder("strict", 0500, me), ""},
      {scratch.Folder("open", 0755, me), "may be entered by other users (mode 0755)"},
      {scratch.Folder("group", 0710, me), "(mode 0710)"},
      {scratch.Folder("sticky", 01777, me), "(mode 1777)"},
      {scratch.path() + "/link", "is a symbolic link"},
      {scratch.path() + "/file", "is not a folder"},
      {scratch.path() + "/missing", "No such file"},
      {"relative", "not an absolute path"},
      {"", "not an absolute path"},
  };
  if (other) {
    cases.push_back({scratch.Folder("theirs", 0700, *other), "belongs to user"});
    cases.push_back({scratch.Folder("theirs-open", 0777, *other), "belongs to user"});
  }
  for (const Case& c : cases) {
    const std::string problem = PrivateFolderProblem(c.path, me);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.path;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
  }
  if (!other) GTEST_SKIP() << "another user's folder needs root to make";
}

// The launcher's rule: XDG_RUNTIME_DIR, /run/user/UID, ${TMPDIR:-/tmp}/toolcatalog-UID, the first
// that is private; another user's folder, or a /tmp folder someone else made, never.
TEST(PrivateFolder, TheRuntimeFolderIsNeverAnotherUsers) {
  const std::optional<uid_t> other = OtherUser();
  if (!other) GTEST_SKIP() << "another user's folder needs root to make";
  Scratch scratch;
  const uid_t me = geteuid();
  const std::string id = std::to_string(me);
  const std::string runUser = "/run/user/" + id;
  const bool haveRunUser = PrivateFolderProblem(runUser, me).empty();
  // Where the last choice lands: a TMPDIR of the test's, with toolcatalog-UID made by someone.
  const std::string theirTmp = scratch.Folder("their-tmp", 0777, me);
  scratch.Folder("their-tmp/toolcatalog-" + id, 0700, *other);
  const std::string myTmp = scratch.Folder("my-tmp", 0777, me);
  const std::string mine = scratch.Folder("my-tmp/toolcatalog-" + id, 0700, me);
  const std::string theirRuntime = scratch.Folder("their-runtime", 0700, *other);
  const std::string openRuntime = scratch.Folder("open-runtime", 0755, me);
  const std::string myRuntime = scratch.Folder("my-runtime", 0700, me);
  const std::string fallback = haveRunUser ? runUser : "";
  const struct {
    const char* what;
    std::string xdg, tmp, folder;
  } cases[] = {
      {"mine", myRuntime, theirTmp, myRuntime},
      {"another user's XDG_RUNTIME_DIR", theirRuntime, theirTmp, fallback},
      {"one that others may enter", openRuntime, theirTmp, fallback},
      {"a /tmp folder another user made", "", theirTmp, fallback},
      {"a /tmp folder of mine", "", myTmp, haveRunUser ? runUser : mine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrivateRuntimeFolder(c.xdg.empty() ? nullptr : c.xdg.c_str(), c.tmp.c_str(), me),
              c.folder)
        << c.what;
  }
}

TEST(OwnChannel, TheSocketIsUsedOnlyWhenItIsTheUsersInAPrivateFolder) {
  Scratch scratch;
  const uid_t me = geteuid();
  const std::optional<uid_t> other = OtherUser();
  const std::string root = "http://127.0.0.1:8936/";
  const std::string own = scratch.Folder("own", 0700, me);
  BindSocketAt(PrivateSocketPath(own, 8936));
  const std::string open = scratch.Folder("open", 0755, me);
  BindSocketAt(PrivateSocketPath(open, 8936));
  const std::string file = scratch.Folder("file", 0700, me);
  std::ofstream(PrivateSocketPath(file, 8936)) << "x";
  struct Case {
    const char* what;
    std::string root, given, socket;
  };
  std::vector<Case> cases = {
      {"mine", root, PrivateSocketPath(own, 8936), PrivateSocketPath(own, 8936)},
      {"in a folder others may enter", root, PrivateSocketPath(open, 8936), ""},
      {"not a socket", root, PrivateSocketPath(file, 8936), ""},
      {"not there", root, PrivateSocketPath(own, 8937), ""},
      {"a root that is not on 127.0.0.1", "http://localhost:8936/", PrivateSocketPath(own, 8936),
       ""},
      {"a relative name", root, "toolcatalog-site-8936.sock", ""},
  };
  if (other) {
    const std::string theirs = scratch.Folder("theirs", 0700, me);
    BindSocketAt(PrivateSocketPath(theirs, 8936));
    ASSERT_EQ(chown(PrivateSocketPath(theirs, 8936).c_str(), *other, static_cast<gid_t>(-1)), 0);
    cases.push_back({"another user's socket", root, PrivateSocketPath(theirs, 8936), ""});
    const std::string theirFolder = scratch.Folder("their-folder", 0700, me);
    BindSocketAt(PrivateSocketPath(theirFolder, 8936));
    ASSERT_EQ(chown(theirFolder.c_str(), *other, static_cast<gid_t>(-1)), 0);
    cases.push_back({"in another user's folder", root, PrivateSocketPath(theirFolder, 8936), ""});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(FindOwnSocket(c.root, c.given.c_str(), me), c.socket) << c.what;
  }
}

// The server's socket: only in a folder private to its user, made for the user alone, and a
// stopped server's socket of the same port replaced.
TEST(OwnChannel, TheServersSocketIsMadeOnlyInAPrivateFolder) {
  Scratch scratch;
  const std::string open = scratch.Folder("open", 0755, geteuid());
  EXPECT_THROW(ListenOnPrivateSocket(open, 8936), std::runtime_error);
  EXPECT_FALSE(fs::exists(PrivateSocketPath(open, 8936)));
  const std::string folder = scratch.Folder("runtime", 0700, geteuid());
  const std::string path = PrivateSocketPath(folder, 8936);
  BindSocketAt(path);  // a socket nobody listens on any more
  {
    const Listener listener = ListenOnPrivateSocket(folder, 8936);
    EXPECT_EQ(listener.port, 8936);
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(client);
  }
  RemovePrivateSocket(path);
  EXPECT_FALSE(fs::exists(path));
  std::ofstream(path) << "not a socket";
  EXPECT_THROW(ListenOnPrivateSocket(folder, 8936), std::runtime_error);
  RemovePrivateSocket(path);
  EXPECT_TRUE(fs::exists(path)) << "only a socket is removed";
}

// The user's own server behind its private socket, and someone else's program on the loopback
// port its root names (as when the server has stopped and another user took the port): every
// fetch of a search goes through the socket, so none of the other program's rows is ever listed;
// once the socket is gone, every kind fails.
TEST(OwnChannel, EverySearchFetchGoesThroughThePrivateSocket) {
  testing::HttpServer foreign;
  foreign.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<table><a href=\"tools/f.htm\">foreign tool</a>", "text/html");
  });
  ASSERT_TRUE(foreign.Start());
  Scratch scratch;
  const std::string folder = scratch.Folder("runtime", 0700, geteuid());
  std::map<std::string, SiteFile, std::less<>> files;
  for (const CategoryEntry& entry : kCategories) {
    SiteFile& file = files["/" + std::string(entry.page)];
    file.content = "<table><a href=\"tools/own.htm\">own tool</a>";
    file.contentType = "text/html; charset=utf-8";
    SetValidators(file, 1000000000);
  }
  SiteDaemon::Options options;
  options.logRequests = false;
  options.maxConnections = 64;
  std::optional<SiteDaemon> own;
  own.emplace(files, ListenOnPrivateSocket(folder, foreign.port()), options);

  CPageFetcher fetcher;
  const std::string root = foreign.Root();
  fetcher.limits.channelRoot = root;
  fetcher.limits.channelSocket =
      FindOwnSocket(root, PrivateSocketPath(folder, foreign.port()).c_str(), geteuid());
  ASSERT_FALSE(fetcher.limits.channelSocket.empty());

  class Collect : public ISearchResults {
   public:
    void Row(int, std::string_view name, std::string_view) override { names.emplace_back(name); }
    void Finished(int, const PageEncoding&) override { ++finished; }
    void Failed(int, const CInternetException&) override { ++failed; }
    std::vector<std::string> names;
    int finished = 0, failed = 0;
  };
  class NoOpener : public IAddressOpener {
   public:
    void Open(const std::string&) override {}
  };
  MemoryToolList list;
  NoOpener opener;
  const BrowsingContext context{root, fetcher, list, opener};
  Collect served;
  SearchCatalogue("tool", context, served);
  EXPECT_EQ(served.finished, kCategoryCount);
  EXPECT_EQ(served.names, std::vector<std::string>(kCategoryCount, "own tool"));

  // The server stops: its socket goes, and nothing of the port's is taken in its place.
  RemovePrivateSocket(PrivateSocketPath(folder, foreign.port()));
  own.reset();
  Collect stopped;
  SearchCatalogue("tool", context, stopped);
  EXPECT_EQ(stopped.failed, kCategoryCount);
  EXPECT_EQ(stopped.names, std::vector<std::string>{});

  // A load too.
  MemoryToolList rows;
  EXPECT_THROW(RequestList(6, BrowsingContext{root, fetcher, rows, opener}), CInternetException);
  EXPECT_EQ(rows.GetItemCount(), 0);
}

// Before an address of the bundled catalogue goes to the desktop, the server on its port must be
// this user's, as before a load; else nothing is opened and the opener is told why.
TEST(OwnServer, AnAddressIsHandedToTheDesktopOnlyWhileThePortIsTheUsers) {
  class Recording : public IAddressOpener {
   public:
    void Open(const std::string& address) override { opened.push_back(address); }
    void Refused(const std::string& address, const std::string& why) override {
      refused.push_back(address + " " + why);
    }
    std::vector<std::string> opened, refused;
  };
  testing::HttpServer mine;
  ASSERT_TRUE(mine.Start());
  const std::string gone = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/";
  CPageFetcher fetcher;
  MemoryToolList list;
  for (const std::string& root : {mine.Root(), gone}) {
    SetOwnServer(OwnServer(root, geteuid()));
    Recording opener;
    const bool opened =
        OpenOnDesktop(root + "files/lynx-1.0.zip", BrowsingContext{root, fetcher, list, opener});
    SetOwnServer(OwnServer());
    if (root == mine.Root()) {
      EXPECT_TRUE(opened);
      EXPECT_EQ(opener.opened, std::vector<std::string>{root + "files/lynx-1.0.zip"});
      EXPECT_TRUE(opener.refused.empty());
    } else {
      EXPECT_FALSE(opened);
      EXPECT_TRUE(opener.opened.empty());
      ASSERT_EQ(opener.refused.size(), 1u);
      EXPECT_NE(opener.refused[0].find("is not running"), std::string::npos) << opener.refused[0];
    }
  }
}

// The end of the process of this user's that listens on the root's port is told at once, by the
// process itself: no look at the port is needed. Where the listener is this very process, or
// nothing listens, nothing is watched.
TEST(ServerEndWatch, TellsTheMomentTheListeningProcessEnds) {
  // A listening socket handed to a child, which alone then holds it (as a server does).
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) pause();
  }
  close(listener);
  // The child goes whatever the test finds.
  struct Reaped {
    pid_t pid;
    bool done = false;
    ~Reaped() {
      if (done) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaped{child};

  std::mutex mutex;
  std::condition_variable told;
  int ends = 0;
  {
    ServerEndWatch watch(port, geteuid(), [&] {
      const std::lock_guard lock(mutex);
      ++ends;
      told.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!watch.Watching() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(watch.Watching()) << "the child is watched";
    {
      std::unique_lock lock(mutex);
      EXPECT_FALSE(told.wait_for(lock, std::chrono::milliseconds(200), [&] { return ends > 0; }));
    }
    ASSERT_EQ(kill(child, SIGKILL), 0);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(told.wait_for(lock, std::chrono::seconds(60), [&] { return ends > 0; }));
  }
  EXPECT_EQ(waitpid(child, nullptr, 0), child);
  reaped.done = true;
  EXPECT_EQ(ends, 1);

  // This process's own listener, and a port nobody listens on: nothing is watched or told.
  testing::HttpServer mine;
  ASSERT_TRUE(mine.Start());
  for (const int other : {mine.port(), testing::UnusedPort()}) {
    bool called = false;
    {
      ServerEndWatch watch(other, geteuid(), [&] { called = true; });
    }
    EXPECT_FALSE(called) << other;
  }
}

}  // namespace
}  // namespace toolcatalog
