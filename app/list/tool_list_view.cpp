#include "tool_list_view.h"

#include <wx/app.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <limits>

#include "ascii.h"
#include "catalog.h"
#include "display_text.h"
#include "text_convert.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace toolcatalog {

wxIMPLEMENT_DYNAMIC_CLASS(ToolListView, wxListCtrl);

namespace {
// The kinds column, only while the rows are a search's matches.
constexpr int kKindWidth = 90;
// Typed text to jump to a name lasts this long after the last key.
constexpr std::chrono::milliseconds kTypedTextLasts{2000};
// A cell's padding on either side of its text, as the list draws it.
constexpr int kCellPadding = 8;

// A blank picture `height` pixels high: the list makes each row as high as its small images.
wxBitmap RowSpacer(int height) {
  wxImage image(1, height);
  image.InitAlpha();
  for (int y = 0; y < height; ++y) image.SetAlpha(0, y, 0);
  return wxBitmap(image);
}

#ifdef __WXGTK__
// A name or address wider than its column, or cut at the display form's cap, shows its display
// form (up to that cap) in a tooltip, over that cell only.
gboolean QueryRowsToolTip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                          gpointer data) {
  const auto* view = static_cast<const ToolListView*>(data);
  const wxPoint point(x, y);
  wxRect area;
  std::string text;
  try {
    text = view->ToolTipAt(keyboard ? nullptr : &point, area);
  } catch (...) {
    return FALSE;  // no exception through the toolkit's C code; no tooltip is no harm
  }
  if (text.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, text.c_str());
  GdkRectangle rect{area.x, area.y, area.width, area.height};
  gtk_tooltip_set_tip_area(tooltip, &rect);
  return TRUE;
}
#endif
}  // namespace

ToolListView::ToolListView() : charset_(LocaleCharset()) {}

// The toolkit's list tells of its last changes while it takes its windows down, after this part
// of it is gone: nothing may reach it by then.
ToolListView::~ToolListView() {
  accessible_.reset();
  Unbind(wxEVT_SIZE, &ToolListView::OnSize, this);
  Unbind(wxEVT_LIST_ITEM_FOCUSED, &ToolListView::OnFocused, this);
  Unbind(wxEVT_LIST_ITEM_SELECTED, &ToolListView::OnSelected, this);
  Unbind(wxEVT_LIST_ITEM_DESELECTED, &ToolListView::OnDeselected, this);
  if (wxWindow* rows = RowsWindow(); rows != nullptr && !columnWidths_.empty()) {
    rows->Unbind(wxEVT_KEY_DOWN, &ToolListView::OnRowsKeyDown, this);
    rows->Unbind(wxEVT_CHAR_HOOK, &ToolListView::OnRowsCharHook, this);
    rows->Unbind(wxEVT_CHAR, &ToolListView::OnRowsChar, this);
    rows->Unbind(wxEVT_LEFT_DOWN, &ToolListView::OnRowsMouse, this);
    rows->Unbind(wxEVT_RIGHT_DOWN, &ToolListView::OnRowsMouse, this);
    rows->Unbind(wxEVT_PAINT, &ToolListView::OnRowsPaint, this);
#ifdef __WXGTK__
    g_signal_handlers_disconnect_by_func(rows->GetConnectWidget(),
                                         reinterpret_cast<gpointer>(QueryRowsToolTip), this);
#endif
  }
}

void ToolListView::OnSize(wxSizeEvent& event) {
  event.Skip();
  CallAfter(&ToolListView::FillLastColumn);
}

void ToolListView::SetUp(const wxString& nameTitle, int nameWidth, const wxString& addressTitle,
                         int addressWidth) {
  AppendColumn(nameTitle, wxLIST_FORMAT_LEFT, nameWidth);
  AppendColumn(addressTitle, wxLIST_FORMAT_LEFT, addressWidth);
  columnWidths_ = {nameWidth, addressWidth, FromDIP(kKindWidth)};
  Bind(wxEVT_SIZE, &ToolListView::OnSize, this);
  SetRowHeight(15);
  Bind(wxEVT_LIST_ITEM_FOCUSED, &ToolListView::OnFocused, this);
  Bind(wxEVT_LIST_ITEM_SELECTED, &ToolListView::OnSelected, this);
  Bind(wxEVT_LIST_ITEM_DESELECTED, &ToolListView::OnDeselected, this);
  // Before the list's own handlers: its Shift ranges start at the last left click only, and it
  // has no Ctrl+A.
  wxWindow* rows = RowsWindow();
  rows->Bind(wxEVT_KEY_DOWN, &ToolListView::OnRowsKeyDown, this);
  rows->Bind(wxEVT_CHAR_HOOK, &ToolListView::OnRowsCharHook, this);
  rows->Bind(wxEVT_CHAR, &ToolListView::OnRowsChar, this);
  rows->Bind(wxEVT_LEFT_DOWN, &ToolListView::OnRowsMouse, this);
  rows->Bind(wxEVT_RIGHT_DOWN, &ToolListView::OnRowsMouse, this);
  rows->Bind(wxEVT_PAINT, &ToolListView::OnRowsPaint, this);
#ifdef __WXGTK__
  GtkWidget* widget = rows->GetConnectWidget();
  gtk_widget_set_has_tooltip(widget, TRUE);
  g_signal_connect(widget, "query-tooltip", G_CALLBACK(QueryRowsToolTip), this);
  accessible_ = std::make_unique<ListAccessible>(widget, accessibleView_);
#endif
}

void ToolListView::SetRowHeight(int pixels) {
  rowImages_.RemoveAll();
  rowImages_.Create(1, pixels, false, 1);
  rowImages_.Add(RowSpacer(pixels));
  SetImageList(&rowImages_, wxIMAGE_LIST_SMALL);
}

void ToolListView::SetAccessibleName(const std::string& name) {
#ifdef __WXGTK__
  AtkObject* accessible = gtk_widget_get_accessible(RowsWindow()->GetConnectWidget());
  if (accessible != nullptr) atk_object_set_name(accessible, name.c_str());
#else
  (void)name;
#endif
}

std::string ToolListView::Shown(long row, int column, bool whole) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.Size()) return {};
  if (column == kKindColumn) {
    const std::size_t at = static_cast<std::size_t>(row);
    if (at >= kinds_.size() || kinds_[at] >= kCategoryCount) return {};
    return std::string(kCategories[kinds_[at]].label);
  }
  std::string address;
  const std::string_view text =
      column == kNameColumn ? rows_.Name(row) : rows_.Address(row, address);
  DisplayLimits limits;
  if (whole)
    limits = {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};
  return DisplayText(text, charset_,
                     column == kNameColumn ? DisplayColumn::kName : DisplayColumn::kAddress,
                     limits);
}

wxString ToolListView::OnGetItemText(long item, long column) const {
  return wxString::FromUTF8(Shown(item, static_cast<int>(column)));
}

// Every row shows image 0 of the small image list, a blank that only sets the row height.
int ToolListView::OnGetItemImage(long) const {
  return 0;
}

void ToolListView::SelectOnly(long row) {
  if (row < 0 || row >= GetItemCount()) return;
  SetSelection(row, row);
  SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  selectionMark_ = static_cast<int>(row);
  anchor_ = row;
  EnsureVisible(row);
  AnnounceSelection();
}

void ToolListView::FocusOnly(long row) {
  if (row < 0 || row >= GetItemCount()) return;
  SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  anchor_ = row;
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
  selection_ = SelectionRecord{low, high, {}};
}

void ToolListView::SelectRange(long anchor, long to) {
  const long count = GetItemCount();
  if (count == 0) return;
  anchor = std::clamp(anchor, 0L, count - 1);
  to = std::clamp(to, 0L, count - 1);
  SetSelection(std::min(anchor, to), std::max(anchor, to));
  SetItemState(to, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  selectionMark_ = static_cast<int>(to);
  EnsureVisible(to);
  AnnounceSelection();
}

void ToolListView::SelectAll() {
  const long count = GetItemCount();
  if (count == 0) return;
  SetSelection(0, count - 1);
  const long focused = FocusedRow();
  if (focused >= 0) selectionMark_ = static_cast<int>(focused);
  AnnounceSelection();
}

std::vector<long> ToolListView::SelectedRows() const {
  std::vector<long> rows;
  if (selection_) {
    const SelectionRecord& record = *selection_;
    auto flipped = record.flipped.begin();
    auto outside = [&](long before) {
      for (; flipped != record.flipped.end() && *flipped < before; ++flipped)
        rows.push_back(*flipped);
    };
    outside(record.low);
    for (long row = record.low; row <= record.high; ++row) {
      if (flipped != record.flipped.end() && *flipped == row) {
        ++flipped;
      } else {
        rows.push_back(row);
      }
    }
    outside(std::numeric_limits<long>::max());
    return rows;
  }
  for (long row = -1; (row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;) {
    rows.push_back(row);
  }
  return rows;
}

bool ToolListView::IsRowSelected(long row) const {
  if (row < 0 || row >= GetItemCount()) return false;
  return selection_ ? selection_->Holds(row) : GetItemState(row, wxLIST_STATE_SELECTED) != 0;
}

long ToolListView::FocusedRow() const {
  return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
}

long ToolListView::TopRow() const {
  return GetItemCount() == 0 ? -1 : GetTopItem();
}

void ToolListView::ShowRow(long row) {
  if (row >= 0 && row < GetItemCount()) EnsureVisible(row);
}

bool ToolListView::IsRowVisible(long row) const {
  return !RowScreenRect(row).IsEmpty();
}

wxRect ToolListView::RowScreenRect(long row, int column) const {
  if (row < 0 || row >= GetItemCount() || column >= GetColumnCount()) return {};
  wxRect rect;
  const bool known =
      column < 0 ? GetItemRect(row, rect) : GetSubItemRect(row, column, rect, wxLIST_RECT_BOUNDS);
  if (!known || rect.IsEmpty()) return {};
  // The list tells it in its own client area, where the rows window sits below the header.
  const wxWindow* rows = RowsWindow();
  rect.Offset(-rows->GetPosition());
  const wxSize size = rows->GetClientSize();
  if (column < 0) {
    rect.x = 0;
    rect.width = size.x;
  }
  if (rect.GetBottom() < 0 || rect.y >= size.y || rect.GetRight() < 0 || rect.x >= size.x) {
    return {};
  }
  return wxRect(rows->ClientToScreen(rect.GetPosition()), rect.GetSize());
}

void ToolListView::ScrollToTop(long row) {
  const long count = GetItemCount();
  if (row < 0 || row >= count) return;
  // Showing the last row of the page and then the first brings it up there.
  EnsureVisible(std::min(count - 1, row + std::max(1, GetCountPerPage()) - 1));
  EnsureVisible(row);
}

int ToolListView::ColumnAt(const wxPoint& point) const {
  const int x = CalcUnscrolledPosition(point).x;
  int left = 0;
  for (int column = 0; column < GetColumnCount(); ++column) {
    const int width = GetColumnWidth(column);
    if (x >= left && x < left + width) return column;
    left += width;
  }
  return -1;
}

wxWindow* ToolListView::HeaderWindow() const {
  for (wxWindow* child : GetChildren()) {
    if (child != RowsWindow()) return child;
  }
  return nullptr;
}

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
    SelectRange(anchor_ >= 0 ? anchor_ : from, to);
  } else {
    SelectOnly(to);
  }
}

// Escape ends typed text before it reaches the window (where it would close it).
void ToolListView::OnRowsCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE && !typed_.empty() &&
      std::chrono::steady_clock::now() - typedAt_ < kTypedTextLasts) {
    EndTypedText();
    return;
  }
  event.Skip();
}

void ToolListView::OnRowsChar(wxKeyEvent& event) {
  const wxChar typed = event.GetUnicodeKey();
  const int modifiers = event.GetModifiers();
  if (typed == WXK_NONE || typed < 0x20 || typed == 0x7F ||
      (modifiers != wxMOD_NONE && modifiers != wxMOD_SHIFT) || GetItemCount() == 0) {
    event.Skip();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - typedAt_ >= kTypedTextLasts) typed_.clear();
  // Space toggles the focused row's selection unless a name is being typed.
  if (typed_.empty() && typed == ' ') {
    event.Skip();
    return;
  }
  typedAt_ = now;
  TypeAhead(wxString(typed));
}

// The first row from the focused one (the next one, for a first letter) whose name begins with
// the text typed, ASCII letters in either case.
void ToolListView::TypeAhead(const wxString& typed) {
  const bool first = typed_.empty();
  typed_ += typed.utf8_string();
  std::string needle;
  try {
    needle = AsciiLower(ConvertUtf8(typed_, charset_));
  } catch (const std::exception&) {
    return;
  }
  // Folding bytes is exact in UTF-8. In another charset a character's second byte may look like
  // an ASCII letter: a name found so is checked again in UTF-8.
  const bool utf8 = IsUtf8Charset(charset_);
  const std::string typedLower = AsciiLower(typed_);
  auto begins = [&](std::string_view name) {
    if (name.size() < needle.size() ||
        !EqualsIgnoringAsciiCase(name.substr(0, needle.size()), needle)) {
      return false;
    }
    return utf8 || AsciiLower(ToUtf8(name.substr(0, needle.size()), charset_,
                                     InvalidBytes::kKeep)) == typedLower;
  };
  const long count = GetItemCount();
  const long focused = std::max(0L, FocusedRow());
  const long start = first ? focused + 1 : focused;
  for (long step = 0; step < count; ++step) {
    const long row = (start + step) % count;
    if (begins(rows_.Name(static_cast<std::size_t>(row)))) {
      SelectOnly(row);
      return;
    }
  }
  wxBell();
}

void ToolListView::EndTypedText() {
  if (typed_.empty()) return;
  typed_.clear();
}

// A plain or Ctrl click sets where Shift ranges start; a Shift click selects from there. A right
// click on a row not selected selects it alone, as a click would, before its menu comes.
void ToolListView::OnRowsMouse(wxMouseEvent& event) {
  EndTypedText();
  int flags = 0;
  const long row = HitTest(event.GetPosition(), flags);
  if (row < 0 || (flags & wxLIST_HITTEST_ONITEM) == 0) {
    selection_.reset();  // the list may clear it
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
    SelectRange(anchor_ >= 0 ? anchor_ : row, row);
    return;
  }
  anchor_ = row;
  // A plain click leaves the list's selection that row alone, when the button comes up if the
  // row was one of several selected; the list tells of that as a whole, so the view asks the list
  // until it sets the selection itself again (the list holds few rows apart by then). A Ctrl
  // click changes one row, which the list tells of.
  if (!event.ControlDown()) selection_.reset();
  event.Skip();
}

std::string ToolListView::ToolTipAt(const wxPoint* point, wxRect& area) const {
  long row = FocusedRow();
  int column = kNameColumn;
  if (point != nullptr) {
    int flags = 0;
    row = const_cast<ToolListView*>(this)->HitTest(*point, flags);
    column = ColumnAt(*point);
  }
  if (row < 0 || column < 0) return {};
  const std::string text = Shown(row, column);
  const bool cut = text != Shown(row, column, true);
  wxClientDC dc(RowsWindow());
  dc.SetFont(GetFont());
  if (!cut &&
      dc.GetTextExtent(wxString::FromUTF8(text)).x <= GetColumnWidth(column) - kCellPadding) {
    return {};
  }
  const wxRect cell = RowScreenRect(row, column);
  area = wxRect(RowsWindow()->ScreenToClient(cell.GetPosition()), cell.GetSize());
  return text;
}

void ToolListView::OnRowsPaint(wxPaintEvent& event) {
  event.Skip();
  // The window may reach its size (a small screen, the window manager) after the list's last
  // size event: the columns then catch up on the first drawing short of the edge.
  int right = 0;
  for (int column = 0; column < GetColumnCount(); ++column) right += GetColumnWidth(column);
  if (right < RowsWindow()->GetClientSize().x - 1) CallAfter(&ToolListView::FillLastColumn);
  const long top = TopRow();
  if (top != announcedTop_) {
    announcedTop_ = top;
    if (accessible_) accessible_->Scrolled();
  }
}

void ToolListView::OnFocused(wxListEvent& event) {
  event.Skip();
  const long row = FocusedRow();
  if (row == announcedFocus_) return;
  announcedFocus_ = row;
  if (accessible_) accessible_->FocusMoved();
}

// The selection mark is the row most recently selected.
void ToolListView::OnSelected(wxListEvent& event) {
  selectionMark_ = static_cast<int>(event.GetIndex());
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
  if (changingSelection_ || !selection_) return;
  if (row < 0 || row >= GetItemCount()) {
    selection_.reset();
  } else if (selection_->Holds(row) != selected) {
    if (!selection_->flipped.erase(row)) selection_->flipped.insert(row);
  }
}

void ToolListView::AnnounceSelection() {
  if (!accessible_ || !selectionAnnounced_) return;
  selectionAnnounced_ = false;
  CallAfter([this] {
    selectionAnnounced_ = true;
    if (accessible_) accessible_->SelectionChanged();
    // A focus the list moved without telling (a range, a restored row).
    const long row = FocusedRow();
    if (row != announcedFocus_) {
      announcedFocus_ = row;
      if (accessible_) accessible_->FocusMoved();
    }
  });
}

void ToolListView::AnnounceRowsChanged() {
  if (!accessible_ || !rowsAnnounced_) return;
  rowsAnnounced_ = false;
  CallAfter([this] {
    rowsAnnounced_ = true;
    if (accessible_) accessible_->RowsChanged();
  });
}

void ToolListView::ResetRows() {
  EndTypedText();
  anchor_ = -1;
  announcedFocus_ = -1;
  // The list keeps its idea of what most rows are (selected, after Ctrl+A) over a new count.
  SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  selection_ = SelectionRecord{};
  SetItemCount(0);  // forgets the old rows' scroll position
  UpdateKindColumn();
  SetItemCount(static_cast<long>(rows_.Size()));
  Refresh();
  if (accessible_) accessible_->RowsReset();
}

void ToolListView::UpdateKindColumn() {
  const bool shown = GetColumnCount() > kKindColumn;
  if (kinds_.empty() && shown) {
    DeleteColumn(kKindColumn);
  } else if (!kinds_.empty() && !shown) {
    SetColumnWidth(kAddressColumn, columnWidths_[kAddressColumn]);
    InsertColumn(kKindColumn, wxString::FromUTF8("类型"), wxLIST_FORMAT_LEFT,
                 columnWidths_[kKindColumn]);
  } else {
    return;
  }
  FillLastColumn();
}

void ToolListView::FillLastColumn() {
  const int last = GetColumnCount() - 1;
  if (last < 0 || static_cast<std::size_t>(last) >= columnWidths_.size()) return;
  int left = 0;
  for (int column = 0; column < last; ++column) left += GetColumnWidth(column);
  // A pixel short of the edge, or the list would offer to scroll sideways by it.
  const int width = std::max(columnWidths_[last], RowsWindow()->GetClientSize().x - left - 1);
  if (width != GetColumnWidth(last)) SetColumnWidth(last, width);
}

wxString ToolListView::ColumnTitle(int column) const {
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT);
  if (column < 0 || column >= GetColumnCount() || !GetColumn(column, item)) return {};
  return item.GetText();
}

std::string ToolListView::AccessibleView::ColumnTitle(int column) const {
  return view_.ColumnTitle(column).utf8_string();
}

int ToolListView::AccessibleView::SelectedRow(int nth) const {
  if (nth < 0) return -1;
  if (view_.selection_ && view_.selection_->flipped.empty()) {
    const SelectionRecord& record = *view_.selection_;
    return record.low + nth <= record.high ? static_cast<int>(record.low + nth) : -1;
  }
  if (view_.selection_) {
    const std::vector<long> rows = view_.SelectedRows();
    return static_cast<std::size_t>(nth) < rows.size() ? static_cast<int>(rows[nth]) : -1;
  }
  long row = -1;
  for (int i = 0; i <= nth; ++i) {
    row = view_.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) return -1;
  }
  return static_cast<int>(row);
}

bool ToolListView::AccessibleView::CellScreenRect(int row, int column, int& x, int& y, int& width,
                                                  int& height) const {
  wxRect rect;
  if (row >= 0) {
    rect = view_.RowScreenRect(row, column);
  } else if (const wxWindow* header = view_.HeaderWindow();
             header != nullptr && column >= 0 && column < view_.GetColumnCount()) {
    int left = view_.CalcScrolledPosition(wxPoint()).x;
    for (int c = 0; c < column; ++c) left += view_.GetColumnWidth(c);
    rect = wxRect(header->ClientToScreen(wxPoint(left, 0)),
                  wxSize(view_.GetColumnWidth(column), header->GetClientSize().y));
  }
  if (rect.IsEmpty()) return false;
  x = rect.x;
  y = rect.y;
  width = rect.width;
  height = rect.height;
  return true;
}

void ToolListView::AccessibleView::SelectRow(int row, bool select) {
  if (row < 0 || row >= view_.GetItemCount()) return;
  view_.SetItemState(row, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  view_.AnnounceSelection();
}

void ToolListView::AccessibleView::SelectAllRows(bool select) {
  if (select) {
    view_.SelectAll();
  } else {
    view_.SetSelection(0, -1);
    view_.AnnounceSelection();
  }
}

void ToolListView::AccessibleView::FocusRow(int row) {
  if (row < 0 || row >= view_.GetItemCount()) return;
  view_.RowsWindow()->SetFocus();
  view_.FocusOnly(row);
  view_.EnsureVisible(row);
}

void ToolListView::AccessibleView::ActivateRow(int row) {
  if (row < 0 || row >= view_.GetItemCount()) return;
  if (!view_.IsRowSelected(row)) view_.SelectOnly(row);
  wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, view_.GetId());
  activated.SetEventObject(&view_);
  activated.m_itemIndex = row;
  view_.GetEventHandler()->ProcessEvent(activated);
}

void ToolListView::ListOperations::DeleteAllItems() {
  view_.rows_.Clear();
  view_.kinds_.clear();
  view_.selectionMark_ = -1;
  view_.ResetRows();
}

int ToolListView::ListOperations::InsertItem(int index, std::string_view name) {
  RowStore& rows = view_.rows_;
  const std::size_t at =
      rows.Insert(index < 0 ? rows.Size() : static_cast<std::size_t>(index), name);
  if (!view_.kinds_.empty()) {
    view_.kinds_.clear();
    view_.ResetRows();
    return static_cast<int>(at);
  }
  view_.SetItemCount(static_cast<long>(rows.Size()));
  if (at + 1 < rows.Size()) view_.Refresh();  // the rows after it moved down
  view_.AnnounceRowsChanged();
  return static_cast<int>(at);
}

void ToolListView::ListOperations::SetItemAddress(int index, std::string_view address) {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return;
  view_.rows_.SetAddress(static_cast<std::size_t>(index), address);
  view_.RefreshItem(index);
  view_.AnnounceRowsChanged();
}

std::string ToolListView::ListOperations::GetItemAddress(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return {};
  return view_.rows_.Address(static_cast<std::size_t>(index));
}

// Every row anew in one step.
void ToolListView::ListOperations::ReplaceRows(RowStore rows) {
  view_.rows_ = std::move(rows);
  view_.kinds_.clear();
  view_.selectionMark_ = -1;
  view_.ResetRows();
}

void ToolListView::ListOperations::ShowKinds(std::vector<std::uint8_t> kinds) {
  view_.kinds_ = std::move(kinds);
  view_.UpdateKindColumn();
  view_.Refresh();
  if (view_.accessible_) view_.accessible_->RowsReset();
}

ListViewState ToolListView::ListOperations::ViewState() const {
  return {view_.selectionMark_, static_cast<int>(std::max(0L, view_.TopRow()))};
}

void ToolListView::ListOperations::RestoreViewState(const ListViewState& state) {
  const long count = view_.GetItemCount();
  if (count == 0) return;
  view_.ScrollToTop(std::min<long>(std::max(0, state.top), count - 1));
  if (state.selected < 0 || state.selected >= count) return;
  view_.SetItemState(state.selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  view_.selectionMark_ = state.selected;
  view_.anchor_ = state.selected;
  view_.AnnounceSelection();
}

}  // namespace toolcatalog
