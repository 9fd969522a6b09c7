// The command line's output and Ctrl-C on a POSIX system.
#include "cli/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace toolcatalog {

void PrepareStandardOutput() {
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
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
  sigaction(SIGINT, &action, &previous_->action);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &previous_->action, nullptr);
}

void EndByInterrupt() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::signal(SIGINT, SIG_DFL);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  std::raise(SIGINT);
  std::_Exit(128 + SIGINT);  // only if the signal could not end the program
}

}  // namespace toolcatalog
