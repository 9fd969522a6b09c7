// The fenced page of each_vector_path.h from mmap: a readable page between two of PROT_NONE.
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/each_vector_path.h"

namespace toolcatalog::testing {

FencedPage::FencedPage() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
  void* map = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
  base_ = static_cast<char*>(map);
  if (mprotect(base_, page_, PROT_NONE) != 0 ||
      mprotect(base_ + 2 * page_, page_, PROT_NONE) != 0) {
    munmap(base_, 3 * page_);
    throw std::runtime_error("mprotect failed");
  }
}

FencedPage::~FencedPage() {
  munmap(base_, 3 * page_);
}

}  // namespace toolcatalog::testing
