// The server process on Windows: stopped through its console's control handler, waiting for a
// lock with LockFileEx, finding itself with GetModuleFileNameW.
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/windows/windows_text.h"
#include "server/site_process.h"

namespace toolcatalog {

namespace {

// Manual-reset events, made before any thread starts and never closed: the control handler
// runs on a thread of the system's own until the process ends.
HANDLE stopAsked = nullptr;
HANDLE stopFinished = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  SetEvent(stopAsked);
  // After a closed console, a logoff or a shutdown, the process ends once this returns: the
  // stop (the replies under way finished, up to 10 s) is waited for, within the few seconds
  // Windows gives.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(stopFinished, 4500);
  }
  return TRUE;
}

}  // namespace

void PrepareStop() {
  stopAsked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stopFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopAsked == nullptr || stopFinished == nullptr ||
      !SetConsoleCtrlHandler(&OnConsoleControl, TRUE)) {
    throw std::runtime_error("cannot set the stop handler: " + SystemErrorText(GetLastError()));
  }
}

void WaitForStop() {
  WaitForSingleObject(stopAsked, INFINITE);
}

void RequestStop() {
  SetEvent(stopAsked);
}

void StopDone() {
  SetEvent(stopFinished);
}

std::function<std::string()> OpenLockWaiter(const std::filesystem::path& file) {
  // Others may read, write, rename or delete it meanwhile, as with flock on POSIX; not inherited.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + file.string() + ": " +
                             SystemErrorText(GetLastError()));
  }
  // The handle stays open once locked, so the lock is held until the process has closed its
  // port (Windows frees a process's locks when it ends).
  return [handle]() -> std::string {
    OVERLAPPED from{};  // byte 0, the whole range
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from)) return {};
    return SystemErrorText(GetLastError());
  };
}

void RaiseDescriptorLimit() {}

std::filesystem::path ProgramFile(const char* argv0) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::filesystem::path(argv0);
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);  // cut short: a longer name
  }
}

}  // namespace toolcatalog
