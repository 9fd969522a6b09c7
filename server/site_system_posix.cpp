/*
 * Reads the site's files and converts its times through POSIX calls. A failed open, read or stat
 * hands its errno to CannotRead, which throws, so the caller gets an exception instead of an empty
 * string or a zero time. No state is kept between calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.Get();
  if (fd < 0) CannotRead(path, errno);
  std::string content;
  struct stat info {};
  // The size is only a hint that saves reallocations: if fstat fails or the file grows meanwhile,
  // the loop below still reads to the end.
  if (fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(info.st_size);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal that arrived before any byte was read is no failure, so the read is repeated.
      if (errno == EINTR) continue;
      CannotRead(path, errno);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::time_t ModifiedTime(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) CannotRead(path, errno);
  return info.st_mtime;
}

void CheckFolder(const std::filesystem::path& dir) {
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) CannotRead(dir, errno);
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(dir.string() + " is not a folder");
}

std::time_t UtcTime(std::tm& broken) {
  return timegm(&broken);
}

std::tm UtcFields(std::time_t time) {
  std::tm broken{};
  if (gmtime_r(&time, &broken) == nullptr) throw std::runtime_error("a time out of range");
  return broken;
}

}  // namespace toolcatalog
