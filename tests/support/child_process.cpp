#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>

namespace toolcatalog::testing {
namespace {

// Closes a descriptor this process is done with: a pipe's end, or a file already read back, whose
// closing loses nothing, whatever close says.
void Close(int fd) {
  static_cast<void>(close(fd));
}

// In a child between fork and exec: a descriptor that cannot be put in place ends it as a failed
// exec does.
void MoveTo(int from, int to) {
  if (dup2(from, to) < 0) _exit(127);
}

// Ends a child and waits for it; one that has already ended is only waited for.
void EndChild(pid_t pid) {
  static_cast<void>(kill(pid, SIGTERM));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ServedSite::ServedSite(const std::string& serverPath, const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    MoveTo(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0) _exit(127);
    MoveTo(null, STDERR_FILENO);  // one log line a request would drown a test's output
    Close(out[0]);
    Close(out[1]);
    execl(serverPath.c_str(), serverPath.c_str(), "--port", "0", "--dir", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  Close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[1024] = "";
  if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr) {
    // "toolcatalog-site: serving DIR at http://127.0.0.1:PORT/"
    const std::string_view text = line;
    const std::size_t at = text.rfind("http://127.0.0.1:");
    const std::size_t end = at == std::string_view::npos ? at : text.find('/', at + 7);
    if (end != std::string_view::npos) root_ = std::string(text.substr(at, end + 1 - at));
  }
  if (stream != nullptr) static_cast<void>(std::fclose(stream));  // read-only: nothing to lose
  if (stream == nullptr) Close(out[0]);
}

ServedSite::~ServedSite() {
  if (pid_ > 0) EndChild(pid_);
}

namespace {

// Starts argv[0] with its standard output (and error, unless -1) on the given descriptors.
pid_t Spawn(const std::vector<std::string>& argv, int out, int err,
            const std::vector<std::string>& environment = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    MoveTo(out, STDOUT_FILENO);
    if (err >= 0) MoveTo(err, STDERR_FILENO);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

RunResult RunDrained(const std::vector<std::string>& argv) {
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  int fds[2];
  if (pipe(fds) != 0) return result;
  const pid_t pid = Spawn(argv, fds[1], -1);
  Close(fds[1]);
  std::vector<char> buffer(std::size_t{1} << 20);
  for (ssize_t n; (n = read(fds[0], buffer.data(), buffer.size())) > 0;) {
    result.outBytes += static_cast<std::size_t>(n);
  }
  Close(fds[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.maxRssKiB = usage.ru_maxrss;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return result;
}

CapturedRun RunCaptured(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment) {
  CapturedRun result;
  char outName[] = "/tmp/toolcatalog_run_out_XXXXXX";
  char errName[] = "/tmp/toolcatalog_run_err_XXXXXX";
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  if (out < 0 || err < 0) {
    for (const int fd : {out, err}) {
      if (fd >= 0) Close(fd);
    }
    if (out >= 0) static_cast<void>(unlink(outName));
    if (err >= 0) static_cast<void>(unlink(errName));
    result.err = "cannot make the files the output is captured in";
    return result;
  }
  const pid_t pid = Spawn(argv, out, err, environment);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  auto slurp = [](int fd) {
    std::string text;
    char buffer[65536];
    if (lseek(fd, 0, SEEK_SET) == 0) {
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    }
    Close(fd);
    return text;
  };
  result.out = slurp(out);
  result.err = slurp(err);
  // Files of this process's own making in /tmp: a name that cannot be removed is left, not lost.
  static_cast<void>(unlink(outName));
  static_cast<void>(unlink(errName));
  return result;
}

PipedProcess::PipedProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = Spawn(argv, fds[1], -1);
  Close(fds[1]);
  fd_ = fds[0];
}

PipedProcess::~PipedProcess() {
  if (pid_ > 0) {
    static_cast<void>(kill(pid_, SIGTERM));  // it may have ended already; Wait says
    Wait();
  }
  if (fd_ >= 0) Close(fd_);
}

std::optional<std::string> PipedProcess::ReadLine(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    const std::size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

int PipedProcess::Wait(std::string* rest) {
  char chunk[4096];
  for (ssize_t n; fd_ >= 0 && (n = read(fd_, chunk, sizeof chunk)) > 0;) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  if (rest != nullptr) *rest = buffer_;
  int status = 0;
  const bool exited = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  if (exited && WIFSIGNALED(status)) return -WTERMSIG(status);
  return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace toolcatalog::testing
