// What the list's accessible table keeps and tells: the cell cache and the signals that tell
// screen readers of the list's changes.
#include "app/list/table_core.h"

namespace toolcatalog {
namespace {

// The table's own focus, as the toolkit tells screen readers of it (when idle, after the widget's
// focus events): the focused cell is told after it, or screen readers take the cell's focus for
// noise and then say only the table.
void OnTableFocused(AtkObject*, gchar*, gboolean focused, gpointer core) {
  GuardedVoid([&] { static_cast<TableCore*>(core)->FocusChanged(focused != FALSE); });
}

// Leaving the list: the toolkit tells screen readers of the widget that takes the focus, but not
// that the table lost it (wx's own handler ends the widget's focus-out event before the widget
// accessible's), so the widget's has-focus going is what tells the focused cell.
void OnWidgetHasFocus(GtkWidget* widget, GParamSpec*, gpointer core) {
  if (!gtk_widget_has_focus(widget))
    GuardedVoid([&] { static_cast<TableCore*>(core)->FocusChanged(false); });
}

}  // namespace

TableCore::TableCore(GtkWidget* widget, ToolcatalogListTable* table, AccessibleRows& rows)
    : rows_(rows), widget_(GTK_WIDGET(g_object_ref(widget))), table_(table) {
  table_->core = this;
  known_rows_ = RowCount();
  focus_handler_ =
      g_signal_connect(table_.get(), "state-change::focused", G_CALLBACK(OnTableFocused), this);
  blur_handler_ = g_signal_connect(widget, "notify::has-focus", G_CALLBACK(OnWidgetHasFocus), this);
}

TableCore::~TableCore() {
  g_signal_handler_disconnect(table_.get(), focus_handler_);
  // A widget destroyed first has already dropped its handlers.
  if (g_signal_handler_is_connected(widget_.get(), blur_handler_))
    g_signal_handler_disconnect(widget_.get(), blur_handler_);
  table_->core = nullptr;
  for (auto& [key, cell] : cells_)
    atk_object_notify_state_change(ATK_OBJECT(cell.get()), ATK_STATE_DEFUNCT, TRUE);
  for (auto& header : headers_)
    if (header) atk_object_notify_state_change(ATK_OBJECT(header.get()), ATK_STATE_DEFUNCT, TRUE);
  // Cells hold the table: the cache goes first, and a cell a screen reader still holds is defunct.
  cells_.clear();
  headers_.clear();
  focus_cell_.reset();
  gtk_accessible_set_widget(GTK_ACCESSIBLE(table_.get()), nullptr);
}

bool TableCore::IsAlive(const ToolcatalogListCell* cell) const {
  const int columns = ColumnCount();
  if (cell->column < 0 || cell->column >= columns) return false;
  if (cell->row < 0)
    return static_cast<std::size_t>(cell->column) < headers_.size() &&
           headers_[cell->column].get() == cell;
  return cell->generation == generation_ && cell->row < RowCount();
}

int TableCore::IndexOf(int row, int column) const {
  const int columns = ColumnCount();
  if (row < 0 || column < 0 || column >= columns || row >= RowCount()) return -1;
  const std::int64_t index =
      static_cast<std::int64_t>(columns) + static_cast<std::int64_t>(row) * columns + column;
  return index > INT_MAX ? -1 : static_cast<int>(index);
}

ToolcatalogListCell* TableCore::Child(int index) {
  const int columns = ColumnCount();
  if (index < 0 || columns == 0 || index >= ChildCount()) return nullptr;
  if (index < columns) return Header(index);
  return Cell((index - columns) / columns, (index - columns) % columns);
}

ToolcatalogListCell* TableCore::Header(int column) {
  const int columns = ColumnCount();
  if (column < 0 || column >= columns) return nullptr;
  if (headers_.size() < static_cast<std::size_t>(columns)) headers_.resize(columns);
  GRef<ToolcatalogListCell>& header = headers_[column];
  if (!header) {
    header.reset(NewCell(table_.get(), -1, column, FALSE));
  }
  return header.get();
}

ToolcatalogListCell* TableCore::Cell(int row, int column) {
  if (IndexOf(row, column) < 0) return nullptr;
  const auto found = cells_.find({row, column});
  if (found != cells_.end()) return found->second.get();
  if (cells_.size() >= kCellCacheLimit) LetGoOfHiddenCells();
  GRef<ToolcatalogListCell> cell(
      NewCell(table_.get(), row, column, rows_.IsRowSelected(row) ? TRUE : FALSE, generation_));
  return cells_.emplace(std::make_pair(row, column), std::move(cell)).first->second.get();
}

void TableCore::LetGoOfHiddenCells() {
  const int focused = rows_.FocusedRow();
  for (auto it = cells_.begin(); it != cells_.end();) {
    const int row = it->first.first;
    // A cell a screen reader still holds stays in the cache, so that it stays the same object.
    if (row != focused && G_OBJECT(it->second.get())->ref_count == 1 && !rows_.IsRowShown(row))
      it = cells_.erase(it);
    else
      ++it;
  }
}

void TableCore::RowsReset() {
  ++generation_;
  for (auto& [key, cell] : cells_)
    atk_object_notify_state_change(ATK_OBJECT(cell.get()), ATK_STATE_DEFUNCT, TRUE);
  cells_.clear();
  focus_cell_.reset();
  if (headers_.size() != static_cast<std::size_t>(ColumnCount())) {
    for (auto& header : headers_)
      if (header) atk_object_notify_state_change(ATK_OBJECT(header.get()), ATK_STATE_DEFUNCT, TRUE);
    headers_.clear();
  }
  known_rows_ = RowCount();
  Emit("model-changed");
  Emit("visible-data-changed");
}

void TableCore::RowsChanged() {
  const int rows = RowCount();
  if (rows > known_rows_) {
    g_signal_emit_by_name(table_.get(), "row-inserted", known_rows_, rows - known_rows_);
  } else if (rows < known_rows_) {
    for (auto it = cells_.begin(); it != cells_.end();) {
      if (it->first.first >= rows) {
        atk_object_notify_state_change(ATK_OBJECT(it->second.get()), ATK_STATE_DEFUNCT, TRUE);
        it = cells_.erase(it);
      } else {
        ++it;
      }
    }
    g_signal_emit_by_name(table_.get(), "row-deleted", rows, known_rows_ - rows);
  }
  known_rows_ = rows;
  // Cells whose text a screen reader has read and that now read otherwise say so.
  for (auto& [key, cell] : cells_) {
    if (!cell->name) continue;
    if (rows_.CellText(key.first, key.second) != cell->name)
      g_object_notify(G_OBJECT(cell.get()), "accessible-name");
  }
  Emit("visible-data-changed");
}

void TableCore::FocusMoved() {
  GRef<ToolcatalogListCell> before = std::move(focus_cell_);
  // Without the keyboard focus the list tells nothing; its focused cell says so when asked.
  if (!gtk_widget_has_focus(widget_.get())) return;
  const int row = rows_.FocusedRow();
  ToolcatalogListCell* cell = HasRow(row) ? Cell(row, 0) : nullptr;
  if (before && before.get() != cell)
    atk_object_notify_state_change(ATK_OBJECT(before.get()), ATK_STATE_FOCUSED, FALSE);
  if (!cell) return;
  focus_cell_.reset(AsCell(g_object_ref(cell)));
  atk_object_notify_state_change(ATK_OBJECT(cell), ATK_STATE_FOCUSED, TRUE);
  g_signal_emit_by_name(table_.get(), "active-descendant-changed", cell);
}

// The focused row's cell is focused only while the list has the keyboard focus; entering the list
// tells which cell that is, as a move of the focus onto it.
void TableCore::FocusChanged(bool in) {
  if (in) {
    FocusMoved();
    return;
  }
  if (focus_cell_)
    atk_object_notify_state_change(ATK_OBJECT(focus_cell_.get()), ATK_STATE_FOCUSED, FALSE);
  focus_cell_.reset();
}

void TableCore::SelectionChanged() {
  Emit("selection-changed");
  for (auto& [key, cell] : cells_) {
    const gboolean selected = rows_.IsRowSelected(key.first) ? TRUE : FALSE;
    if (selected == cell->was_selected) continue;
    cell->was_selected = selected;
    atk_object_notify_state_change(ATK_OBJECT(cell.get()), ATK_STATE_SELECTED, selected);
  }
}

void TableCore::Scrolled() {
  Emit("visible-data-changed");
}

}  // namespace toolcatalog
