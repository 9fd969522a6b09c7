#include "base/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace toolcatalog {

void AdviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

namespace {
constexpr std::size_t kOwnPages = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

#if defined(__linux__) && defined(MREMAP_MAYMOVE)
// Fresh pages for `bytes` (a whole number of huge pages) that begin on a huge page, so that every
// part of them can be one: a mapping that begins elsewhere gets small pages at its ends, and on
// some machines each small page's first write costs tens of microseconds.
void* MapAligned(std::size_t bytes) {
  void* const mapped =
      mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return MAP_FAILED;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > begin) munmap(mapped, aligned - begin);
  const std::uintptr_t end = begin + bytes + kHugePage;
  if (end > aligned + bytes)
    munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  return reinterpret_cast<void*>(aligned);
}
#endif
}  // namespace

GrowingBlock::GrowingBlock(GrowingBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

GrowingBlock& GrowingBlock::operator=(GrowingBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void GrowingBlock::Grow(std::size_t bytes) {
  void* grown = nullptr;
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
  if (bytes >= kOwnPages) {
    // Whole huge pages: a block that is not one would keep small pages where it ends.
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    if (data_ != nullptr && bytes_ >= kOwnPages) {
      grown = mremap(data_, bytes_, bytes, MREMAP_MAYMOVE);
    } else {
      grown = MapAligned(bytes);
      if (grown != MAP_FAILED && data_ != nullptr) {
        std::memcpy(grown, data_, std::min(bytes_, bytes));
        std::free(data_);
      }
    }
    if (grown == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // The whole mapping: advice on a part of it would split it in two, which mremap cannot grow.
    madvise(grown, bytes, MADV_HUGEPAGE);
#endif
    data_ = static_cast<char*>(grown);
    bytes_ = bytes;
    return;
  }
  if (bytes_ >= kOwnPages) {  // shrinking below a megabyte: back to malloc
    grown = std::malloc(bytes);
    if (grown == nullptr) throw std::bad_alloc();
    std::memcpy(grown, data_, bytes);
    munmap(data_, bytes_);
    data_ = static_cast<char*>(grown);
    bytes_ = bytes;
    return;
  }
#endif
  grown = std::realloc(data_, bytes);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  bytes_ = bytes;
}

void GrowingBlock::Release() {
  if (data_ == nullptr) return;
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
  if (bytes_ >= kOwnPages) {
    munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
    return;
  }
#endif
  std::free(data_);
  data_ = nullptr;
  bytes_ = 0;
}

}  // namespace toolcatalog
