// Who listens on the catalogue's port, and the launcher's lock, as Windows answers them: the
// system's TCP tables and the listening process's account; LockFileEx.
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "catalog/own_server.h"

namespace toolcatalog {
namespace {

// Wine 8 gives no process for a listening socket (GetExtendedTcpTable,
// TCP_TABLE_OWNER_PID_LISTENER, IPv4 and IPv6, answers NO_ERROR with the row but 0 as its owning
// PID) where Windows gives the listener's; so under Wine every listener's owner is unknown, and the
// checks below see the program refuse it as not this user's: what it must do when it cannot tell.
// What Wine does answer, QueryFullProcessImageNameW and the token's account, is checked on this
// process.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// This suite's own executable, as the system names it.
std::string ThisProgram() {
  char name[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
  return std::string(name, length);
}

class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

// A socket listening on 127.0.0.1 (or another address) on a port of the system's choosing.
class Listener {
 public:
  explicit Listener(u_long address) : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    if (socket_ == INVALID_SOCKET) throw std::runtime_error("socket failed");
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        listen(socket_, 4) != 0) {
      closesocket(socket_);
      throw std::runtime_error("bind or listen failed");
    }
    int length = sizeof where;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.sin_port);
  }
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  void Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  int Port() const { return port_; }

 private:
  SOCKET socket_;
  int port_ = 0;
};

TEST_F(Winsock, TheListenerOnTheLoopbackPortIsThisUsers) {
  const UserId me = CurrentUser();
  EXPECT_EQ(me.rfind("S-1-", 0), 0u) << me;
  const auto isMine = [&](const std::optional<UserId>& owner) {
    if (!owner) return std::string("nobody");
    return *owner == me ? std::string("me") : std::string("another");
  };
  const std::string listening = UnderWine() ? "another" : "me";
  Listener loopback(INADDR_LOOPBACK);
  EXPECT_EQ(isMine(LoopbackListenerOwner(loopback.Port())), listening);
  // One on every address takes 127.0.0.1 too.
  Listener any(INADDR_ANY);
  EXPECT_EQ(isMine(LoopbackListenerOwner(any.Port())), listening);
  // Asked for the program it runs too: this very suite is that program, another path is not
  // (in another case, the same; under Wine neither is known).
  const std::string self = ThisProgram();
  EXPECT_EQ(isMine(LoopbackListenerOwner(loopback.Port(), {}, self)), listening);
  std::string shouted = self;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(isMine(LoopbackListenerOwner(loopback.Port(), {}, shouted)), listening);
  for (const std::string& other : {self + ".other", std::string("C:\\toolcatalog-site.exe"),
                                   self.substr(0, self.size() - 1)}) {
    EXPECT_EQ(isMine(LoopbackListenerOwner(loopback.Port(), {}, other)), "another") << other;
  }
  // Once it is closed, nobody listens there.
  const int port = loopback.Port();
  loopback.Close();
  EXPECT_EQ(isMine(LoopbackListenerOwner(port)), "nobody");
}

// The listener's process as the owner check asks it, here of processes Wine can name: this one,
// the system's idle process (pid 0, which Wine's table gives every listener) and one that is gone.
TEST(ListenerProcess, IsThisUsersOnlyWhenItRunsTheServersProgram) {
  const UserId me = CurrentUser();
  const std::string self = ThisProgram();
  std::string shouted = self;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    unsigned long pid;
    std::string program;
    bool mine;
  };
  const Case cases[] = {
      {GetCurrentProcessId(), "", true},
      {GetCurrentProcessId(), self, true},
      {GetCurrentProcessId(), shouted, true},
      {GetCurrentProcessId(), self + ".other", false},
      {GetCurrentProcessId(), self.substr(0, self.size() - 1), false},
      {GetCurrentProcessId(), "C:\\toolcatalog-site.exe", false},
      {0, "", false},
      {0xFFFFFFF0UL, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessOwner(c.pid, c.program) == me, c.mine) << c.pid << " " << c.program;
  }
}

TEST_F(Winsock, TheOwnServerCheckPassesOnlyWhileTheListenerIsThisUsers) {
  Listener server(INADDR_LOOPBACK);
  const std::string root = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  if (UnderWine()) {
    EXPECT_THROW(OwnServer(root, CurrentUser()).Check(root + "x.htm"), CInternetException);
  } else {
    EXPECT_NO_THROW(OwnServer(root, CurrentUser()).Check(root + "x.htm"));
  }
  EXPECT_THROW(OwnServer(root, "S-1-5-21-1-2-3-4242").Check(root + "x.htm"), CInternetException);
  // This user's, but not the server's program: refused wherever the system tells.
  EXPECT_THROW(OwnServer(root, CurrentUser(), {}, ThisProgram() + ".other").Check(root + "x.htm"),
               CInternetException);
  // The process's own check is for the server beside this program.
  EXPECT_EQ(OwnServerProgram(),
            ThisProgram().substr(0, ThisProgram().find_last_of('\\') + 1) + "toolcatalog-site.exe");
  server.Close();
  EXPECT_THROW(OwnServer(root, CurrentUser()).Check(root + "x.htm"), CInternetException);
}

TEST(SharedLock, TheWindowHoldsTheLauncherFileSoNoOneLocksItAlone) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("toolcatalog-lock-" + std::to_string(GetCurrentProcessId()));
  {
    const HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
  }
  const auto exclusively = [&] {
    const HANDLE other = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    const bool locked = LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                   MAXDWORD, MAXDWORD, &whole) != 0;
    CloseHandle(other);
    return locked;
  };
  EXPECT_TRUE(exclusively());
  HoldSharedLock(file.string());
  EXPECT_FALSE(exclusively());
  EXPECT_THROW(HoldSharedLock((file.parent_path() / "no-such-folder" / "x").string()),
               std::runtime_error);
  // The lock lasts as long as the process; the file, opened to be deleted, goes when it ends.
  EXPECT_TRUE(DeleteFileW(file.c_str()));
}

}  // namespace
}  // namespace toolcatalog
