// The tool list's keys and clicks where they differ from the toolkit list's own: Shift ranges
// from the row last clicked or moved to, Ctrl+A, Enter on a row not yet selected, and type-ahead.
#include <wx/utils.h>

#include <algorithm>

#include "app/list/tool_list_view.h"
#include "catalog/row_find.h"

namespace toolcatalog {

// The keys whose meaning here differs from the list's own: Shift with a move selects from where
// the user last clicked or moved without Shift; Ctrl+A selects every row; Enter on the focused row
// acts on it even before it is selected.
void ToolListView::OnRowsKeyDown(wxKeyEvent& event) {
  const long count = GetItemCount();
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  if (count > 0 && modifiers == wxMOD_CONTROL && (key == 'A' || key == 'a')) {
    SelectAll();
    return;
  }
  const long focused = FocusedRow();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && modifiers == wxMOD_NONE && focused >= 0 &&
      !IsRowSelected(focused)) {
    SelectOnly(focused);
  }
  if (count == 0 || (modifiers != wxMOD_NONE && modifiers != wxMOD_SHIFT)) {
    event.Skip();
    return;
  }
  const long from = focused >= 0 ? focused : 0;
  const long page = std::max(1, GetCountPerPage() - 1);
  long to = -1;
  switch (key) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
      to = from - 1;
      break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      to = from + 1;
      break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      to = from - page;
      break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      to = from + page;
      break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      to = 0;
      break;
    case WXK_END:
    case WXK_NUMPAD_END:
      to = count - 1;
      break;
    default:
      event.Skip();
      return;
  }
  if (focused < 0 && key != WXK_HOME && key != WXK_END) to = 0;
  to = std::clamp(to, 0L, count - 1);
  EndTypedText();
  if (modifiers == wxMOD_SHIFT) {
    const long anchor = selection_.Anchor();
    SelectRange(anchor >= 0 ? anchor : from, to);
  } else {
    SelectOnly(to);
  }
}

// Escape ends typed text before it reaches the window (where it would close it).
void ToolListView::OnRowsCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE &&
      typeAhead_.Lasts(TypeAhead::Clock::now())) {
    EndTypedText();
    return;
  }
  event.Skip();
}

// A character typed goes to type-ahead; space toggles the focused row's selection unless a name
// is being typed.
void ToolListView::OnRowsChar(wxKeyEvent& event) {
  const wxChar typed = event.GetUnicodeKey();
  const int modifiers = event.GetModifiers();
  if (typed == WXK_NONE || typed < 0x20 || typed == 0x7F ||
      (modifiers != wxMOD_NONE && modifiers != wxMOD_SHIFT) || GetItemCount() == 0 ||
      !typeAhead_.Add(wxString(typed).utf8_string(), TypeAhead::Clock::now())) {
    event.Skip();
    return;
  }
  JumpToTyped();
}

// The first row from the focused one (the next one, for a first letter) whose name begins with
// the text typed, ASCII letters in either case; a bell for none.
void ToolListView::JumpToTyped() {
  const long row = FindRowBeginningWith(rows_, typeAhead_.Text(), FocusedRow(),
                                        typeAhead_.JustBegun(), charset_);
  if (row >= 0) {
    SelectOnly(row);
  } else {
    wxBell();
  }
}

// A plain or Ctrl click sets where Shift ranges start; a Shift click selects from there. A right
// click on a row not selected selects it alone, as a click would, before its menu comes.
void ToolListView::OnRowsMouse(wxMouseEvent& event) {
  EndTypedText();
  int flags = 0;
  const long row = HitTest(event.GetPosition(), flags);
  if (row < 0 || (flags & wxLIST_HITTEST_ONITEM) == 0) {
    selection_.Forget();  // the list may clear it
    event.Skip();
    return;
  }
  if (event.GetEventType() == wxEVT_RIGHT_DOWN) {
    if (!IsRowSelected(row)) SelectOnly(row);
    event.Skip();
    return;
  }
  if (event.ShiftDown() && !event.ControlDown()) {
    RowsWindow()->SetFocus();
    const long anchor = selection_.Anchor();
    SelectRange(anchor >= 0 ? anchor : row, row);
    return;
  }
  selection_.SetAnchor(row);
  // A plain click leaves the list's selection that row alone, when the button comes up if the
  // row was one of several selected; the list tells of that as a whole, so the view asks the list
  // until it sets the selection itself again (the list holds few rows apart by then). A Ctrl
  // click changes one row, which the list tells of.
  if (!event.ControlDown()) selection_.Forget();
  event.Skip();
}

}  // namespace toolcatalog
