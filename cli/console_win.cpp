// The command line's output and Ctrl-C on Windows.
#include "cli/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

namespace toolcatalog {

// Rows and messages are written as the bytes they are, line feeds included, into a pipe or a
// file as on other systems.
void PrepareStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The C runtime turns the console's Ctrl-C into SIGINT (SetConsoleCtrlHandler) and, as
// SA_RESETHAND does, puts the default back before it calls the handler.
struct InterruptWatch::Previous {
  void (*handler)(int) = SIG_DFL;
};

InterruptWatch::InterruptWatch(void (*handler)(int)) : previous_(std::make_unique<Previous>()) {
  previous_->handler = std::signal(SIGINT, handler);
  if (previous_->handler == SIG_ERR) previous_->handler = SIG_DFL;
}

InterruptWatch::~InterruptWatch() {
  std::signal(SIGINT, previous_->handler);
}

void EndByInterrupt() {
  std::fflush(stdout);
  std::fflush(stderr);
  // What Windows gives a console program that Ctrl-C ended.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace toolcatalog
