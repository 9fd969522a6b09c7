// Child processes for tests and benchmarks: a catalogue site served by toolcatalog-site, and any
// program run with its output drained, captured or piped.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace toolcatalog::testing {

// Serves `dir` with toolcatalog-site on an ephemeral loopback port until destroyed.
class ServedSite {
 public:
  ServedSite(const std::string& serverPath, const std::string& dir);
  ~ServedSite();
  ServedSite(const ServedSite&) = delete;
  ServedSite& operator=(const ServedSite&) = delete;

  // "http://127.0.0.1:PORT/", empty when the server did not start.
  const std::string& Root() const { return root_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string root_;
};

struct RunResult {
  int status = -1;           // exit status, or -1 when the program did not exit normally
  long maxRssKiB = 0;        // the child's peak resident memory
  std::size_t outBytes = 0;  // what it wrote to standard output
  double seconds = 0;        // from the start to the end of its output and its exit
  double cpuSeconds = 0;     // processor time (user + system) of it and the children it waited for
};

// Runs argv[0] with its arguments and drains its standard output through a pipe, as a shell
// pipeline's next program would (a program writing to /dev/null may skip work: GNU grep stops at
// its first match there).
RunResult RunDrained(const std::vector<std::string>& argv);

struct CapturedRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// Runs argv[0] with its arguments, and "NAME=VALUE" entries of `environment` added to its
// environment, and collects what it writes.
CapturedRun RunCaptured(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {});

// A program running with its standard output on a pipe the test reads while it runs.
class PipedProcess {
 public:
  explicit PipedProcess(const std::vector<std::string>& argv);
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // The next line it writes (without its LF), or nothing when it ends first or `seconds` pass.
  std::optional<std::string> ReadLine(double seconds);
  // Reads to the end and waits; the exit status, minus the signal that ended it, or -1.
  int Wait(std::string* rest = nullptr);
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace toolcatalog::testing
