// What the list's accessible table keeps and tells, in C++: the cells handed out to screen
// readers (made when asked for, kept in a small cache), and the signals that tell them of the
// list's changes. The GObject structs it fills are in atk_types.h.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/list/accessible_rows.h"
#include "app/list/atk_types.h"

namespace toolcatalog {

// Past this many cached cells, cells of rows out of view are let go: a screen reader walking a
// long list must not make the cache as long as the list. Cells of rows in view, of the focused
// row, and cells a screen reader still holds stay.
inline constexpr std::size_t kCellCacheLimit = 256;

class TableCore {
 public:
  // `table` is made by the caller on `widget` and set up to stand for the list; this keeps it.
  TableCore(GtkWidget* widget, ToolcatalogListTable* table, AccessibleRows& rows);
  ~TableCore();
  TableCore(const TableCore&) = delete;
  TableCore& operator=(const TableCore&) = delete;

  AccessibleRows& Rows() const { return rows_; }
  GtkWidget* Widget() const { return widget_.get(); }
  ToolcatalogListTable* Table() const { return table_.get(); }

  int ColumnCount() const { return std::max(0, rows_.ColumnCount()); }
  int RowCount() const { return std::max(0, rows_.RowCount()); }
  bool HasRow(int row) const { return row >= 0 && row < RowCount(); }
  int ChildCount() const {
    const std::int64_t columns = ColumnCount();
    return static_cast<int>(std::min<std::int64_t>(INT_MAX, columns + columns * RowCount()));
  }
  // Borrowed; made when first asked for. Null outside the table.
  ToolcatalogListCell* Cell(int row, int column);
  ToolcatalogListCell* Header(int column);
  ToolcatalogListCell* Child(int index);
  bool IsAlive(const ToolcatalogListCell* cell) const;
  int IndexOf(int row, int column) const;

  // Stays where it is while other columns' descriptions come and go: callers keep the text.
  std::string& Description(int column) { return descriptions_[column]; }

  void RowsReset();
  void RowsChanged();
  void FocusMoved();
  void SelectionChanged();
  void Scrolled();
  void FocusChanged(bool in);

 private:
  void LetGoOfHiddenCells();
  void Emit(const char* signal) { g_signal_emit_by_name(table_.get(), signal); }

  AccessibleRows& rows_;
  GRef<GtkWidget> widget_;
  GRef<ToolcatalogListTable> table_;
  // Cells handed out in an earlier generation stand for no row any more.
  unsigned generation_ = 0;
  std::map<std::pair<int, int>, GRef<ToolcatalogListCell>> cells_;
  std::vector<GRef<ToolcatalogListCell>> headers_;
  GRef<ToolcatalogListCell> focus_cell_;
  int known_rows_ = 0;
  std::map<int, std::string> descriptions_;
  gulong focus_handler_ = 0;
  gulong blur_handler_ = 0;
};

}  // namespace toolcatalog
