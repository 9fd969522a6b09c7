// toolcatalog-site (or any program) run as a child process, for tests and benchmarks.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace toolcatalog::testing {

// Serves `dir` with toolcatalog-site on an ephemeral loopback port until destroyed.
class SiteProcess {
 public:
  SiteProcess(const std::string& serverPath, const std::string& dir);
  ~SiteProcess();
  SiteProcess(const SiteProcess&) = delete;
  SiteProcess& operator=(const SiteProcess&) = delete;

  // "http://127.0.0.1:PORT/", empty when the server did not start.
  const std::string& Root() const { return root_; }

 private:
  pid_t pid_ = -1;
  std::string root_;
};

struct RunResult {
  int status = -1;     // exit status, or -1 when the program did not exit normally
  long maxRssKiB = 0;  // the child's peak resident memory
};

// Runs argv[0] with its arguments, standard output to /dev/null, and waits for it.
RunResult RunQuietly(const std::vector<std::string>& argv);

struct CapturedRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// Runs argv[0] with its arguments and collects what it writes.
CapturedRun RunCaptured(const std::vector<std::string>& argv);

}  // namespace toolcatalog::testing
