// The command line's output and Ctrl-C on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/console.h"

namespace toolcatalog {

namespace {

// The status a Ctrl-C ends the program with: 128 + SIGINT, what a POSIX shell shows for one.
constexpr UINT kInterruptStatus = 130;

// The handler of the InterruptWatch that lives, if one does; taken once, by the first Ctrl-C.
std::atomic<void (*)(int)> g_watch{nullptr};

// On a thread of the system's own, for Ctrl-C and Ctrl-Break at the console.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (void (*handler)(int) = g_watch.exchange(nullptr)) {
    handler(SIGINT);
    return TRUE;
  }
  ExitProcess(kInterruptStatus);
}

}  // namespace

// Rows and messages are written as the bytes they are, line feeds included, into a pipe or a
// file as on other systems.
void PrepareStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

long WriteText(int fd, std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return _write(fd, text.data(),
                  static_cast<unsigned>(std::min<std::size_t>(text.size(), 1 << 30)));
  }
  if (text.empty()) return 0;
  // The text is in the ANSI code page (the locale's charset here); whole, so no character is cut.
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 28));
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) {
    errno = EILSEQ;
    return -1;
  }
  std::wstring converted(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, converted.data(), wide);
  // A console takes a limited amount at a time: a few thousand characters a call.
  for (std::size_t done = 0; done < converted.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(converted.size() - done, 8192));
    if (!WriteConsoleW(handle, converted.data() + done, chunk, &written, nullptr) || written == 0) {
      errno = EIO;
      return -1;
    }
    done += written;
  }
  return size;
}

void PrepareInterrupt() {
  // Once: a handler set twice would be called twice.
  static const bool set = SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != 0;
  static_cast<void>(set);
}

// The first Ctrl-C while a watch lives calls its handler; the next ends the program.
struct InterruptWatch::Previous {
  void (*handler)(int) = nullptr;
};

InterruptWatch::InterruptWatch(void (*handler)(int)) : previous_(std::make_unique<Previous>()) {
  previous_->handler = g_watch.exchange(handler);
  PrepareInterrupt();
}

InterruptWatch::~InterruptWatch() {
  g_watch.store(previous_->handler);
}

void EndByInterrupt() {
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(kInterruptStatus);
}

}  // namespace toolcatalog
