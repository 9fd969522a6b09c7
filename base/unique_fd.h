// One descriptor of the system's, closed with its scope: moved, never copied, so that a throw
// between its opening and its end closes it as surely as the normal path does.
#pragma once

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace toolcatalog {

// `Kind` says what is held: its Handle type, kNone (holding nothing) and Close.
template <typename Kind>
class UniqueDescriptor {
 public:
  using Handle = typename Kind::Handle;

  UniqueDescriptor() = default;
  explicit UniqueDescriptor(Handle handle) : handle_(handle) {}
  ~UniqueDescriptor() { Reset(); }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : handle_(other.Release()) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Handle Get() const { return handle_; }
  bool Valid() const { return handle_ != Kind::kNone; }
  // Hands the descriptor over: it is no longer closed here.
  Handle Release() {
    const Handle handle = handle_;
    handle_ = Kind::kNone;
    return handle;
  }
  // Closes what is held (the close's own failure is no error a caller could act on: the
  // descriptor is gone either way) and holds `handle` instead.
  void Reset(Handle handle = Kind::kNone) noexcept {
    if (handle_ != Kind::kNone) Kind::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Kind::kNone;
};

// A file descriptor of the C library's (open, mkostemp, eventfd; _open on Windows).
struct FileDescriptor {
  using Handle = int;
  static constexpr int kNone = -1;
  static void Close(int fd) noexcept {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
  }
};

using UniqueFd = UniqueDescriptor<FileDescriptor>;

}  // namespace toolcatalog
