// The server's log: one line a request and the HTTP library's messages, written so that no client
// can make it grow without bound. Whoever can reach the port can choose what goes into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace toolcatalog {

// A request's line in the log: its method, target and status, the method and target escaped
// (Printable) and then cut, the target to at most `targetBytes` of its escaped form (never inside
// an escape), so that the status always shows whatever bytes the target holds.
std::string RequestLogLine(std::string_view method, std::string_view target, unsigned status,
                           std::size_t targetBytes = 1024);

class BoundedLog {
 public:
  struct Limits {
    std::size_t lineBytes = 2048;  // a longer line is cut, and says so
    std::uint64_t totalBytes =
        8u * 1024 * 1024;                 // then one line says so and nothing more is written
    unsigned libraryLinesPerSecond = 20;  // the library's messages beyond this are counted
  };
  // Writes to `fd`, which it does not own. When `fd` is a regular file, what it already holds
  // counts towards the total (the launcher appends one run's log to the last one's).
  BoundedLog(int fd, Limits limits);
  BoundedLog(const BoundedLog&) = delete;
  BoundedLog& operator=(const BoundedLog&) = delete;

  // Writes `line` (already made printable) and a newline. Safe from any thread; never throws.
  void Line(std::string_view line) noexcept;
  // The same for a message of the HTTP library: an error repeated for every connection (a full
  // descriptor table) is written a few times a second, and how many were left out once after.
  void LibraryLine(std::string_view line) noexcept;

 private:
  void WriteLocked(std::string_view line) noexcept;

  std::mutex mutex_;
  const int fd_;
  const Limits limits_;
  std::uint64_t written_ = 0;
  bool full_ = false;
  std::chrono::steady_clock::time_point second_{};
  unsigned librarySecondLines_ = 0;
  std::uint64_t libraryLeftOut_ = 0;
};

}  // namespace toolcatalog
