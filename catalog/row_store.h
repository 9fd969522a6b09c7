// Tool rows kept compactly: all their text in large shared blocks, one small record a row.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "huge_pages.h"
#include "text_buffer.h"

namespace toolcatalog {

// A page may list hundreds of thousands of links; two heap strings a row would cost more than
// scanning the page. Text is never freed row by row, only all at once by Clear().
class RowStore {
 public:
  RowStore() = default;
  // A store moved from is empty.
  RowStore(RowStore&& other) noexcept;
  RowStore& operator=(RowStore&& other) noexcept;

  struct Row {
    std::string_view name;
    std::string_view address;
  };

  void Clear();
  std::size_t Size() const { return size_; }
  // Inserts a row at `index` (clamped to the end) with an empty address; returns its index.
  std::size_t Insert(std::size_t index, std::string_view name);
  // Inserts a row whose name is the first `length` bytes of `text`, as Insert does, but keeps
  // text's memory instead of a copy when that saves one: a name of many megabytes is then never
  // held twice. `text` is left empty.
  std::size_t InsertTaking(std::size_t index, TextBuffer& text, std::size_t length);
  void SetAddress(std::size_t index, std::string_view address);
  std::string_view Name(std::size_t index) const { return Rows()[index].name; }
  std::string_view Address(std::size_t index) const { return Rows()[index].address; }

 private:
  struct Free {
    void operator()(void* block) const;
  };
  using Block = std::unique_ptr<char, Free>;

  std::string_view Keep(std::string_view text);
  void MakeRoom();
  std::size_t Place(std::size_t index, std::string_view name);

  Row* Rows() const { return reinterpret_cast<Row*>(rows_.Data()); }

  // The records, in a GrowingBlock: half a million rows are never held twice while they grow.
  GrowingBlock rows_;
  std::size_t size_ = 0;
  std::vector<Block> blocks_;
  std::vector<GrowingBlock> taken_;  // names kept in the memory they were read into
  std::size_t nextBlockBytes_ = 0;
  char* free_ = nullptr;
  std::size_t freeBytes_ = 0;
};

}  // namespace toolcatalog
