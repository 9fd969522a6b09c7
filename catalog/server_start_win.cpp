// Starting the bundled catalogue's server on Windows: CreateProcessW on the executable beside
// this program, its stdout read through a pipe for where it serves, and the process put in a job
// that the system closes, and so ends, with this process.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/numbers.h"
#include "base/windows/windows_text.h"
#include "catalog/own_server.h"
#include "catalog/server_start.h"
#include "config/site_root.h"

namespace toolcatalog {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + SystemErrorText(GetLastError()));
}

// The line the server prints once it listens: "toolcatalog-site: serving DIR at URL".
std::optional<std::string> ServedRoot(std::string_view line) {
  constexpr std::string_view kStart = "toolcatalog-site: serving ";
  constexpr std::string_view kAt = " at http://127.0.0.1:";
  if (!line.starts_with(kStart)) return std::nullopt;
  const std::size_t at = line.rfind(kAt);
  if (at == std::string_view::npos || !line.ends_with('/')) return std::nullopt;
  const std::string_view port = line.substr(at + kAt.size(), line.size() - 1 - at - kAt.size());
  const std::optional<int> value = ParsePort(port);
  if (!value || *value == 0) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(*value) + "/";
}

}  // namespace

struct StartedServer::Process {
  Handle job;
  Handle process;
};

StartedServer::StartedServer(const std::string& program, std::chrono::milliseconds wait)
    : process_(std::make_unique<Process>()) {
  const std::wstring path = WideFromAnsi(program);
  if (path.empty()) throw std::runtime_error("the catalogue server's path cannot be named");
  // The job ends what is in it when its last handle closes: this process's, however it ends.
  process_->job.reset(CreateJobObjectW(nullptr, nullptr));
  if (!process_->job) throw SystemFailure("cannot make a job for the catalogue server");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(process_->job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    throw SystemFailure("cannot set the catalogue server's job to end with this program");
  }

  // Its stdout and stderr into one pipe, read until it says where it serves; then closed here,
  // and the log lines it writes later go nowhere. Only the pipe's write end is inherited.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
    throw SystemFailure("cannot make a pipe for the catalogue server");
  }
  Handle reader(readEnd);
  Handle writer(writeEnd);
  if (!SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
    throw SystemFailure("cannot keep the catalogue server's pipe to this program");
  }
  Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr));
  if (input.get() == INVALID_HANDLE_VALUE) throw SystemFailure("cannot open NUL");

  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBuffer(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
    throw SystemFailure("cannot start the catalogue server");
  }
  struct ListDeleter {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListDeleter() { DeleteProcThreadAttributeList(list); }
  } deleteList{list};
  HANDLE handed[2] = {writeEnd, input.get()};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed,
                                 nullptr, nullptr)) {
    throw SystemFailure("cannot start the catalogue server");
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = writeEnd;
  startup.StartupInfo.hStdError = writeEnd;
  startup.lpAttributeList = list;
  // The path is quoted whole (a folder may hold spaces; a path holds no quote).
  std::wstring commandLine = L"\"" + path + L"\" --port 0";
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so nothing it does escapes it; without a console (a window
  // of its own would open beside the program's window) and in a process group of its own, so a
  // Ctrl-C at this program's console is this program's to handle, not the server's.
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP |
                          EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &started)) {
    throw SystemFailure("cannot start the catalogue server " + program);
  }
  process_->process.reset(started.hProcess);
  const Handle thread(started.hThread);
  if (!AssignProcessToJobObject(process_->job.get(), started.hProcess)) {
    const std::runtime_error failure =
        SystemFailure("cannot tie the catalogue server to this program");
    TerminateProcess(started.hProcess, 1);
    throw failure;
  }
  if (ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
    throw SystemFailure("cannot start the catalogue server " + program);
  }
  writer.reset();  // the server's own copy is the only one: its end is the pipe's end

  // Read what it writes until the line of where it serves, for at most `wait`.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  std::string text;
  constexpr std::size_t kMaxText = 64 << 10;  // a server saying more than this is not starting
  bool ended = false;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr)) {
      ended = true;  // broken pipe: it has ended, or closed its outputs
    } else if (available > 0) {
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(reader.get(), chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr)) {
        ended = true;
      } else {
        text.append(chunk, got);
      }
    }
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string_view line(text.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (const std::optional<std::string> root = ServedRoot(line)) {
        root_ = *root;
        return;
      }
    }
    if (ended || text.size() > kMaxText) break;
    if (available == 0) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) break;
      // Woken at once when it ends; otherwise the pipe is looked at again soon.
      WaitForSingleObject(process_->process.get(),
                          static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)));
    }
  }
  // Not serving: stopped, and why said.
  TerminateJobObject(process_->job.get(), 1);
  WaitForSingleObject(process_->process.get(), 5000);
  DWORD status = 0;
  GetExitCodeProcess(process_->process.get(), &status);
  std::string last = text.substr(0, text.find_last_not_of("\r\n") + 1);
  last = last.substr(last.find_last_of('\n') + 1);
  if (last.size() > 300) last = last.substr(0, 300) + "...";
  if (!ended) {
    throw std::runtime_error("the catalogue server " + program + " did not start within " +
                             std::to_string(wait.count() / 1000.0).substr(0, 4) + " s");
  }
  throw std::runtime_error(
      "the catalogue server " + program + " did not start: " +
      (last.empty() ? "it ended with status " + std::to_string(status) + " without saying why"
                    : last));
}

StartedServer::~StartedServer() {
  if (!process_ || !process_->job) return;
  // It serves files it read at start and holds nothing to put away: ended at once.
  TerminateJobObject(process_->job.get(), 0);
  WaitForSingleObject(process_->process.get(), 5000);
}

bool StartedServer::Running() const {
  return process_ && process_->process &&
         WaitForSingleObject(process_->process.get(), 0) == WAIT_TIMEOUT;
}

std::unique_ptr<StartedServer> StartOwnServerFor(ChosenRoot& chosen) {
  if (chosen.source != "built in") return nullptr;
  const std::string program = OwnServerProgram();
  if (program.empty()) throw std::runtime_error("cannot tell where this program is");
  // The user's own server on the built-in port (started by hand, say) is browsed as it is.
  if (LoopbackListenerOwner(TOOLCATALOG_SITE_PORT, {}, program) == CurrentUser()) return nullptr;
  // Any free port: the usual one may be another user's, or another program's.
  auto site = std::make_unique<StartedServer>(program, kOwnServerStartWait);
  chosen.root = site->Root();
  return site;
}

}  // namespace toolcatalog
