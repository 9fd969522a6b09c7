// The tool list's view: its columns, the rows drawn from the store in their display form, where
// rows and cells are on the screen, tooltips, and the list operations and the accessible table's
// questions answered over it.
#include "app/list/tool_list_view.h"

#include <wx/app.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/text_convert.h"
#include "catalog/catalog.h"
#include "catalog/display_text.h"

namespace toolcatalog {

wxIMPLEMENT_DYNAMIC_CLASS(ToolListView, wxListCtrl);

namespace {
// The kinds column, only while the rows are a search's matches.
constexpr int kKindWidth = 90;
// A cell's padding on either side of its text, as the list draws it.
constexpr int kCellPadding = 8;

// A blank picture `height` pixels high: the list makes each row as high as its small images.
wxBitmap RowSpacer(int height) {
  wxImage image(1, height);
  image.InitAlpha();
  for (int y = 0; y < height; ++y) image.SetAlpha(0, y, 0);
  return wxBitmap(image);
}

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
    DetachPlatformParts();
  }
}

void ToolListView::OnSize(wxSizeEvent& event) {
  event.Skip();
  CallAfter(&ToolListView::FillLastColumn);
}

void ToolListView::SetUp(const wxString& nameTitle, int nameWidth, const wxString& addressTitle,
                         int addressWidth) {
  // Widths as at 96 dpi, in the window's pixels (more of them on a Windows screen at 192 dpi).
  nameWidth = FromDIP(nameWidth);
  addressWidth = FromDIP(addressWidth);
  AppendColumn(nameTitle, wxLIST_FORMAT_LEFT, nameWidth);
  AppendColumn(addressTitle, wxLIST_FORMAT_LEFT, addressWidth);
  columnWidths_ = {nameWidth, addressWidth, FromDIP(kKindWidth)};
  Bind(wxEVT_SIZE, &ToolListView::OnSize, this);
  SetRowHeight(FromDIP(15));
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
  AttachPlatformParts();
}

void ToolListView::SetRowHeight(int pixels) {
  // A new list of the new height, the old one let go only once the list uses the new: Windows'
  // image lists cannot be made again at another size.
  auto images = std::make_unique<wxImageList>(1, pixels, false, 1);
  images->Add(RowSpacer(pixels));
  SetImageList(images.get(), wxIMAGE_LIST_SMALL);
  rowImages_ = std::move(images);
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
  rect.Offset(-RowsOrigin());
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
  const int x = point.x + ScrolledAcross();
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
  // The list keeps its idea of what most rows are (selected, after Ctrl+A) over a new count.
  SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  selection_.NewRows();
  SetItemCount(0);  // forgets the old rows' scroll position
  UpdateKindColumn();
  SetItemCount(static_cast<long>(rows_.Size()));
  Refresh();
  if (accessible_) accessible_->RowsReset();
  FocusFirstRowIfNone();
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
  const int columns = GetColumnCount();
  if (columns <= kAddressColumn || static_cast<std::size_t>(columns) > columnWidths_.size()) {
    return;
  }
  // The address is the long text: it takes the room, and a search's kinds keep their width.
  int others = 0;
  for (int column = 0; column < columns; ++column) {
    if (column != kAddressColumn) others += GetColumnWidth(column);
  }
  // A pixel short of the edge, or the list would offer to scroll sideways by it.
  const int width =
      std::max(columnWidths_[kAddressColumn], RowsWindow()->GetClientSize().x - others - 1);
  if (width != GetColumnWidth(kAddressColumn)) SetColumnWidth(kAddressColumn, width);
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

bool ToolListView::AccessibleView::CellScreenRect(int row, int column, int& x, int& y, int& width,
                                                  int& height) const {
  wxRect rect;
  if (row >= 0) {
    rect = view_.RowScreenRect(row, column);
  } else if (const wxWindow* header = view_.HeaderWindow();
             header != nullptr && column >= 0 && column < view_.GetColumnCount()) {
    int left = -view_.ScrolledAcross();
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
  view_.selection_.SetMark(-1);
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
  view_.FocusFirstRowIfNone();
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
  view_.selection_.SetMark(-1);
  view_.ResetRows();
}

// The rows the list had are kept whole, to come back as they were.
ShownRows ToolListView::ListOperations::ExchangeRows(ShownRows next) {
  ShownRows old{std::exchange(view_.rows_, std::move(next.rows)),
                std::exchange(view_.kinds_, std::move(next.kinds)), ViewState()};
  view_.selection_.SetMark(-1);
  view_.ResetRows();
  RestoreViewState(next.view);
  return old;
}

// A page's rows as they arrive, a batch at a time: the count grows once a batch, and the rows in
// view, the selection and the focused row stay.
void ToolListView::ListOperations::AppendRows(const RowStore& rows, int kind) {
  if (rows.Size() == 0) return;
  RowStore& mine = view_.rows_;
  const bool kindsBefore = !view_.kinds_.empty();
  mine.Append(rows);
  if (kind >= 0) {
    view_.kinds_.resize(mine.Size() - rows.Size(), kCategoryCount);
    view_.kinds_.insert(view_.kinds_.end(), rows.Size(), static_cast<std::uint8_t>(kind));
  } else if (kindsBefore) {
    view_.kinds_.resize(mine.Size(), kCategoryCount);
  }
  if (view_.kinds_.empty() == kindsBefore) view_.UpdateKindColumn();
  view_.SetItemCount(static_cast<long>(mine.Size()));
  view_.AnnounceRowsChanged();
  view_.FocusFirstRowIfNone();
}

void ToolListView::ListOperations::ShowKinds(std::vector<std::uint8_t> kinds) {
  view_.kinds_ = std::move(kinds);
  view_.UpdateKindColumn();
  view_.Refresh();
  if (view_.accessible_) view_.accessible_->RowsReset();
}

ListViewState ToolListView::ListOperations::ViewState() const {
  return {view_.selection_.Mark(), static_cast<int>(std::max(0L, view_.TopRow()))};
}

void ToolListView::ListOperations::RestoreViewState(const ListViewState& state) {
  const long count = view_.GetItemCount();
  if (count == 0) return;
  view_.ScrollToTop(std::min<long>(std::max(0, state.top), count - 1));
  if (state.selected < 0 || state.selected >= count) return;
  view_.SetItemState(state.selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  view_.selection_.SetMark(state.selected);
  view_.selection_.SetAnchor(state.selected);
  view_.AnnounceSelection();
}

}  // namespace toolcatalog
