/*
 * Builds one request's log line and writes lines to a descriptor until a byte total is reached.
 * Line and LibraryLine each take the mutex and end in WriteLocked, which cuts, ends and counts the
 * line; LibraryLine first holds messages to a per-second quota. Once the total would be passed,
 * full_ stays set and later lines are dropped.
 */
#include "server/site_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/ascii.h"

namespace toolcatalog {

namespace {

constexpr std::string_view kCut = " [line cut]";

void WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to complain to: the line is lost
    // write may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// `escaped` (Printable's output, where every backslash begins a four-byte escape) cut to at most
// `limit` bytes between two escapes, "..." saying so.
std::string CutEscaped(std::string escaped, std::size_t limit) {
  if (escaped.size() <= limit) return escaped;
  std::size_t cut = limit;
  const std::size_t escape = escaped.rfind('\\', cut - 1);
  // With a limit of 16, an escape starting at 14 would end at 18, so the cut moves back to 14; one
  // starting at 12 ends at 16 and stays whole. The dots come on top of the limit.
  if (escape != std::string::npos && escape + 4 > cut) cut = escape;
  escaped.resize(cut);
  return escaped + "...";
}

}  // namespace

std::string RequestLogLine(std::string_view method, std::string_view target, unsigned status,
                           std::size_t targetBytes) {
  return CutEscaped(Printable(method), 16) + " " + CutEscaped(Printable(target), targetBytes) +
         " " + std::to_string(status);
}

BoundedLog::BoundedLog(int fd, Limits limits) : fd_(fd), limits_(limits) {
  struct stat info {};
  if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    written_ = static_cast<std::uint64_t>(info.st_size);
  }
}

void BoundedLog::WriteLocked(std::string_view line) noexcept {
  if (full_) return;
  char text[8192];
  // Leaves space in the buffer for the cut mark and the newline, however large lineBytes is.
  const std::size_t room = std::min(limits_.lineBytes, sizeof text - kCut.size() - 1);
  std::size_t length = std::min(line.size(), room);
  line.copy(text, length);
  if (line.size() > room) {
    kCut.copy(text + length, kCut.size());
    length += kCut.size();
  }
  text[length++] = '\n';
  // The line that would pass the total is dropped whole; the notice itself is not counted.
  if (written_ + length > limits_.totalBytes) {
    full_ = true;
    char notice[160];
    const int n = std::snprintf(notice, sizeof notice,
                                "toolcatalog-site: the log has reached its limit of %llu bytes; "
                                "nothing more is written to it until the server restarts\n",
                                static_cast<unsigned long long>(limits_.totalBytes));
    if (n > 0) WriteAll(fd_, std::string_view(notice, static_cast<std::size_t>(n)));
    return;
  }
  written_ += length;
  WriteAll(fd_, std::string_view(text, length));
}

void BoundedLog::Line(std::string_view line) noexcept {
  const std::lock_guard lock(mutex_);
  WriteLocked(line);
}

void BoundedLog::LibraryLine(std::string_view line) noexcept {
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (now - second_ >= std::chrono::seconds(1)) {
    second_ = now;
    librarySecondLines_ = 0;
    if (libraryLeftOut_ > 0) {
      char notice[120];
      const int n =
          std::snprintf(notice, sizeof notice,
                        "toolcatalog-site: %llu more messages of the HTTP library left out",
                        static_cast<unsigned long long>(libraryLeftOut_));
      libraryLeftOut_ = 0;
      // WriteLocked, as the mutex is already held; the notice does not use up the new second's
      // quota.
      if (n > 0) WriteLocked(std::string_view(notice, static_cast<std::size_t>(n)));
    }
  }
  // At 20 a second, 50 messages give 20 lines and 30 counted, reported when a message opens a
  // later window.
  if (librarySecondLines_ >= limits_.libraryLinesPerSecond) {
    ++libraryLeftOut_;
    return;
  }
  ++librarySecondLines_;
  WriteLocked(line);
}

}  // namespace toolcatalog
