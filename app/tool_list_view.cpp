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
  if (item < 0 || static_cast<std::size_t>(item) >= rows_.Size()) return {};
  const std::string_view text = column == 0 ? rows_.Name(item) : rows_.Address(item);
  return wxString(text.data(), *charset_, text.size());
}

// Every row shows image 0 of the small image list, a blank that only sets the row height.
int ToolListView::OnGetItemImage(long) const {
  return 0;
}

void ToolListView::Operations_::DeleteAllItems() {
  view_.rows_.Clear();
  view_.selectionMark_ = -1;
  view_.SetItemCount(0);
  view_.Refresh();
}

int ToolListView::Operations_::InsertItem(int index, std::string_view name) {
  RowStore& rows = view_.rows_;
  const std::size_t at =
      rows.Insert(index < 0 ? rows.Size() : static_cast<std::size_t>(index), name);
  view_.SetItemCount(static_cast<long>(rows.Size()));
  if (at + 1 < rows.Size()) view_.Refresh();  // the rows after it moved down
  return static_cast<int>(at);
}

void ToolListView::Operations_::SetItemAddress(int index, std::string_view address) {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return;
  view_.rows_.SetAddress(static_cast<std::size_t>(index), address);
  view_.RefreshItem(index);
}

void ToolListView::Operations_::ReplaceRows(RowStore rows) {
  view_.rows_ = std::move(rows);
  view_.selectionMark_ = -1;
  view_.SetItemCount(0);  // forgets the old rows' selection
  view_.SetItemCount(static_cast<long>(view_.rows_.Size()));
  view_.Refresh();
}

std::string ToolListView::Operations_::GetItemAddress(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return {};
  return std::string(view_.rows_.Address(static_cast<std::size_t>(index)));
}

}  // namespace toolcatalog
