// Tool rows kept compactly: all their text in large shared blocks, one small record a row.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace toolcatalog {

// A page may list hundreds of thousands of links; two heap strings a row would cost more than
// scanning the page. Text is never freed row by row, only all at once by Clear().
class RowStore {
 public:
  RowStore() = default;
  RowStore(RowStore&&) noexcept = default;
  RowStore& operator=(RowStore&&) noexcept = default;

  void Clear();
  std::size_t Size() const { return rows_.size(); }
  // Inserts a row at `index` (clamped to the end) with an empty address; returns its index.
  std::size_t Insert(std::size_t index, std::string_view name);
  void SetAddress(std::size_t index, std::string_view address);
  std::string_view Name(std::size_t index) const { return rows_[index].name; }
  std::string_view Address(std::size_t index) const { return rows_[index].address; }

 private:
  struct Row {
    std::string_view name;
    std::string_view address;
  };
  struct FreeBlock {
    void operator()(char* block) const;
  };
  using Block = std::unique_ptr<char, FreeBlock>;

  std::string_view Keep(std::string_view text);

  std::vector<Row> rows_;
  std::vector<Block> blocks_;
  std::size_t nextBlockBytes_ = 0;
  char* free_ = nullptr;
  std::size_t freeBytes_ = 0;
};

}  // namespace toolcatalog
