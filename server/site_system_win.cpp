// The site's files through the C runtime's wide-character calls (names in UTF-16, so any name
// the folder holds opens), its clocks through _mkgmtime and gmtime_s.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/unique_fd.h"
#include "server/site_system.h"

namespace toolcatalog {

void CannotRead(const std::filesystem::path& path, int error) {
  throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(error));
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  // Binary: the bytes as they are, no line ends changed; not inherited by any child.
  const UniqueFd file(_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
  const int fd = file.Get();
  if (fd < 0) CannotRead(path, errno);
  std::string content;
  struct _stat64 info {};
  if (_fstat64(fd, &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const int n = _read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      CannotRead(path, errno);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::time_t ModifiedTime(const std::filesystem::path& path) {
  struct _stat64 info {};
  if (_wstat64(path.c_str(), &info) != 0) CannotRead(path, errno);
  return static_cast<std::time_t>(info.st_mtime);
}

void CheckFolder(const std::filesystem::path& dir) {
  struct _stat64 info {};
  if (_wstat64(dir.c_str(), &info) != 0) CannotRead(dir, errno);
  if ((info.st_mode & _S_IFMT) != _S_IFDIR) {
    throw std::runtime_error(dir.string() + " is not a folder");
  }
}

std::time_t UtcTime(std::tm& broken) {
  return _mkgmtime(&broken);
}

std::tm UtcFields(std::time_t time) {
  std::tm broken{};
  if (gmtime_s(&broken, &time) != 0) throw std::runtime_error("a time out of range");
  return broken;
}

}  // namespace toolcatalog
