/*
 * Fills, swaps and empties lists of tool rows in two ways. The interface's defaults work row by
 * row through the basic operations a list must supply, while the in-memory list moves whole row
 * stores in and out. The in-memory list keeps its rows, their kinds, the selection and the first
 * row in view side by side, so replacing or clearing the rows also resets or replaces the other
 * three.
 */
#include "catalog/tool_list.h"

#include <utility>

namespace toolcatalog {

void IToolList::ReplaceRows(RowStore rows) {
  DeleteAllItems();
  // The root is set before the first address, because it applies only to addresses set from then
  // on.
  SetRoot(rows.Root());
  std::string scratch;
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const int index = InsertItem(static_cast<int>(i), rows.Name(i));
    SetItemAddress(index, rows.Address(i, scratch));
  }
}

ShownRows IToolList::ExchangeRows(ShownRows next) {
  ShownRows old{{}, {}, ViewState()};
  ReplaceRows(std::move(next.rows));
  // Kinds come after the rows, since replacing the rows ends any kinds shown, and the view comes
  // last because it refers to the new rows.
  if (!next.kinds.empty()) ShowKinds(std::move(next.kinds));
  RestoreViewState(next.view);
  return old;
}

void IToolList::AppendRows(const RowStore& rows, int) {
  std::string scratch;
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const int index = InsertItem(GetItemCount(), rows.Name(i));
    SetItemAddress(index, rows.Address(i, scratch));
  }
}

int IToolList::InsertItemTaking(int index, TextBuffer& text, std::size_t length) {
  // The name is a view into text, so the row is inserted before text is cleared.
  const int at = InsertItem(index, text.View().substr(0, length));
  text.Clear();
  return at;
}

void MemoryToolList::ReplaceRows(RowStore rows) {
  rows_ = std::move(rows);
  kinds_.clear();
  selectionMark_ = -1;
  top_ = 0;
}

ShownRows MemoryToolList::ExchangeRows(ShownRows next) {
  // ViewState is read here, before the mark and top are reset below; the new rows are then in
  // place when RestoreViewState checks the selection against their count.
  ShownRows old{std::exchange(rows_, std::move(next.rows)),
                std::exchange(kinds_, std::move(next.kinds)), ViewState()};
  selectionMark_ = -1;
  top_ = 0;
  RestoreViewState(next.view);
  return old;
}

void MemoryToolList::AppendRows(const RowStore& rows, int kind) {
  rows_.Append(rows);
  // Adds one entry per new row, so three rows of kind 2 add three 2s; with -1 the kinds stay as
  // they are.
  if (kind >= 0) kinds_.insert(kinds_.end(), rows.Size(), static_cast<std::uint8_t>(kind));
}

void MemoryToolList::RestoreViewState(const ListViewState& state) {
  // A selection beyond the last row becomes none: 5 in a list of three rows gives -1.
  selectionMark_ = state.selected < GetItemCount() ? state.selected : -1;
  top_ = state.top;
}

RowStore MemoryToolList::TakeRows() {
  kinds_.clear();
  selectionMark_ = -1;
  top_ = 0;
  // Spare room is dropped before the store is handed over, and the exchange leaves a fresh empty
  // one behind.
  rows_.ShrinkToFit();
  return std::exchange(rows_, RowStore());
}

void MemoryToolList::DeleteAllItems() {
  rows_.Clear();
  kinds_.clear();
  selectionMark_ = -1;
  top_ = 0;
}

int MemoryToolList::InsertItem(int index, std::string_view name) {
  // A negative index appends.
  if (index < 0) index = GetItemCount();
  return static_cast<int>(rows_.Insert(static_cast<std::size_t>(index), name));
}

int MemoryToolList::InsertItemTaking(int index, TextBuffer& text, std::size_t length) {
  if (index < 0) index = GetItemCount();
  return static_cast<int>(rows_.InsertTaking(static_cast<std::size_t>(index), text, length));
}

void MemoryToolList::SetItemAddress(int index, std::string_view address) {
  if (index >= 0 && index < GetItemCount()) rows_.SetAddress(index, address);
}

std::string MemoryToolList::GetItemAddress(int index) const {
  if (index < 0 || index >= GetItemCount()) return {};
  return rows_.Address(static_cast<std::size_t>(index));
}

std::vector<ToolRow> MemoryToolList::Rows() const {
  std::vector<ToolRow> rows;
  rows.reserve(rows_.Size());
  for (std::size_t i = 0; i < rows_.Size(); ++i) {
    rows.push_back({std::string(rows_.Name(i)), rows_.Address(i)});
  }
  return rows;
}

}  // namespace toolcatalog
