// What the command line asks of the system beyond the standard library: its output's road, and
// Ctrl-C.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace toolcatalog {

// Readies standard output for rows: into a pipe they go out a megabyte at a time, so a pipe that
// holds as much is asked for (Linux); rows are bytes, so no line ending is translated (Windows).
// Where that cannot be had, nothing changes.
void PrepareStandardOutput();

// Writes text in the locale's charset to `fd`, as write() does (what was written, or -1 with
// errno). To a console on Windows it goes as UTF-16 (WriteConsoleW), so it shows as written
// whatever code page the console itself has (its OEM one, not the ANSI one the text is in);
// anywhere else, and on POSIX, as its bytes.
long WriteText(int fd, std::string_view text);

// From now on, a Ctrl-C outside an InterruptWatch ends the program as EndByInterrupt does,
// without flushing: POSIX's default for SIGINT; on Windows through the console's control
// handler (SetConsoleCtrlHandler) with the same status.
void PrepareInterrupt();

// While it lives, the first Ctrl-C calls `handler` (from the system's own signal or console
// handler) instead of ending the program; the one after it ends the program as usual.
// Ends the program as Ctrl-C ends any other, once what was written is flushed: by SIGINT with its
// default action on POSIX, so a shell sees a program killed by it (status 130) and a loop around
// it stops; on Windows with status 130 too, so a script reads the same status on both.
[[noreturn]] void EndByInterrupt();

class InterruptWatch {
 public:
  explicit InterruptWatch(void (*handler)(int));
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;  // the handling there was before
};

}  // namespace toolcatalog
