#include "tool_list_view.h"

#include <wx/app.h>

#include <algorithm>
#include <exception>
#include <limits>

#include "catalog.h"
#include "display_text.h"
#include "text_convert.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace toolcatalog {

wxIMPLEMENT_DYNAMIC_CLASS(ToolListView, wxDataViewCtrl);

namespace {
// The kinds column, only while the rows are a search's matches.
constexpr int kKindWidth = 90;
}  // namespace

void ToolListModel::GetValueByRow(wxVariant& value, unsigned row, unsigned column) const {
  value = wxString::FromUTF8(view_.Shown(static_cast<long>(row), static_cast<int>(column)));
}

ToolListView::ToolListView() : charset_(LocaleCharset()), model_(new ToolListModel(*this)) {}

void ToolListView::SetUp(const wxString& nameTitle, int nameWidth, const wxString& addressTitle,
                         int addressWidth) {
  AssociateModel(model_.get());
  AppendTextColumn(nameTitle, kNameColumn, wxDATAVIEW_CELL_INERT, nameWidth, wxALIGN_LEFT,
                   wxDATAVIEW_COL_RESIZABLE);
  AppendTextColumn(addressTitle, kAddressColumn, wxDATAVIEW_CELL_INERT, addressWidth, wxALIGN_LEFT,
                   wxDATAVIEW_COL_RESIZABLE);
  Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &ToolListView::OnSelectionChanged, this);
  Bind(wxEVT_KEY_DOWN, &ToolListView::OnUsed<wxKeyEvent>, this);
  Bind(wxEVT_SET_FOCUS, &ToolListView::OnUsed<wxFocusEvent>, this);
  Bind(wxEVT_LEFT_DOWN, &ToolListView::OnUsed<wxMouseEvent>, this);
#ifdef __WXGTK__
  // Every row as high as the first: the list then never measures rows one by one, which at a
  // million rows would take seconds, and knows every row's place at once.
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(GtkGetTreeView()), TRUE);
#endif
  InitToolkitParts();
}

// The selection mark is the row most recently selected: the one the user's click, key or Ctrl+A
// left the focus on, when it is selected (a Ctrl+click that unselects a row leaves the mark).
void ToolListView::OnSelectionChanged(wxDataViewEvent& event) {
  pendingFocus_ = {};
  const long row = FocusedRow();
  if (row >= 0 && IsRowSelected(row)) selectionMark_ = static_cast<int>(row);
  event.Skip();
}

// A click puts the focus where it lands; a key or the focus coming puts it on the row restored.
template <class Event>
void ToolListView::OnUsed(Event& event) {
  if (pendingFocus_.IsOk()) {
    const wxDataViewItem item = pendingFocus_;
    pendingFocus_ = {};
    if (event.GetEventType() != wxEVT_LEFT_DOWN) SetCurrentItem(item);
  }
  event.Skip();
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

long ToolListView::RowOf(const wxDataViewItem& item) const {
  if (!item.IsOk()) return -1;
  const unsigned row = model_->GetRow(item);
  return row < rows_.Size() ? static_cast<long>(row) : -1;
}

wxDataViewItem ToolListView::ItemOf(long row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.Size()) return {};
  return model_->GetItem(static_cast<unsigned>(row));
}

void ToolListView::SelectOnly(long row) {
  const wxDataViewItem item = ItemOf(row);
  if (!item.IsOk()) return;
#ifdef __WXGTK__
  // What a click on the row does: the cursor there, it alone selected, and the anchor of Shift
  // ranges there too (the toolkit's own cursor setting keeps the anchor where it was).
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(GtkGetTreeView()), path, nullptr, FALSE);
  gtk_tree_path_free(path);
#else
  UnselectAll();
  Select(item);
  SetCurrentItem(item);
#endif
  selectionMark_ = static_cast<int>(row);
  EnsureVisible(item);
}

std::vector<long> ToolListView::SelectedRows() const {
  wxDataViewItemArray items;
  GetSelections(items);
  std::vector<long> rows;
  rows.reserve(items.size());
  for (const wxDataViewItem& item : items) {
    const long row = RowOf(item);
    if (row >= 0) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool ToolListView::IsRowSelected(long row) const {
  const wxDataViewItem item = ItemOf(row);
  return item.IsOk() && IsSelected(item);
}

long ToolListView::FocusedRow() const {
  return RowOf(GetCurrentItem());
}

long ToolListView::TopRow() const {
  return RowOf(GetTopItem());
}

void ToolListView::ShowRow(long row) {
  const wxDataViewItem item = ItemOf(row);
  if (item.IsOk()) EnsureVisible(item);
}

bool ToolListView::IsRowVisible(long row) const {
  if (row < 0 || row >= GetItemCount()) return false;
  const long top = TopRow();
  return top >= 0 && row >= top && row < top + std::max(1, GetCountPerPage());
}

wxRect ToolListView::RowScreenRect(long row, int column) const {
  const wxDataViewItem item = ItemOf(row);
  if (!item.IsOk()) return {};
  const wxDataViewColumn* shown = nullptr;
  if (column >= 0) {
    for (unsigned i = 0; i < GetColumnCount(); ++i) {
      if (GetColumn(i)->GetModelColumn() == static_cast<unsigned>(column)) shown = GetColumn(i);
    }
    if (shown == nullptr) return {};
  }
#ifdef __WXGTK__
  // The rows' own window (below the header) is where the toolkit measures rows from.
  auto* tree = GTK_TREE_VIEW(const_cast<ToolListView*>(this)->GtkGetTreeView());
  GdkWindow* rows = gtk_tree_view_get_bin_window(tree);
  if (rows == nullptr) return {};
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
  GdkRectangle cell;
  gtk_tree_view_get_background_area(
      tree, path, shown != nullptr ? GTK_TREE_VIEW_COLUMN(shown->GetGtkHandle()) : nullptr, &cell);
  gtk_tree_path_free(path);
  const int height = gdk_window_get_height(rows);
  if (cell.height <= 0 || cell.y + cell.height <= 0 || cell.y >= height) return {};
  if (shown == nullptr) {
    cell.x = 0;
    cell.width = gdk_window_get_width(rows);
  }
  int x = 0, y = 0;
  gdk_window_get_origin(rows, &x, &y);
  return wxRect(x + cell.x, y + cell.y, cell.width, cell.height);
#else
  const wxRect rect = GetItemRect(item, shown);
  return rect.IsEmpty() ? rect : wxRect(ClientToScreen(rect.GetPosition()), rect.GetSize());
#endif
}

void ToolListView::ScrollToTop(long row) {
  const wxDataViewItem item = ItemOf(row);
  if (!item.IsOk()) return;
#ifdef __WXGTK__
  // Aligned at the top; before the list has its size the toolkit keeps this and does it then.
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(GtkGetTreeView()), path, nullptr, TRUE, 0.0F, 0.0F);
  gtk_tree_path_free(path);
#else
  // Showing the last row of the page and then the first brings it up there.
  EnsureVisible(ItemOf(std::min(GetItemCount() - 1, row + std::max(1, GetCountPerPage()) - 1)));
  EnsureVisible(item);
#endif
}

void ToolListView::ResetRows() {
  pendingFocus_ = {};
  model_->Reset(static_cast<unsigned>(rows_.Size()));
  UpdateKindColumn();
}

void ToolListView::UpdateKindColumn() {
  if (kinds_.empty() && kindColumn_ != nullptr) {
    DeleteColumn(kindColumn_);
    kindColumn_ = nullptr;
  } else if (!kinds_.empty() && kindColumn_ == nullptr) {
    kindColumn_ = AppendTextColumn(wxString::FromUTF8("类型"), kKindColumn, wxDATAVIEW_CELL_INERT,
                                   FromDIP(kKindWidth), wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
  }
}

#ifdef __WXGTK__
namespace {
// A name or address longer than its column, or cut at the display form's cap, shows its display
// form (up to that cap) in a tooltip.
gboolean QueryToolTip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                      gpointer data) {
  const auto* view = static_cast<const ToolListView*>(data);
  auto* tree = GTK_TREE_VIEW(widget);
  GtkTreePath* path = nullptr;
  if (!gtk_tree_view_get_tooltip_context(tree, &x, &y, keyboard, nullptr, &path, nullptr)) {
    return FALSE;
  }
  GtkTreeViewColumn* column = nullptr;
  if (keyboard) {
    gtk_tree_view_get_cursor(tree, nullptr, &column);
  } else {
    gtk_tree_view_get_path_at_pos(tree, x, y, nullptr, &column, nullptr, nullptr);
  }
  const long row = gtk_tree_path_get_indices(path)[0];
  int shownColumn = -1;
  for (unsigned i = 0; i < view->GetColumnCount(); ++i) {
    wxDataViewColumn* candidate = view->GetColumn(i);
    if (candidate->GetGtkHandle() == reinterpret_cast<GtkWidget*>(column)) {
      shownColumn = static_cast<int>(candidate->GetModelColumn());
    }
  }
  gboolean shows = FALSE;
  if (column != nullptr && shownColumn >= 0) {
    const std::string text = view->Shown(row, shownColumn);
    const bool cut = text != view->Shown(row, shownColumn, true);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    // The cell's padding on either side of the text.
    const int room = gtk_tree_view_column_get_width(column) - 8;
    if (cut || width > room) {
      gtk_tooltip_set_text(tooltip, text.c_str());
      gtk_tree_view_set_tooltip_row(tree, tooltip, path);
      shows = TRUE;
    }
  }
  gtk_tree_path_free(path);
  return shows;
}

// The mouse's side buttons over the column headers, which the toolkit tells nobody about (over
// the rows it does): they come to the list as over the rows.
gboolean HeaderButtonPress(GtkWidget* widget, GdkEventButton* press, gpointer data) {
  if (press->type != GDK_BUTTON_PRESS || (press->button != 8 && press->button != 9) ||
      press->window == gtk_tree_view_get_bin_window(GTK_TREE_VIEW(widget))) {
    return FALSE;
  }
  auto* view = static_cast<ToolListView*>(data);
  wxMouseEvent mouse(press->button == 8 ? wxEVT_AUX1_DOWN : wxEVT_AUX2_DOWN);
  mouse.SetEventObject(view);
  mouse.SetId(view->GetId());
  try {
    view->HandleWindowEvent(mouse);
  } catch (...) {
    // Not through the toolkit's C code: thrown again from the event loop, which reports it.
    wxTheApp->CallAfter([error = std::current_exception()] { std::rethrow_exception(error); });
  }
  return TRUE;
}
}  // namespace
#endif

void ToolListView::InitToolkitParts() {
#ifdef __WXGTK__
  GtkWidget* tree = GtkGetTreeView();
  gtk_widget_set_has_tooltip(tree, TRUE);
  g_signal_connect(tree, "query-tooltip", G_CALLBACK(QueryToolTip), this);
  g_signal_connect(tree, "button-press-event", G_CALLBACK(HeaderButtonPress), this);
#endif
}

void ToolListView::ListOperations::DeleteAllItems() {
  view_.rows_.Clear();
  view_.kinds_.clear();
  view_.ResetRows();
  view_.selectionMark_ = -1;
}

int ToolListView::ListOperations::InsertItem(int index, std::string_view name) {
  RowStore& rows = view_.rows_;
  const std::size_t at =
      rows.Insert(index < 0 ? rows.Size() : static_cast<std::size_t>(index), name);
  if (!view_.kinds_.empty()) {
    view_.kinds_.clear();
    view_.ResetRows();
  } else {
    view_.model_->RowInserted(static_cast<unsigned>(at));
  }
  return static_cast<int>(at);
}

void ToolListView::ListOperations::SetItemAddress(int index, std::string_view address) {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return;
  view_.rows_.SetAddress(static_cast<std::size_t>(index), address);
  view_.model_->RowChanged(static_cast<unsigned>(index));
}

std::string ToolListView::ListOperations::GetItemAddress(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= view_.rows_.Size()) return {};
  return view_.rows_.Address(static_cast<std::size_t>(index));
}

// Every row anew in one step: the native list then rebuilds itself once, not once per row.
void ToolListView::ListOperations::ReplaceRows(RowStore rows) {
  view_.rows_ = std::move(rows);
  view_.kinds_.clear();
  view_.ResetRows();
  view_.selectionMark_ = -1;
  view_.ScrollToTop(0);
}

void ToolListView::ListOperations::ShowKinds(std::vector<std::uint8_t> kinds) {
  view_.kinds_ = std::move(kinds);
  view_.UpdateKindColumn();
  view_.Refresh();
}

ListViewState ToolListView::ListOperations::ViewState() const {
  return {view_.selectionMark_, static_cast<int>(std::max(0L, view_.TopRow()))};
}

void ToolListView::ListOperations::RestoreViewState(const ListViewState& state) {
  const long count = view_.GetItemCount();
  if (count == 0) return;
  // The top row, and the row selected without scrolling to it: the list lays the new rows out
  // later, and would then scroll to the focused row, undoing the top row. The focus goes to the
  // row when the user next uses the list, by then laid out.
  view_.ScrollToTop(std::min<long>(std::max(0, state.top), count - 1));
  if (state.selected < 0 || state.selected >= count) return;
  const wxDataViewItem item = view_.ItemOf(state.selected);
  view_.Select(item);
  view_.selectionMark_ = state.selected;
  view_.pendingFocus_ = item;
}

}  // namespace toolcatalog
