// The files and standard descriptors of outside_input.h on Windows. Paths are byte text, in the
// ANSI code page as Windows gives them to a narrow program (its arguments, its environment).
#include "base/outside_input.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "base/windows/windows_text.h"

namespace toolcatalog {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

FileError SystemError(const std::string& path, std::string_view what, DWORD error) {
  return FileError("cannot read " + std::string(what) + " " + path + ": " + SystemErrorText(error),
                   error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
}

}  // namespace

std::string ReadBoundedFile(const std::string& path, std::size_t limit, std::string_view what) {
  const std::wstring wide = WideFromAnsi(path);
  if (wide.empty()) throw SystemError(path, what, ERROR_INVALID_NAME);
  // A folder is opened too (backup semantics), to be named as one. Opening never waits: a named
  // pipe without a free instance fails at once, and a pipe or device that opens is refused below
  // before anything is read.
  const HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) throw SystemError(path, what, GetLastError());
  const Handle file(opened);
  const auto notRegular = [&](const char* kind) {
    return FileError(std::string(what) + " " + path + " is " + kind + ", not a regular file",
                     false);
  };
  switch (GetFileType(file.get())) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      throw notRegular("a pipe");
    case FILE_TYPE_CHAR:
      throw notRegular("a character device");
    default:
      throw notRegular("not a regular file");
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) {
    throw SystemError(path, what, GetLastError());
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw notRegular("a folder");
  const auto tooLarge = [&] {
    return FileError(
        std::string(what) + " " + path + " is larger than " + std::to_string(limit) + " bytes",
        false);
  };
  const std::uint64_t size =
      (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size > limit) throw tooLarge();
  // The size may change while the file is read: the bound holds whatever it says.
  std::string bytes(limit + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, std::size_t{1} << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + have, want, &got, nullptr)) {
      throw SystemError(path, what, GetLastError());
    }
    if (got == 0) break;
    have += got;
  }
  if (have > limit) throw tooLarge();
  bytes.resize(have);
  return bytes;
}

unsigned OpenStandardDescriptors() {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    // -2: the runtime has the descriptor but no handle behind it (a program started without
    // standard handles); -1: not open at all.
    const intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    closed |= 1U << fd;
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
  return closed;
}

}  // namespace toolcatalog
