#include "tool_list.h"

namespace toolcatalog {

void MemoryToolList::DeleteAllItems() {
  rows_.clear();
  selectionMark_ = -1;
}

int MemoryToolList::InsertItem(int index, std::string_view name) {
  if (index < 0 || index > GetItemCount()) index = GetItemCount();
  rows_.insert(rows_.begin() + index, ToolRow{std::string(name), {}});
  return index;
}

void MemoryToolList::SetItemAddress(int index, std::string_view address) {
  if (index >= 0 && index < GetItemCount()) rows_[index].address.assign(address);
}

std::string MemoryToolList::GetItemAddress(int index) const {
  if (index < 0 || index >= GetItemCount()) return {};
  return rows_[index].address;
}

}  // namespace toolcatalog
