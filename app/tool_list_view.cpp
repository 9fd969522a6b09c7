#include "tool_list_view.h"

#include <limits>

#include "catalog.h"
#include "display_text.h"
#include "text_convert.h"

namespace toolcatalog {

wxIMPLEMENT_DYNAMIC_CLASS(ToolListView, wxListCtrl);

ToolListView::ToolListView() : charset_(LocaleCharset()) {
  Bind(wxEVT_LIST_ITEM_SELECTED, &ToolListView::OnSelected, this);
}

void ToolListView::OnSelected(wxListEvent& event) {
  selectionMark_ = static_cast<int>(event.GetIndex());
  event.Skip();
}

std::string ToolListView::Shown(long item, int column, bool whole) const {
  if (item < 0 || static_cast<std::size_t>(item) >= rows_.Size()) return {};
  std::string address;
  const std::string_view text = column == 0 ? rows_.Name(item) : rows_.Address(item, address);
  DisplayLimits limits;
  if (whole)
    limits = {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};
  return DisplayText(text, charset_, column == 0 ? DisplayColumn::kName : DisplayColumn::kAddress,
                     limits);
}

wxString ToolListView::OnGetItemText(long item, long column) const {
  if (column == 2) {
    // The kind of a search's match.
    if (item < 0 || static_cast<std::size_t>(item) >= kinds_.size() ||
        kinds_[item] >= kCategoryCount) {
      return {};
    }
    return wxString::FromUTF8(kCategories[kinds_[item]].label.data(),
                              kCategories[kinds_[item]].label.size());
  }
  return wxString::FromUTF8(Shown(item, static_cast<int>(column)));
}

void ToolListView::EndKinds() {
  kinds_.clear();
  if (GetColumnCount() > 2) DeleteColumn(2);
}

void ToolListView::ListOperations::ShowKinds(std::vector<std::uint8_t> kinds) {
  view_.kinds_ = std::move(kinds);
  if (view_.kinds_.empty()) {
    view_.EndKinds();
    return;
  }
  if (view_.GetColumnCount() == 2) {
    view_.InsertColumn(2, wxString::FromUTF8("类型"), wxLIST_FORMAT_LEFT, view_.FromDIP(90));
  }
  view_.Refresh();
}

// Every row shows image 0 of the small image list, a blank that only sets the row height.
int ToolListView::OnGetItemImage(long) const {
  return 0;
}

void ToolListView::SelectOnly(long item) {
  if (item < 0 || item >= GetItemCount()) return;
  for (const long selected : SelectedRows()) {
    if (selected != item) SetItemState(selected, 0, wxLIST_STATE_SELECTED);
  }
  SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  selectionMark_ = static_cast<int>(item);
  EnsureVisible(item);
}

std::vector<long> ToolListView::SelectedRows() const {
  std::vector<long> rows;
  for (long item = -1; (item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;) {
    rows.push_back(item);
  }
  return rows;
}

void ToolListView::ListOperations::DeleteAllItems() {
  view_.EndKinds();
  view_.rows_.Clear();
  view_.selectionMark_ = -1;
  view_.SetItemCount(0);
  view_.Refresh();
}

int ToolListView::ListOperations::InsertItem(int index, std::string_view name) {
  RowStore& rows = view_.rows_;
  const std::size_t at =
      rows.Insert(index < 0 ? rows.Size() : static_cast<std::size_t>(index), name);
  view_.SetItemCount(static_cast<long>(rows.Size()));
  if (at + 1 < rows.Size()) view_.Refresh();  // the rows after it moved down
  return static_cast<int>(at);
}

void ToolListView::ListOperations::SetItemAddress(int index, std::string_view address) {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return;
  view_.rows_.SetAddress(static_cast<std::size_t>(index), address);
  view_.RefreshItem(index);
}

std::string ToolListView::ListOperations::GetItemAddress(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return {};
  return view_.rows_.Address(static_cast<std::size_t>(index));
}

void ToolListView::ListOperations::ReplaceRows(RowStore rows) {
  view_.EndKinds();
  view_.rows_ = std::move(rows);
  view_.selectionMark_ = -1;
  view_.SetItemCount(0);  // forgets the old rows' selection and scroll position
  view_.SetItemCount(static_cast<long>(view_.rows_.Size()));
  view_.Refresh();
}

ListViewState ToolListView::ListOperations::ViewState() const {
  return {view_.selectionMark_, static_cast<int>(view_.GetTopItem())};
}

void ToolListView::ListOperations::RestoreViewState(const ListViewState& state) {
  const long count = view_.GetItemCount();
  if (count == 0) return;
  // The top row first: showing the last row of the page and then the first brings it up there.
  const long top = std::min<long>(std::max(0, state.top), count - 1);
  view_.EnsureVisible(std::min<long>(count - 1, top + std::max(1, view_.GetCountPerPage()) - 1));
  view_.EnsureVisible(top);
  if (state.selected >= 0 && state.selected < count) {
    view_.SetItemState(state.selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    view_.selectionMark_ = state.selected;
  }
}

}  // namespace toolcatalog
