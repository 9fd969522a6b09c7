#include "text_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "huge_pages.h"

namespace toolcatalog {

namespace {
// Up to this size a buffer is kept for the next text; a larger one is given back.
constexpr std::size_t kKept = std::size_t{64} << 10;
}  // namespace

void TextBuffer::Free::operator()(char* block) const {
  std::free(block);
}

void TextBuffer::Append(std::string_view text) {
  if (text.empty()) return;
  if (size_ + text.size() > capacity_) {
    const std::size_t capacity = std::max({size_ + text.size(), 2 * capacity_, std::size_t{256}});
    char* grown = static_cast<char*>(std::realloc(data_.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_.release();
    data_.reset(grown);
    capacity_ = capacity;
    AdviseHugePages(grown, capacity);
  }
  std::memcpy(data_.get() + size_, text.data(), text.size());
  size_ += text.size();
}

void TextBuffer::Clear() {
  size_ = 0;
  if (capacity_ > kKept) {
    data_.reset();
    capacity_ = 0;
  }
}

}  // namespace toolcatalog
