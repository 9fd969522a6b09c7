#include "server/private_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/server_owner.h"

namespace toolcatalog {

Listener ListenOnPrivateSocket(const std::string& folder, int port) {
  const std::string path = PrivateSocketPath(folder, port);
  const std::string where = "cannot listen on " + path;
  if (const std::string problem = PrivateFolderProblem(folder, geteuid()); !problem.empty()) {
    throw std::runtime_error(where + ": " + problem);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error(where + ": the path is too long for a socket");
  }
  path.copy(address.sun_path, path.size());
  const auto fail = [&](int error) {
    throw std::runtime_error(where + ": " + std::strerror(error));
  };
  // This port's server is this one (it holds the port), so a socket left under its name is a
  // stopped server's.
  struct stat old {};
  if (lstat(path.c_str(), &old) == 0) {
    if (!S_ISSOCK(old.st_mode)) throw std::runtime_error(where + ": something else is there");
    if (unlink(path.c_str()) != 0) fail(errno);
  }
  Listener listener;
  listener.socket = UniqueSocket(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = listener.socket.Get();
  if (fd < 0) fail(errno);
  // Made 0600 from the start: the folder keeps others out already, the mode says so twice.
  const mode_t mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  umask(mask);
  if (bound != 0) fail(bindError);
  if (listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    static_cast<void>(unlink(path.c_str()));  // tidying up after a failure that is told
    fail(error);
  }
  listener.port = port;
  return listener;
}

void RemovePrivateSocket(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
}

}  // namespace toolcatalog
