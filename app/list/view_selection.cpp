// How the tool list's view selects rows: the toolkit list's row states and the selection record
// (list_selection.h) changed together, the record kept from the list's own events, and screen
// readers told once the toolkit is idle.
#include <algorithm>

#include "app/list/tool_list_view.h"

namespace toolcatalog {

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
  TellFocus();
}

void ToolListView::TellFocus() {
  const long row = FocusedRow();
  if (row == selection_.ToldFocus()) return;
  selection_.SetToldFocus(row);
  if (focusNews_ != FocusNews::kTold) {
    focusNews_ = FocusNews::kDue;
  } else if (accessible_) {
    accessible_->FocusMoved();
  }
}

void ToolListView::ReleaseFocusNews() {
  const bool due = focusNews_ == FocusNews::kDue;
  focusNews_ = FocusNews::kTold;
  if (due && accessible_) accessible_->FocusMoved();
}

void ToolListView::FocusFirstRowIfNone() {
  // The list tells of the focus it was given (OnFocused).
  if (GetItemCount() > 0 && FocusedRow() < 0)
    SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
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
    TellFocus();
  });
}

}  // namespace toolcatalog
