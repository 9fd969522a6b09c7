// The command line's output and Ctrl-C on a POSIX system.
#include "cli/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace toolcatalog {

void PrepareStandardOutput() {
  // Fails where the output is no pipe or the system allows less: the pipe is left as it is.
  static_cast<void>(fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20));
}

long WriteText(int fd, std::string_view text) {
  return static_cast<long>(::write(fd, text.data(), text.size()));
}

void PrepareInterrupt() {}

struct InterruptWatch::Previous {
  struct sigaction action {};
};

InterruptWatch::InterruptWatch(void (*handler)(int)) : previous_(std::make_unique<Previous>()) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // sigaction fails only for a signal that is not one or cannot be caught, which SIGINT is not.
  static_cast<void>(sigaction(SIGINT, &action, &previous_->action));
}

InterruptWatch::~InterruptWatch() {
  static_cast<void>(sigaction(SIGINT, &previous_->action, nullptr));
}

void EndByInterrupt() {
  // Ending either way: what cannot be written out now is lost with the process.
  static_cast<void>(std::fflush(stdout));
  static_cast<void>(std::fflush(stderr));
  std::signal(SIGINT, SIG_DFL);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  static_cast<void>(sigprocmask(SIG_UNBLOCK, &interrupt, nullptr));  // fails only for a bad `how`
  std::raise(SIGINT);
  std::_Exit(128 + SIGINT);  // only if the signal could not end the program
}

}  // namespace toolcatalog
