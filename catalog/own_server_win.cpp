// The parts of own_server.h that ask Windows: who listens on a port (the system's TCP tables, and
// the account of the listening process's token) and the shared lock on the launcher's file.
// `procNet` names Linux's tables and has no meaning here.
#include "catalog/own_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the two above first.
#include <iphlpapi.h>
#include <sddl.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "base/windows/windows_text.h"

namespace toolcatalog {

namespace {

// What LoopbackListenerOwner says of a listener whose process cannot be asked (another user's,
// or the system's): no account's identifier looks like this, so it is never this user's.
constexpr char kUnknownOwner[] = "(unknown)";

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The account of a process's token, or nothing when it cannot be read.
std::optional<UserId> AccountOfToken(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  const Handle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  char* text = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid,
                              &text)) {
    return std::nullopt;
  }
  UserId user = text;
  LocalFree(text);
  return user;
}

// The full path of the executable a process runs, or empty when it cannot be read.
std::wstring ProgramOfProcess(HANDLE process) {
  std::wstring name(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
    DWORD length = static_cast<DWORD>(name.size());
    if (QueryFullProcessImageNameW(process, 0, name.data(), &length)) {
      name.resize(length);
      return name;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    name.resize(name.size() * 2);
  }
  return {};
}

// Paths as Windows compares them: a file system that ignores case, so ordinal, in any case.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The account of the process `pid` when it runs `program` (any program when that is empty).
UserId ProcessUser(DWORD pid, const std::wstring& program) {
  // Pid 0, the system's idle process (what Wine's table gives every listener), cannot be opened.
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return kUnknownOwner;
  const Handle owned(process);
  // The same handle for both questions, so a pid reused in between cannot answer one of them.
  if (!program.empty() && !SamePath(ProgramOfProcess(process), program)) return kUnknownOwner;
  return AccountOfToken(process).value_or(kUnknownOwner);
}

// The listening sockets' table of one address family, with their processes.
template <typename Table>
std::vector<unsigned char> ListenerTable(ULONG family) {
  std::vector<unsigned char> buffer(sizeof(Table));
  // The table may grow between the two calls: ask again with the size it gives.
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD result =
        GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(size);
  }
  return {};
}

}  // namespace

UserId CurrentUser() {
  std::optional<UserId> user = AccountOfToken(GetCurrentProcess());
  if (!user) {
    throw std::runtime_error("cannot read this program's user account: " +
                             SystemErrorText(GetLastError()));
  }
  return *user;
}

UserId ProcessOwner(unsigned long pid, const std::string& program) {
  std::wstring expected;
  if (!program.empty()) {
    expected = WideFromAnsi(program);
    // A program that cannot be named is one no process runs.
    if (expected.empty()) expected = L"?";
  }
  return ProcessUser(pid, expected);
}

std::string OwnServerProgram() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(name.size() * 2);  // cut short: a longer name
  }
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return AnsiFromWide(name.substr(0, slash + 1) + L"toolcatalog-site.exe");
}

std::optional<UserId> LoopbackListenerOwner(int port, const std::string& /*procNet*/,
                                            const std::string& program) {
  const auto portOf = [](DWORD field) { return ntohs(static_cast<u_short>(field)); };
  if (const auto buffer = ListenerTable<MIB_TCPTABLE_OWNER_PID>(AF_INET); !buffer.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      const u_long address = ntohl(row.dwLocalAddr);
      if (portOf(row.dwLocalPort) == port &&
          (address == INADDR_LOOPBACK || address == INADDR_ANY)) {
        return ProcessOwner(row.dwOwningPid, program);
      }
    }
  }
  if (const auto buffer = ListenerTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6); !buffer.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    static constexpr unsigned char kAny[16] = {};
    static constexpr unsigned char kMappedLoopback[16] = {0, 0, 0,    0,    0,   0, 0, 0,
                                                          0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      if (portOf(row.dwLocalPort) == port &&
          (std::memcmp(row.ucLocalAddr, kAny, 16) == 0 ||
           std::memcmp(row.ucLocalAddr, kMappedLoopback, 16) == 0)) {
        return ProcessOwner(row.dwOwningPid, program);
      }
    }
  }
  return std::nullopt;
}

void HoldSharedLock(const std::string& path) {
  const std::wstring wide = WideFromAnsi(path);
  // The file itself, not what a link there points to; not handed to programs started later.
  const HANDLE file =
      wide.empty() ? INVALID_HANDLE_VALUE
                   : CreateFileW(wide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path + ": " +
                             SystemErrorText(wide.empty() ? ERROR_INVALID_NAME : GetLastError()));
  }
  Handle owned(file);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    throw std::runtime_error("cannot open " + path + ": " + SystemErrorText(GetLastError()));
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    throw std::runtime_error("cannot open " + path + ": it is a link");
  }
  OVERLAPPED whole{};
  // Shared, and waiting for a writer's lock to go, as flock(LOCK_SH) does.
  if (!LockFileEx(file, 0, 0, MAXDWORD, MAXDWORD, &whole)) {
    throw std::runtime_error("cannot lock " + path + ": " + SystemErrorText(GetLastError()));
  }
  // Kept open, and so locked, until the process ends.
  static_cast<void>(owned.release());
}

// The bundled server runs only on Linux so far: there is no private socket to find, and a load of
// the own root falls back on the owner check of its port.
std::string FindOwnSocket(std::string_view /*root*/, const char* /*given*/, UserId /*user*/) {
  return {};
}

// Windows has no pidfd: the caller's look at the port is all there is.
ServerEndWatch::ServerEndWatch(int, UserId, std::function<void()> ended, std::string)
    : ended_(std::move(ended)) {}

ServerEndWatch::~ServerEndWatch() = default;

void ServerEndWatch::Run(int, UserId, const std::string&) {}

}  // namespace toolcatalog
