#include "row_store.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "huge_pages.h"

namespace toolcatalog {

namespace {
// Blocks are whole huge pages, so a big list's text costs few first-touch faults.
constexpr std::size_t kBlockAlign = std::size_t{2} << 20;
constexpr std::size_t kBlockBytes = 4 * kBlockAlign;  // text blocks
}  // namespace

void RowStore::FreeBlock::operator()(char* block) const { std::free(block); }

RowStore::Block RowStore::NewBlock(std::size_t bytes) {
  const std::size_t size = (bytes + kBlockAlign - 1) & ~(kBlockAlign - 1);
  char* block = static_cast<char*>(std::aligned_alloc(kBlockAlign, size));
  if (block == nullptr) throw std::bad_alloc();
  AdviseHugePages(block, size);
  return Block(block);
}

void RowStore::Clear() {
  size_ = 0;
  rowBlocks_ = std::vector<Block>();
  textBlocks_ = std::vector<Block>();
  free_ = nullptr;
  freeBytes_ = 0;
}

std::string_view RowStore::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > freeBytes_) {
    const std::size_t size = std::max(kBlockBytes, text.size());
    textBlocks_.push_back(NewBlock(size));
    free_ = textBlocks_.back().get();
    freeBytes_ = size;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  freeBytes_ -= text.size();
  return kept;
}

std::size_t RowStore::Insert(std::size_t index, std::string_view name) {
  if (index > size_) index = size_;
  if (size_ == rowBlocks_.size() * kRowsPerBlock) {
    rowBlocks_.push_back(NewBlock(kRowsPerBlock * sizeof(Row)));
  }
  ++size_;
  // The scanner always appends; an insert before the end moves the later rows up by one.
  for (std::size_t i = size_ - 1; i > index; --i) At(i) = At(i - 1);
  At(index) = Row{Keep(name), {}};
  return index;
}

void RowStore::SetAddress(std::size_t index, std::string_view address) {
  At(index).address = Keep(address);
}

}  // namespace toolcatalog
