#include "base/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace toolcatalog {

namespace {
// Up to this size a buffer is kept for the next text; a larger one is given back.
constexpr std::size_t kKept = std::size_t{64} << 10;
}  // namespace

void TextBuffer::Append(std::string_view text) {
  if (text.empty()) return;
  if (size_ + text.size() > block_.Bytes()) {
    block_.Grow(std::max({size_ + text.size(), 2 * block_.Bytes(), std::size_t{256}}));
  }
  std::memcpy(block_.Data() + size_, text.data(), text.size());
  size_ += text.size();
}

void TextBuffer::Clear() {
  size_ = 0;
  if (block_.Bytes() > kKept) block_.Release();
}

GrowingBlock TextBuffer::TakeBlock() {
  size_ = 0;
  return std::move(block_);
}

}  // namespace toolcatalog
