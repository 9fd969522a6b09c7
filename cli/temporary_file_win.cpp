// The temporary files of search_output.h on Windows: in the user's temporary folder (GetTempPath:
// %TMP%, else %TEMP%, else the user's profile), removed by the system when closed, however the
// program ends, and kept in memory where there is room (a temporary file's pages are not written
// out while they need not be).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "base/windows/windows_text.h"
#include "cli/search_output.h"

namespace toolcatalog {

TemporaryFile::TemporaryFile() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    throw std::runtime_error("cannot find the temporary folder: " +
                             SystemErrorText(GetLastError()));
  }
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"tcl", 0, name) == 0) {
    throw std::runtime_error("cannot make a temporary file: " + SystemErrorText(GetLastError()));
  }
  // GetTempFileName made the file; this opens it again, to be deleted on close, and shares it
  // with nobody.
  const HANDLE file =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(name);
    throw std::runtime_error("cannot make a temporary file: " + SystemErrorText(error));
  }
  fd_.Reset(_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY));
  if (!fd_.Valid()) {
    CloseHandle(file);
    throw std::runtime_error("cannot make a temporary file: no descriptor is free");
  }
}

void TemporaryFile::ReadBack(const std::function<void(std::string_view)>& sink) const {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd_.Get()));
  std::string piece(std::size_t{1} << 20, '\0');
  // Read from the start at the offsets given; the file's own position moves on as it reads, and
  // so ends at the end, where the writing left it.
  for (ULONGLONG offset = 0;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &n, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) return;
      throw std::runtime_error("cannot read a temporary file: " + SystemErrorText(error));
    }
    if (n == 0) return;
    sink(std::string_view(piece.data(), n));
    offset += n;
  }
}

}  // namespace toolcatalog
