// The parts of own_server.h that ask a POSIX system: who listens on a port (base/server_owner.h),
// the shared lock on the launcher's file, and the server's socket in the user's private folder.
#include "catalog/own_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/numbers.h"
#include "base/unique_fd.h"

namespace toolcatalog {

std::string OwnServerProgram() {
  return {};
}

std::optional<UserId> LoopbackListenerOwner(int port, const std::string& procNet,
                                            const std::string& /*program*/) {
  const std::optional<LoopbackListener> listener = FindLoopbackListener(port, procNet);
  if (!listener) return std::nullopt;
  return listener->user;
}

namespace {

// Whether the process whose folder is `process` (/proc/PID) holds the socket `link` names
// ("socket:[INODE]"). Another user's process cannot be looked into, and so holds none here.
bool HoldsSocket(const std::filesystem::path& process, const std::string& link) {
  std::error_code error;
  for (std::filesystem::directory_iterator fd(process / "fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd->path(), unreadable).native() == link) return true;
  }
  return false;
}

// The process holding the socket `link` names, looked for among the processes under `proc`;
// -1 for none.
pid_t SocketProcess(const std::string& proc, const std::string& link) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(proc, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().native();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (HoldsSocket(entry->path(), link)) return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

}  // namespace

ServerEndWatch::ServerEndWatch(int port, UserId user, std::function<void()> ended, std::string proc)
    : ended_(std::move(ended)) {
  if (port <= 0 || pipe2(stop_, O_CLOEXEC) != 0) return;  // no watch: the caller's look decides
  thread_ = std::thread([this, port, user, proc = std::move(proc)] { Run(port, user, proc); });
}

ServerEndWatch::~ServerEndWatch() {
  if (stop_[1] >= 0) close(stop_[1]);  // the wait sees its pipe's end
  if (thread_.joinable()) thread_.join();
  if (stop_[0] >= 0) close(stop_[0]);
}

void ServerEndWatch::Run(int port, UserId user, const std::string& proc) {
#ifdef SYS_pidfd_open
  const std::optional<LoopbackListener> listener = FindLoopbackListener(port, proc + "/net");
  if (!listener || listener->user != user) return;
  const std::string link = "socket:[" + std::to_string(listener->inode) + "]";
  // Found among this user's processes only: the server is this user's.
  const pid_t pid = SocketProcess(proc, link);
  if (pid <= 0 || pid == getpid()) return;  // none, or this very process (nothing to wait for)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    if (errno == ESRCH) ended_();  // it ended while it was looked for
    return;
  }
  // Its number may have gone to another process since it was read: the server's is the one that
  // still holds the socket now that it is held on to.
  if (!HoldsSocket(std::filesystem::path(proc) / std::to_string(pid), link)) {
    close(pidfd);
    ended_();
    return;
  }
  watching_ = true;
  pollfd waits[2] = {{pidfd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
  int ready;
  do {
    ready = poll(waits, 2, -1);
  } while (ready < 0 && errno == EINTR);
  const bool gone =
      ready > 0 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && waits[1].revents == 0;
  close(pidfd);
  watching_ = false;
  if (gone) ended_();
#else
  (void)port;
  (void)user;
  (void)proc;
#endif
}

void HoldSharedLock(const std::string& path) {
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  const int fd = file.Get();
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  int result;
  do {
    result = flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
  }
  // Kept open, and so locked, until the process ends.
  static_cast<void>(file.Release());
}

std::string FindOwnSocket(std::string_view root, const char* given, UserId user) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!root.starts_with(kLoopback) || !IsSiteRoot(root)) return {};
  const std::optional<int> port =
      ParsePort(root.substr(kLoopback.size(), root.size() - 1 - kLoopback.size()));
  if (!port || *port == 0) return {};
  std::string socket;
  if (given != nullptr && given[0] != '\0') {
    socket = given;
  } else {
    const std::string folder =
        PrivateRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), user);
    if (folder.empty()) return {};
    socket = PrivateSocketPath(folder, *port);
  }
  const std::size_t slash = socket.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  if (!PrivateFolderProblem(socket.substr(0, slash), user).empty()) return {};
  struct stat info {};
  if (lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != user)
    return {};
  return socket;
}

}  // namespace toolcatalog
