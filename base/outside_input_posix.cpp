// The files and standard descriptors of outside_input.h on a POSIX system.
#include "base/outside_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace toolcatalog {

namespace {

FileError SystemError(const std::string& path, std::string_view what, int error) {
  return FileError("cannot read " + std::string(what) + " " + path + ": " + std::strerror(error),
                   error == ENOENT || error == ENOTDIR);
}

std::string KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string ReadBoundedFile(const std::string& path, std::size_t limit, std::string_view what) {
  // O_NONBLOCK: opening a FIFO with no writer, or a device, returns at once.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) throw SystemError(path, what, errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw SystemError(path, what, errno);
  if (!S_ISREG(status.st_mode)) {
    throw FileError(std::string(what) + " " + path + " is " + KindOfFile(status.st_mode) +
                        ", not a regular file",
                    false);
  }
  const auto tooLarge = [&] {
    return FileError(
        std::string(what) + " " + path + " is larger than " + std::to_string(limit) + " bytes",
        false);
  };
  if (static_cast<std::uint64_t>(status.st_size) > limit) throw tooLarge();
  // The size may change while the file is read: the bound holds whatever it says.
  std::string bytes(limit + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(file.Get(), bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SystemError(path, what, errno);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > limit) throw tooLarge();
  bytes.resize(have);
  return bytes;
}

unsigned OpenStandardDescriptors() {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1U << fd;
    // The lowest free number is this one, as every lower one is open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      // Should dup2 fail, the number stays free, as it would without this step: nothing better is
      // left to do this early. The spare is /dev/null, whose closing cannot lose anything.
      static_cast<void>(::dup2(opened, fd));
      static_cast<void>(::close(opened));
    }
  }
  return closed;
}

}  // namespace toolcatalog
