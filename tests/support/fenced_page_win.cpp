// The fenced page of each_vector_path.h from VirtualAlloc: a readable page between two of
// PAGE_NOACCESS.
#include <windows.h>

#include <stdexcept>

#include "tests/support/each_vector_path.h"

namespace toolcatalog::testing {

namespace {
std::size_t PageSize() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwPageSize;
}
}  // namespace

FencedPage::FencedPage() : page_(PageSize()) {
  void* map = VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  if (map == nullptr) throw std::runtime_error("VirtualAlloc failed");
  base_ = static_cast<char*>(map);
  DWORD before = 0;
  if (!VirtualProtect(base_ + page_, page_, PAGE_READWRITE, &before)) {
    VirtualFree(base_, 0, MEM_RELEASE);
    throw std::runtime_error("VirtualProtect failed");
  }
}

FencedPage::~FencedPage() {
  VirtualFree(base_, 0, MEM_RELEASE);
}

}  // namespace toolcatalog::testing
