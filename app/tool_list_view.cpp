#include "tool_list_view.h"

#include "text_convert.h"

namespace toolcatalog {

wxIMPLEMENT_DYNAMIC_CLASS(ToolListView, wxListCtrl);

ToolListView::ToolListView() : charset_(std::make_unique<wxCSConv>(LocaleCharset())) {
  Bind(wxEVT_LIST_ITEM_SELECTED, &ToolListView::OnSelected, this);
}

void ToolListView::OnSelected(wxListEvent& event) {
  selectionMark_ = static_cast<int>(event.GetIndex());
  event.Skip();
}

wxString ToolListView::OnGetItemText(long item, long column) const {
  if (item < 0 || static_cast<std::size_t>(item) >= rows_.size()) return {};
  const std::string& text = column == 0 ? rows_[item].name : rows_[item].address;
  return wxString(text.data(), *charset_, text.size());
}

// Every row shows image 0 of the small image list, a blank that only sets the row height.
int ToolListView::OnGetItemImage(long) const { return 0; }

void ToolListView::Operations_::DeleteAllItems() {
  view_.rows_.clear();
  view_.selectionMark_ = -1;
  view_.SetItemCount(0);
  view_.Refresh();
}

int ToolListView::Operations_::InsertItem(int index, std::string_view name) {
  auto& rows = view_.rows_;
  if (index < 0 || static_cast<std::size_t>(index) > rows.size()) {
    index = static_cast<int>(rows.size());
  }
  rows.insert(rows.begin() + index, ToolRow{std::string(name), {}});
  view_.SetItemCount(static_cast<long>(rows.size()));
  if (static_cast<std::size_t>(index) + 1 < rows.size()) view_.Refresh();
  return index;
}

void ToolListView::Operations_::SetItemAddress(int index, std::string_view address) {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.size()) return;
  view_.rows_[index].address.assign(address);
  view_.RefreshItem(index);
}

std::string ToolListView::Operations_::GetItemAddress(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.size()) return {};
  return view_.rows_[index].address;
}

}  // namespace toolcatalog
