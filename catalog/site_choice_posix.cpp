// The parts of site_choice.h that ask a POSIX system: where the settings file is, who listens on
// a port (Linux's tables under /proc/net) and the shared lock on the launcher's file.
#include "site_choice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace toolcatalog {

std::string UserSettingsFile() {
  return SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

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

}  // namespace

std::optional<UserId> LoopbackListenerOwner(int port, const std::string& procNet) {
  for (const char* table : {"/tcp", "/tcp6"}) {
    std::ifstream file(procNet + table);
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid ...
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      long uid = -1;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
        continue;
      }
      if (state == "0A" && TakesLoopbackPort(local, port)) return static_cast<UserId>(uid);
    }
  }
  return std::nullopt;
}

void HoldSharedLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  int result;
  do {
    result = flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    close(fd);
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
  }
  // Kept open, and so locked, until the process ends.
}

}  // namespace toolcatalog
