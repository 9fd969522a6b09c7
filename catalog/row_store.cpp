#include "row_store.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "huge_pages.h"

namespace toolcatalog {

namespace {
// Text blocks start small and double, so a short list costs little and a long one few blocks;
// blocks from 2 MiB up are aligned to whole huge pages.
constexpr std::size_t kFirstBlockBytes = std::size_t{16} << 10;
constexpr std::size_t kLastBlockBytes = std::size_t{8} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void RowStore::FreeBlock::operator()(char* block) const {
  std::free(block);
}

void RowStore::Clear() {
  rows_ = std::vector<Row>();
  blocks_ = std::vector<Block>();
  nextBlockBytes_ = 0;
  free_ = nullptr;
  freeBytes_ = 0;
}

std::string_view RowStore::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > freeBytes_) {
    nextBlockBytes_ =
        nextBlockBytes_ == 0 ? kFirstBlockBytes : std::min(nextBlockBytes_ * 2, kLastBlockBytes);
    std::size_t size = std::max(nextBlockBytes_, text.size());
    char* block = nullptr;
    if (size >= kHugePage) {
      size = (size + kHugePage - 1) & ~(kHugePage - 1);
      block = static_cast<char*>(std::aligned_alloc(kHugePage, size));
      if (block != nullptr) AdviseHugePages(block, size);
    } else {
      block = static_cast<char*>(std::malloc(size));
    }
    if (block == nullptr) throw std::bad_alloc();
    blocks_.emplace_back(block);
    free_ = block;
    freeBytes_ = size;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  freeBytes_ -= text.size();
  return kept;
}

std::size_t RowStore::Insert(std::size_t index, std::string_view name) {
  if (index > rows_.size()) index = rows_.size();
  if (rows_.size() == rows_.capacity()) {
    rows_.reserve(std::max<std::size_t>(64, rows_.capacity() * 2));
    AdviseHugePages(rows_.data(), rows_.capacity() * sizeof(Row));
  }
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), Row{Keep(name), {}});
  return index;
}

void RowStore::SetAddress(std::size_t index, std::string_view address) {
  rows_[index].address = Keep(address);
}

}  // namespace toolcatalog
