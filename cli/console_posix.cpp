// The command line's output and Ctrl-C on a POSIX system.
#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace toolcatalog {

void PrepareStandardOutput() {
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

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

}  // namespace toolcatalog
