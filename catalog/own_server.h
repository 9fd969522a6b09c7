// Whether the catalogue server a window browses is this user's own: the owner check of its port
// before each load, the launcher's lock that keeps it running, and its private socket.
#pragma once

#include "user_id.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/server_owner.h"
#include "catalog/root_choice.h"
#include "fetch/fetch_types.h"

namespace toolcatalog {

// The environment variable the desktop launcher sets for a window it hands its user's own
// catalogue server: the lock file that keeps that server running while it is held.
inline constexpr char kOwnServerVariable[] = "TOOLCATALOG_OWN_SERVER";

// Holds a shared lock on `path` for the rest of the process, so the server waiting for that file
// to be unlocked keeps running while this window is open, whatever becomes of the program that
// started it. The descriptor is closed on exec: a program the window starts does not hold it.
// Throws std::runtime_error with the reason when the file cannot be opened or locked.
void HoldSharedLock(const std::string& path);

// The user owning the TCP socket that listens on 127.0.0.1:`port` (or on every address, which
// takes 127.0.0.1 too): on Linux FindLoopbackListener's, from the kernel's tables under
// `procNet`; nullopt when none listens. Windows: the account of the listening process's token,
// from the system's TCP tables (IPv4 and IPv6); and when `program` is not empty, a listener whose
// process does not run that very executable (its full path, in any case) is owned by no one this
// program knows, as is one whose process cannot be asked. POSIX asks the user alone (`program`
// unused: the launcher checks the server's executable where it hands one over).
std::optional<UserId> LoopbackListenerOwner(int port, const std::string& procNet = "/proc/net",
                                            const std::string& program = {});

#ifdef _WIN32
// What LoopbackListenerOwner says of the listener's process `pid`: its token's account when it
// runs `program` (any program when that is empty), else "(unknown)", as for a process that
// cannot be asked.
UserId ProcessOwner(unsigned long pid, const std::string& program);
#endif

// The executable this user's own catalogue server runs, as LoopbackListenerOwner compares it:
// on Windows toolcatalog-site.exe in this program's own folder; empty on POSIX.
std::string OwnServerProgram();

// Whose catalogue server the program browses. When `root` is an http root on 127.0.0.1 given as
// this user's own server (the built-in root, or one the launcher hands over), every page of it is
// fetched only while the socket listening on its port is this user's: a server that has stopped
// cannot be stood in for by another user's program on the same port. Other roots are not checked.
class OwnServer {
 public:
  OwnServer() = default;
  // `program`: the server's executable the listener must run (LoopbackListenerOwner), or empty.
  OwnServer(std::string_view root, UserId user, std::string procNet = "/proc/net",
            std::string program = {});
  // Throws CInternetException (a failed connection, with the reason) when `address` is on the
  // root and the socket on its port is gone or not this user's.
  void Check(std::string_view address) const;
  // The port of the root checked; 0 when no root is (not an own server).
  int Port() const { return port_; }
  UserId User() const { return user_; }

 private:
  std::string root_;
  int port_ = 0;
  UserId user_{};
  std::string procNet_;
  std::string program_;
};

// The environment variable the launcher sets for a window beside kOwnServerVariable: the Unix
// socket its user's catalogue server also listens on.
inline constexpr char kOwnSocketVariable[] = "TOOLCATALOG_OWN_SOCKET";

// The Unix socket through which `root` (an http root on 127.0.0.1, this user's own server) is
// fetched: `given` (kOwnSocketVariable) when set, else the server's socket in the user's private
// runtime folder. Used only when it is a socket owned by `user` in a folder that is private to
// `user`; empty otherwise (the loads then fall back on the owner check of the port).
std::string FindOwnSocket(std::string_view root, const char* given, UserId user);

// What to do when a fetch found nothing answering on this machine's loopback (where the bundled
// catalogue is served): start its server, or choose another catalogue. Empty for any other
// failure.
std::string NoServerAdvice(const CInternetException& error);

// Tells, on a thread of its own, the moment the process of this user's server listening on
// 127.0.0.1:`port` ends: found by its listening socket, and waited for through a pidfd (Linux 5.3
// and later), so the window need not look in on the port to learn of it. Where no such process can
// be found or waited for (another user's socket, an older system, Windows) nothing is told, and
// the caller's own look at the port is all there is.
class ServerEndWatch {
 public:
  // `ended` is called at most once, on the watch's thread, once the process has ended (or was
  // found gone while it was being looked for).
  ServerEndWatch(int port, UserId user, std::function<void()> ended, std::string proc = "/proc");
  // Stops the watch; `ended` is not called after this returns.
  ~ServerEndWatch();
  ServerEndWatch(const ServerEndWatch&) = delete;
  ServerEndWatch& operator=(const ServerEndWatch&) = delete;

  // Whether the process was found and is waited for; false until the search has ended, and for
  // good when it found none.
  bool Watching() const { return watching_.load(); }

 private:
  void Run(int port, UserId user, const std::string& proc);

  std::function<void()> ended_;
  std::atomic<bool> watching_{false};
  int stop_[2] = {-1, -1};  // a pipe whose write end, closed, ends the wait
  std::thread thread_;
};

// The process's own: set once at start by the window; none (no check) until then.
void SetOwnServer(OwnServer server);
const OwnServer& ProcessOwnServer();

// Whether the chosen root is this user's own catalogue server: the built-in one, or one handed
// over as such (kOwnServerVariable or kOwnSocketVariable set, by the launcher or the run command).
bool IsOwnServerRoot(const ChosenRoot& chosen);

// Makes `root` this process's own server (SetOwnServer, for this user) and has `limits` fetch
// it over its private socket when it has one (FindOwnSocket, with kOwnSocketVariable).
void UseOwnServer(std::string_view root, FetchLimits& limits);

}  // namespace toolcatalog
