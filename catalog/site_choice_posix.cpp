// The parts of site_choice.h that ask a POSIX system: where the settings file is, who listens on
// a port (Linux's tables under /proc/net), the shared lock on the launcher's file, and the user's
// private folder and the server's socket in it.
#include "catalog/site_choice.h"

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

namespace toolcatalog {

std::string UserSettingsFile() {
  return SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

namespace {

// Whether a local address of /proc/net/tcp[6] ("0100007F:22E8") takes 127.0.0.1:`port`.
bool TakesLoopbackPort(std::string_view local, int port) {
  // The part after the colon is the port in hexadecimal, so "0100007F:22E8" gives 8936. Text that
  // stoul cannot read makes the row no match instead of ending the search with an exception.
  const std::size_t colon = local.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long value = 0;
  try {
    value = std::stoul(std::string(local.substr(colon + 1)), nullptr, 16);
  } catch (const std::exception&) {
    return false;
  }
  if (value != static_cast<unsigned long>(port)) return false;
  const std::string_view host = local.substr(0, colon);
  return host == "0100007F" || host.find_first_not_of('0') == std::string_view::npos ||
         host == "0000000000000000FFFF00000100007F";
}

}  // namespace

std::string OwnServerProgram() {
  return {};
}

std::optional<UserId> LoopbackListenerOwner(int port, const std::string& procNet,
                                            const std::string& /*program*/) {
  // An IPv6 socket can take IPv4 connections too, so both tables are searched. A table that cannot
  // be opened yields no lines and counts as having no listener.
  for (const char* table : {"/tcp", "/tcp6"}) {
    std::ifstream file(procNet + table);
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid ...
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      long uid = -1;
      // Fields are split at blanks, and the pairs joined by a colon count as one each, which makes
      // the uid the eighth. A row too short to have one is skipped.
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
        continue;
      }
      // State 0A is a listening socket; connections already accepted on the same local port have
      // other states and must not decide the owner.
      if (state == "0A" && TakesLoopbackPort(local, port)) return static_cast<UserId>(uid);
    }
  }
  return std::nullopt;
}

void HoldSharedLock(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from hanging when
  // the path is a FIFO without a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  int result;
  // flock waits while another process holds an exclusive lock, and a signal can interrupt that
  // wait, so EINTR means trying again.
  do {
    result = flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // close may change errno, so the reason is saved first.
    const int error = errno;
    close(fd);
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
  }
  // Kept open, and so locked, until the process ends.
}

std::string PrivateFolderProblem(const std::string& path, UserId user) {
  struct stat info {};
  if (path.empty() || path.front() != '/') return "'" + path + "' is not an absolute path";
  // lstat looks at the path itself; stat would follow a link and the next test could never see
  // one.
  if (lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
  if (info.st_uid != user) {
    return path + " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
           std::to_string(user);
  }
  // The mask covers the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0 and
  // passes.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return path + " may be entered by other users (mode " + mode + ")";
  }
  return {};
}

std::string PrivateRuntimeFolder(const char* xdgRuntimeDir, const char* tmpDir, UserId user) {
  const std::string id = std::to_string(user);
  const std::string temporary =
      std::string(tmpDir != nullptr && tmpDir[0] != '\0' ? tmpDir : "/tmp") + "/toolcatalog-" + id;
  // The order of this list is the order of preference. An unset variable becomes an empty entry
  // and is skipped, and a relative path fails PrivateFolderProblem.
  for (const std::string& folder :
       {std::string(xdgRuntimeDir != nullptr ? xdgRuntimeDir : ""), "/run/user/" + id, temporary}) {
    if (!folder.empty() && PrivateFolderProblem(folder, user).empty()) return folder;
  }
  return {};
}

std::string FindOwnSocket(std::string_view root, const char* given, UserId user) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!root.starts_with(kLoopback) || !IsSiteRoot(root)) return {};
  const std::optional<int> port =
      ParsePort(root.substr(kLoopback.size(), root.size() - 1 - kLoopback.size()));
  if (!port || *port == 0) return {};
  std::string socket;
  // A given path that fails the checks below ends in an empty result; the runtime folder is not
  // tried in its place.
  if (given != nullptr && given[0] != '\0') {
    socket = given;
  } else {
    const std::string folder =
        PrivateRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), user);
    if (folder.empty()) return {};
    socket = PrivateSocketPath(folder, *port);
  }
  const std::size_t slash = socket.rfind('/');
  // A bare file name has no folder to check, and a socket directly under "/" would leave an empty
  // folder name.
  if (slash == std::string::npos || slash == 0) return {};
  if (!PrivateFolderProblem(socket.substr(0, slash), user).empty()) return {};
  struct stat info {};
  if (lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != user)
    return {};
  return socket;
}

}  // namespace toolcatalog
