// Asks the kernel to back large buffers with huge pages before they are first written.
#pragma once

#include <cstddef>

namespace toolcatalog {

// Big pages are filled one first-touch fault at a time, and faults are costly (on some virtual
// machines about 10 us each, so 170 ms for 64 MiB of 4 KiB pages). For the 2 MiB-aligned part of
// [data, data + bytes), asks for transparent huge pages instead. Buffers smaller than a few huge
// pages, and systems without them, are left alone; the contents are never changed.
void AdviseHugePages(void* data, std::size_t bytes);

// Memory for a buffer that grows. A small block comes from malloc; from a megabyte up it has
// pages of its own, which grow where they are or move without being copied (Linux's mremap), so
// a growing buffer is never held twice, and which are asked to be huge pages.
class GrowingBlock {
 public:
  GrowingBlock() = default;
  ~GrowingBlock() { Release(); }
  GrowingBlock(GrowingBlock&& other) noexcept;
  GrowingBlock& operator=(GrowingBlock&& other) noexcept;

  // Makes the block at least `bytes` long (from a megabyte up, whole huge pages), its contents
  // kept. Throws std::bad_alloc.
  void Grow(std::size_t bytes);
  void Release();
  char* Data() const { return data_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  char* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace toolcatalog
