// The tool list over Windows' own report list (SysListView32, which wx's list is on Windows): the
// rows are drawn in the list itself, under its header; the list's label tips show a cut cell
// whole; and screen readers read the list through Windows' own accessibility (MSAA/UIA, which
// comctl32 gives its list views and tells of their focus, selection and scrolling itself), so no
// table of ours stands for it.
#include <windows.h>
// windows.h first: the common controls' header needs its types.
#include <commctrl.h>

#include <string>

#include "app/list/list_accessible.h"
#include "app/list/tool_list_view.h"

namespace toolcatalog {

wxWindow* ToolListView::RowsWindow() const {
  return const_cast<ToolListView*>(this);
}

wxPoint ToolListView::RowsOrigin() const {
  return {0, 0};
}

// A report list's scroll position across is in pixels.
int ToolListView::ScrolledAcross() const {
  return GetScrollPos(wxHORIZONTAL);
}

void ToolListView::AttachPlatformParts() {
  // Grid lines and whole-row selection as the window's list has always had them; the label tip
  // shows a cell's text whole where its column cuts it; double buffering keeps rows arriving
  // while a page loads from flickering.
  const DWORD styles =
      LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER;
  ListView_SetExtendedListViewStyleEx(static_cast<HWND>(GetHWND()), styles, styles);
}

void ToolListView::DetachPlatformParts() {}

// The list's window text is the name Windows' accessibility gives it.
void ToolListView::SetAccessibleName(const std::string& name) {
  SetLabel(wxString::FromUTF8(name));
}

// No table is ever made here (AttachPlatformParts makes none), so nothing is told through one:
// the list view tells of its own changes.
struct ListAccessible::Impl {};
ListAccessible::~ListAccessible() = default;
bool ListAccessible::Attached() const {
  return false;
}
void ListAccessible::RowsReset() {}
void ListAccessible::RowsChanged() {}
void ListAccessible::FocusMoved() {}
void ListAccessible::SelectionChanged() {}
void ListAccessible::Scrolled() {}

}  // namespace toolcatalog
