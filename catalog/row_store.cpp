#include "row_store.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "huge_pages.h"

namespace toolcatalog {

namespace {
// Text blocks start small and double, so a short list costs little and a long one few blocks;
// blocks from 2 MiB up are aligned to whole huge pages.
constexpr std::size_t kFirstBlockBytes = std::size_t{16} << 10;
constexpr std::size_t kLastBlockBytes = std::size_t{8} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this length a name read into a TextBuffer is kept in that buffer's own pages.
constexpr std::size_t kTakenBytes = std::size_t{1} << 20;
}  // namespace

static_assert(std::is_trivially_copyable_v<RowStore::Row>,
              "rows are moved with realloc and memmove");

void RowStore::Free::operator()(void* block) const {
  std::free(block);
}

RowStore::RowStore(RowStore&& other) noexcept
    : rows_(std::move(other.rows_)),
      size_(std::exchange(other.size_, 0)),
      blocks_(std::move(other.blocks_)),
      taken_(std::move(other.taken_)),
      nextBlockBytes_(std::exchange(other.nextBlockBytes_, 0)),
      free_(std::exchange(other.free_, nullptr)),
      freeBytes_(std::exchange(other.freeBytes_, 0)) {}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
  if (this != &other) {
    rows_ = std::move(other.rows_);
    size_ = std::exchange(other.size_, 0);
    blocks_ = std::move(other.blocks_);
    taken_ = std::move(other.taken_);
    nextBlockBytes_ = std::exchange(other.nextBlockBytes_, 0);
    free_ = std::exchange(other.free_, nullptr);
    freeBytes_ = std::exchange(other.freeBytes_, 0);
  }
  return *this;
}

void RowStore::Clear() {
  rows_.Release();
  size_ = 0;
  blocks_ = std::vector<Block>();
  taken_ = std::vector<GrowingBlock>();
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
  if (index > size_) index = size_;
  MakeRoom();
  return Place(index, Keep(name));
}

std::size_t RowStore::InsertTaking(std::size_t index, TextBuffer& text, std::size_t length) {
  length = std::min(length, text.Size());
  // A short text is copied like any other name: its block would be mostly empty.
  if (length < kTakenBytes) {
    const std::size_t at = Insert(index, text.View().substr(0, length));
    text.Clear();
    return at;
  }
  if (index > size_) index = size_;
  MakeRoom();
  taken_.reserve(taken_.size() + 1);
  taken_.push_back(text.TakeBlock());
  return Place(index, std::string_view(taken_.back().Data(), length));
}

void RowStore::MakeRoom() {
  if ((size_ + 1) * sizeof(Row) > rows_.Bytes()) {
    rows_.Grow(std::max<std::size_t>(64, 2 * size_) * sizeof(Row));
  }
}

std::size_t RowStore::Place(std::size_t index, std::string_view kept) {
  Row* const rows = Rows();
  std::memmove(rows + index + 1, rows + index, (size_ - index) * sizeof(Row));
  rows[index] = Row{kept, {}};
  ++size_;
  return index;
}

void RowStore::SetAddress(std::size_t index, std::string_view address) {
  Rows()[index].address = Keep(address);
}

}  // namespace toolcatalog
