// The temporary files of search_output.h on a POSIX system.
#include "cli/search_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace toolcatalog {

TemporaryFile::TemporaryFile() {
  const char* variable = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string dir = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
  // O_TMPFILE takes the directory, not a file name; O_EXCL keeps the file from being linked to a
  // name later, and O_CLOEXEC keeps it from programs this one executes.
  fd_.Reset(open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (!fd_.Valid()) {
    // Where the file system has no unnamed files: a named one, unlinked at once.
    std::string name = dir + "/toolcatalog-XXXXXX";
    // Replaces the X's in name itself, so the unlink below gets the real name.
    fd_.Reset(mkostemp(name.data(), O_CLOEXEC));
    if (fd_.Valid()) unlink(name.c_str());
  }
  if (!fd_.Valid()) {
    throw std::runtime_error("cannot make a temporary file in " + dir + ": " +
                             std::strerror(errno));
  }
}

// Reads by offset with pread, so the descriptor's write position stays put. The sink's view holds
// only during the call, as the next read reuses the buffer.
void TemporaryFile::ReadBack(const std::function<void(std::string_view)>& sink) const {
  std::string piece(std::size_t{1} << 20, '\0');
  for (off_t offset = 0;;) {
    const ssize_t n = pread(fd_.Get(), piece.data(), piece.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error(std::string("cannot read a temporary file: ") +
                               std::strerror(errno));
    if (n == 0) return;
    sink(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
}

}  // namespace toolcatalog
