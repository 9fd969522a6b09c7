// A growing text that never holds two copies of itself.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/huge_pages.h"

namespace toolcatalog {

// Bytes appended at the end, in a GrowingBlock: a text of any size is held once while it grows,
// and a large one lies in huge pages (a 20 MB link name costs ten page faults, not five
// thousand).
class TextBuffer {
 public:
  void Append(std::string_view text);
  // Empties the text, and gives back the memory of a large one.
  void Clear();
  // Gives up the memory, text and all, to keep it elsewhere; the buffer is then empty.
  GrowingBlock TakeBlock();
  std::string_view View() const { return {block_.Data(), size_}; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

 private:
  GrowingBlock block_;
  std::size_t size_ = 0;
};

}  // namespace toolcatalog
