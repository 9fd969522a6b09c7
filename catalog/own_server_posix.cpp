// The parts of own_server.h that ask a POSIX system: who listens on a port (base/server_owner.h),
// the shared lock on the launcher's file, and the server's socket in the user's private folder.
#include "catalog/own_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/numbers.h"
#include "base/unique_fd.h"

namespace toolcatalog {

std::optional<UserId> LoopbackListenerOwner(int port, const std::string& procNet) {
  const std::optional<LoopbackListener> listener = FindLoopbackListener(port, procNet);
  if (!listener) return std::nullopt;
  return listener->user;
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
