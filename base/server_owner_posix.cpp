// The own-server check on Linux: the kernel's socket tables under /proc/net, and each process's
// descriptors and program under /proc/PID.
#include "base/server_owner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace toolcatalog {

namespace {

// Whether a local address of /proc/net/tcp[6] ("0100007F:22E8") takes 127.0.0.1:`port`.
bool TakesLoopbackPort(std::string_view local, int port) {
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

// A program's path as the kernel names it, without the mark of a file replaced since it started.
std::string WithoutDeleted(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// Whether process folder `process` is `user`'s, runs `executable` and holds socket `target`.
bool ServesWith(const fs::path& process, UserId user, const std::string& executable,
                const std::string& target) {
  struct stat info {};
  if (stat(process.c_str(), &info) != 0 || info.st_uid != user) return false;
  std::error_code error;
  const fs::path program = fs::read_symlink(process / "exe", error);
  if (error || WithoutDeleted(program.string()) != WithoutDeleted(executable)) return false;
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code linkError;
    if (fs::read_symlink(fd->path(), linkError).string() == target && !linkError) return true;
  }
  return false;
}

}  // namespace

std::optional<LoopbackListener> FindLoopbackListener(int port, const std::string& procNet) {
  for (const char* table : {"/tcp", "/tcp6"}) {
    std::ifstream file(procNet + table);
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      long uid = -1;
      long timeout = 0;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode)) {
        continue;
      }
      if (state == "0A" && TakesLoopbackPort(local, port)) {
        return LoopbackListener{static_cast<UserId>(uid), inode};
      }
    }
  }
  return std::nullopt;
}

PortOwner CheckPortOwner(int port, UserId user, const std::string& executable,
                         std::optional<long> pid, const std::string& proc) {
  const std::optional<LoopbackListener> listener = FindLoopbackListener(port, proc + "/net");
  if (!listener) return {};
  PortOwner owner{PortVerdict::kOtherUser, listener->user, 0};
  if (listener->user != user) return owner;
  owner.verdict = PortVerdict::kOtherProgram;
  const std::string target = "socket:[" + std::to_string(listener->inode) + "]";
  if (pid) {
    if (*pid > 0 && ServesWith(fs::path(proc) / std::to_string(*pid), user, executable, target)) {
      owner = {PortVerdict::kOwnServer, user, *pid};
    }
    return owner;
  }
  std::error_code error;
  for (fs::directory_iterator entry(proc, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ServesWith(entry->path(), user, executable, target)) {
      return {PortVerdict::kOwnServer, user, std::stol(name)};
    }
  }
  return owner;
}

std::string PrivateFolderProblem(const std::string& path, UserId user) {
  struct stat info {};
  if (path.empty() || path.front() != '/') return "'" + path + "' is not an absolute path";
  if (lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
  if (info.st_uid != user) {
    return path + " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
           std::to_string(user);
  }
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
  for (const std::string& folder :
       {std::string(xdgRuntimeDir != nullptr ? xdgRuntimeDir : ""), "/run/user/" + id, temporary}) {
    if (!folder.empty() && PrivateFolderProblem(folder, user).empty()) return folder;
  }
  return {};
}

}  // namespace toolcatalog
