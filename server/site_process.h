// The server process's own dealings with its system (site_process_posix.cpp,
// site_process_win.cpp): how it is told to stop, the lock it may wait for, its limits.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace toolcatalog {

// Readies the stop before any thread starts: POSIX blocks SIGINT and SIGTERM in every thread
// (sigwait takes them); Windows installs a console control handler (Ctrl-C, Ctrl-Break, the
// console closed, the session ending).
void PrepareStop();

// Returns once the server is asked to stop (PrepareStop's ways, or RequestStop).
void WaitForStop();

// Asks the main thread to stop the server; callable from any thread.
void RequestStop();

// Called once the server has stopped: Windows ends the process soon after its control handler
// returns for a closed console, so the handler waits for this.
void StopDone();

// Opens `file` for --until-unlocked and returns what waits, on a thread of its own, until this
// process can lock it (flock on POSIX; LockFileEx from byte 0 on Windows, so a holder's lock
// from byte 0 of any length keeps the server up). The waiter returns an empty string once it
// holds the lock, which it keeps until the process ends, else why it cannot wait. Throws
// std::runtime_error when the file cannot be opened.
std::function<std::string()> OpenLockWaiter(const std::filesystem::path& file);

// Raises the soft limit of open descriptors as far as this user may (nothing on Windows, whose
// sockets are handles without such a limit).
void RaiseDescriptorLimit();

// The running program's own file (argv[0] when the system will not say).
std::filesystem::path ProgramFile(const char* argv0);

}  // namespace toolcatalog
