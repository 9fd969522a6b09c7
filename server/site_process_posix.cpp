#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "server/site_process.h"

namespace toolcatalog {

namespace {

sigset_t StopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  return stopSignals;
}

}  // namespace

// SIGINT and SIGTERM are taken by sigwait, so the server stops between requests. The mask is set
// before any thread starts, so every thread inherits it.
void PrepareStop() {
  const sigset_t stopSignals = StopSignals();
  // Fails only for a bad `how`.
  static_cast<void>(pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr));
}

void WaitForStop() {
  const sigset_t stopSignals = StopSignals();
  int signal = 0;
  // sigwait fails only for a set holding a signal that is not one; the stop signals are.
  static_cast<void>(sigwait(&stopSignals, &signal));
}

void RequestStop() {
  static_cast<void>(kill(getpid(), SIGTERM));  // to itself, with a signal that exists: cannot fail
}

void StopDone() {}

std::function<std::string()> OpenLockWaiter(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  }
  // The descriptor stays open once locked, so the lock is held until the process has closed its
  // port: a launcher that waits for the lock finds the port free, not a server about to go.
  return [fd]() -> std::string {
    int result;
    do {
      result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? std::string() : std::strerror(errno);
  };
}

// Each connection holds a descriptor: the soft limit (often 1,024) is raised as far as the
// system lets this user, so the connection limit is the machine's rather than the shell's.
void RaiseDescriptorLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);  // on failure the old limit stays: fewer connections
  }
}

std::filesystem::path ProgramFile(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(argv0) : exe;
}

}  // namespace toolcatalog
