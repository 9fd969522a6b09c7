// Tool rows kept compactly: all their text in one growing block, twelve bytes of record a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/huge_pages.h"
#include "base/text_buffer.h"

namespace toolcatalog {

// A page may list millions of links, and nearly every address is the catalogue's root followed by
// a short target. The root is kept once; a row keeps its name and, right after it, the rest of its
// address. An address that does not begin with the root is kept whole. Text is never freed row by
// row, only all at once by Clear().
class RowStore {
 public:
  RowStore() = default;
  // A store moved from is empty, with no root.
  RowStore(RowStore&& other) noexcept;
  RowStore& operator=(RowStore&& other) noexcept;

  // An address as kept: `root` (the store's, or empty for an address kept whole) then `rest`.
  struct AddressParts {
    std::string_view root;
    std::string_view rest;
  };

  // Forgets every row; the root stays.
  void Clear();
  // The text most addresses begin with. Rows already kept keep their addresses unchanged.
  void SetRoot(std::string_view root);
  const std::string& Root() const { return root_; }

  std::size_t Size() const { return size_; }
  // Inserts a row at `index` (clamped to the end) with an empty address; returns its index.
  std::size_t Insert(std::size_t index, std::string_view name);
  // Inserts a row whose name is the first `length` bytes of `text`, as Insert does, but keeps
  // text's memory instead of a copy when that saves one: a name of many megabytes is then never
  // held twice. `text` is left empty.
  std::size_t InsertTaking(std::size_t index, TextBuffer& text, std::size_t length);
  void SetAddress(std::size_t index, std::string_view address);
  // Appends every row of `rows` after the last, their names and addresses as they read there.
  // Rows kept against the same root go as two block copies, not row by row: a page's batches
  // join the list on the window's thread, and a batch may hold hundreds of thousands of rows.
  void Append(const RowStore& rows);

  std::string_view Name(std::size_t index) const;
  AddressParts Parts(std::size_t index) const;
  // The address of row `index`, root and rest joined.
  std::string Address(std::size_t index) const;
  // The same without a new string: a view of the store's text for an address kept whole, else
  // of `scratch`, which it overwrites. For loops over many rows.
  std::string_view Address(std::size_t index, std::string& scratch) const;

  // Gives back the memory reserved for rows still to come (a list that is complete).
  void ShrinkToFit();
  // Every byte the store holds: records, text, the blocks of names it took over, the root.
  std::size_t HeldBytes() const;

 private:
  // Offsets, not pointers, so the text may move as it grows (mremap, without a copy). `at` is the
  // name's offset in text_, or for a name taken over the index of its block in taken_; the rest
  // of the address follows the name there.
  struct Record {
    std::uint32_t at;
    std::uint32_t nameBytes;
    std::uint32_t rest;  // length, and the two flags below
  };
  static constexpr std::uint32_t kWhole = std::uint32_t{1} << 31;  // kept without the root
  static constexpr std::uint32_t kTaken = std::uint32_t{1} << 30;  // name in its own block
  static constexpr std::uint32_t kLength = kTaken - 1;
  static_assert(sizeof(Record) == 12, "twelve bytes a row, however many rows");
  static_assert(std::is_trivially_copyable_v<Record>, "records move with mremap and memmove");

  Record* Records() const { return reinterpret_cast<Record*>(records_.Data()); }
  const char* TextOf(const Record& record) const;
  void MakeRoom();
  void ReserveText(std::size_t end);  // room for text up to offset `end`
  std::size_t Place(std::size_t index, Record record);
  void Keep(std::size_t index, std::string_view rest, bool whole);

  GrowingBlock records_;
  std::size_t size_ = 0;
  GrowingBlock text_;
  std::size_t textSize_ = 0;
  std::vector<GrowingBlock> taken_;  // names kept in the memory they were read into
  std::string root_;
};

}  // namespace toolcatalog
