#include "site_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace toolcatalog::testing {

SiteProcess::SiteProcess(const std::string& serverPath, const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);  // one log line a request would drown a test's output
    close(out[0]);
    close(out[1]);
    execl(serverPath.c_str(), serverPath.c_str(), "--port", "0", "--dir", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[1024] = "";
  if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr) {
    // "toolcatalog-site: serving DIR at http://127.0.0.1:PORT/"
    const std::string_view text = line;
    const std::size_t at = text.rfind("http://127.0.0.1:");
    const std::size_t end = at == std::string_view::npos ? at : text.find('/', at + 7);
    if (end != std::string_view::npos) root_ = std::string(text.substr(at, end + 1 - at));
  }
  if (stream != nullptr) std::fclose(stream);
}

SiteProcess::~SiteProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

namespace {

// Starts argv[0] with its standard output (and error, unless -1) on the given descriptors.
pid_t Spawn(const std::vector<std::string>& argv, int out, int err) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

RunResult RunQuietly(const std::vector<std::string>& argv) {
  RunResult result;
  const int null = open("/dev/null", O_WRONLY);
  const pid_t pid = Spawn(argv, null, -1);
  close(null);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.maxRssKiB = usage.ru_maxrss;
  return result;
}

CapturedRun RunCaptured(const std::vector<std::string>& argv) {
  CapturedRun result;
  char outName[] = "/tmp/toolcatalog_run_out_XXXXXX";
  char errName[] = "/tmp/toolcatalog_run_err_XXXXXX";
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  const pid_t pid = Spawn(argv, out, err);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  auto slurp = [](int fd) {
    std::string text;
    char buffer[65536];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fd);
    return text;
  };
  result.out = slurp(out);
  result.err = slurp(err);
  unlink(outName);
  unlink(errName);
  return result;
}

}  // namespace toolcatalog::testing
