// A growing text that never holds two copies of itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace toolcatalog {

// Bytes appended at the end. It grows with realloc, which moves a large block by remapping its
// pages instead of copying them, so a text of any size is held once, and asks for huge pages
// once it is large (a 20 MB link name costs ten page faults, not five thousand).
class TextBuffer {
 public:
  void Append(std::string_view text);
  // Empties the text, and gives back the memory of a large one.
  void Clear();
  std::string_view View() const { return {data_.get(), size_}; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

 private:
  struct Free {
    void operator()(char* block) const;
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace toolcatalog
