// The tool list's selection: the record every reader asks (ListSelection), and how the view
// keeps it as it and the toolkit's list change the rows' states.
#include <algorithm>
#include <limits>

#include "list_selection.h"
#include "tool_list_view.h"

namespace toolcatalog {

// ---- The record ----

bool ListSelection::IsSelected(long row) const {
  if (row < 0 || row >= toolkit_.RowCount()) return false;
  return rows_ ? rows_->Holds(row) : toolkit_.IsSelected(row);
}

long ListSelection::Count() const {
  if (!rows_) return toolkit_.SelectedCount();
  long count = rows_->high >= rows_->low ? rows_->high - rows_->low + 1 : 0;
  for (const long row : rows_->flipped) count += row >= rows_->low && row <= rows_->high ? -1 : 1;
  return count;
}

long ListSelection::Nth(long nth) const {
  if (nth < 0) return -1;
  if (rows_ && rows_->flipped.empty())
    return rows_->low + nth <= rows_->high ? rows_->low + nth : -1;
  if (rows_) {
    const std::vector<long> rows = Rows();
    return static_cast<std::size_t>(nth) < rows.size() ? rows[static_cast<std::size_t>(nth)] : -1;
  }
  long row = -1;
  for (long i = 0; i <= nth; ++i) {
    row = toolkit_.NextSelected(row);
    if (row < 0) return -1;
  }
  return row;
}

std::vector<long> ListSelection::Rows() const {
  std::vector<long> rows;
  if (!rows_) {
    for (long row = -1; (row = toolkit_.NextSelected(row)) != -1;) rows.push_back(row);
    return rows;
  }
  const Range& range = *rows_;
  auto flipped = range.flipped.begin();
  auto outside = [&](long before) {
    for (; flipped != range.flipped.end() && *flipped < before; ++flipped) rows.push_back(*flipped);
  };
  outside(range.low);
  for (long row = range.low; row <= range.high; ++row) {
    if (flipped != range.flipped.end() && *flipped == row) {
      ++flipped;
    } else {
      rows.push_back(row);
    }
  }
  outside(std::numeric_limits<long>::max());
  return rows;
}

void ListSelection::SetRange(long low, long high) {
  rows_ = Range{low, high, {}};
}

void ListSelection::RowChanged(long row, bool selected) {
  if (!rows_) return;
  if (row < 0 || row >= toolkit_.RowCount()) {
    rows_.reset();
  } else if (rows_->Holds(row) != selected) {
    if (!rows_->flipped.erase(row)) rows_->flipped.insert(row);
  }
}

void ListSelection::NewRows() {
  rows_ = Range{};
  anchor_ = -1;
  toldFocus_ = -1;
}

// ---- How the view keeps it ----

void ToolListView::SelectOnly(long row) {
  if (row < 0 || row >= GetItemCount()) return;
  SetSelection(row, row);
  SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  selection_.SetMark(row);
  selection_.SetAnchor(row);
  EnsureVisible(row);
  AnnounceSelection();
}

void ToolListView::FocusOnly(long row) {
  if (row < 0 || row >= GetItemCount()) return;
  SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  selection_.SetAnchor(row);
}

// The list keeps the rows whose state differs from most rows' and looks through them for each
// row it asks about, so a range is made by as few of them as it can: the rows in it, or, for
// most of the list, every row and then the rows outside it.
void ToolListView::SetSelection(long low, long high) {
  const long count = GetItemCount();
  changingSelection_ = true;
  SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  if (low <= high && count > 0) {
    if (high - low + 1 > count / 2) {
      SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      for (long row = 0; row < low; ++row) SetItemState(row, 0, wxLIST_STATE_SELECTED);
      for (long row = high + 1; row < count; ++row) SetItemState(row, 0, wxLIST_STATE_SELECTED);
    } else {
      for (long row = low; row <= high; ++row) {
        SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      }
    }
  }
  changingSelection_ = false;
  selection_.SetRange(low, high);
}

void ToolListView::SelectRange(long anchor, long to) {
  const long count = GetItemCount();
  if (count == 0) return;
  anchor = std::clamp(anchor, 0L, count - 1);
  to = std::clamp(to, 0L, count - 1);
  SetSelection(std::min(anchor, to), std::max(anchor, to));
  SetItemState(to, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  selection_.SetMark(to);
  EnsureVisible(to);
  AnnounceSelection();
}

void ToolListView::SelectAll() {
  const long count = GetItemCount();
  if (count == 0) return;
  SetSelection(0, count - 1);
  const long focused = FocusedRow();
  if (focused >= 0) selection_.SetMark(focused);
  AnnounceSelection();
}

void ToolListView::OnFocused(wxListEvent& event) {
  event.Skip();
  const long row = FocusedRow();
  if (row == selection_.ToldFocus()) return;
  selection_.SetToldFocus(row);
  if (accessible_) accessible_->FocusMoved();
}

// The selection mark is the row most recently selected.
void ToolListView::OnSelected(wxListEvent& event) {
  selection_.SetMark(event.GetIndex());
  RecordRowState(event.GetIndex(), true);
  AnnounceSelection();
  event.Skip();
}

void ToolListView::OnDeselected(wxListEvent& event) {
  RecordRowState(event.GetIndex(), false);
  AnnounceSelection();
  event.Skip();
}

void ToolListView::RecordRowState(long row, bool selected) {
  if (!changingSelection_) selection_.RowChanged(row, selected);
}

void ToolListView::AnnounceSelection() {
  if (!accessible_ || !selectionAnnounced_) return;
  selectionAnnounced_ = false;
  CallAfter([this] {
    selectionAnnounced_ = true;
    if (accessible_) accessible_->SelectionChanged();
    // A focus the list moved without telling (a range, a restored row).
    const long row = FocusedRow();
    if (row != selection_.ToldFocus()) {
      selection_.SetToldFocus(row);
      if (accessible_) accessible_->FocusMoved();
    }
  });
}

}  // namespace toolcatalog
