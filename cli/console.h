// What the command line asks of the system beyond the standard library: its output's road, and
// Ctrl-C.
#pragma once

#include <memory>

namespace toolcatalog {

// Readies standard output for rows: into a pipe they go out a megabyte at a time, so a pipe that
// holds as much is asked for (Linux); rows are bytes, so no line ending is translated (Windows).
// Where that cannot be had, nothing changes.
void PrepareStandardOutput();

// While it lives, the first Ctrl-C calls `handler` (from the system's own signal or console
// handler) instead of ending the program; the one after it ends the program as usual.
// Ends the program as Ctrl-C ends any other, once what was written is flushed: by SIGINT with its
// default action on POSIX, so a shell sees a program killed by it (status 130) and a loop around
// it stops; on Windows with the status of a console program ended by Ctrl-C.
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
