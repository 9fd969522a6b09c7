// The list as its accessible table sees it: what the table reads and what a screen reader may
// ask the list to do.
#pragma once

#include <string>

namespace toolcatalog {

// The list as its accessible table reads and drives it. Rows and columns count from 0; texts are
// UTF-8, as the list draws them.
class AccessibleRows {
 public:
  virtual ~AccessibleRows() = default;

  virtual int RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  virtual std::string ColumnTitle(int column) const = 0;
  virtual std::string CellText(int row, int column) const = 0;

  virtual bool IsRowSelected(int row) const = 0;
  virtual int SelectedRowCount() const = 0;
  // The `nth` selected row in row order, -1 when there are not that many.
  virtual int SelectedRow(int nth) const = 0;
  // The row the keyboard focus is on, -1 for none.
  virtual int FocusedRow() const = 0;
  // Whether any of the row is in view.
  virtual bool IsRowShown(int row) const = 0;
  // A cell's rectangle on the screen (row -1: the column's header); false when out of view.
  virtual bool CellScreenRect(int row, int column, int& x, int& y, int& width,
                              int& height) const = 0;

  // What a screen reader may ask for, as the user would do it.
  virtual void SelectRow(int row, bool select) = 0;
  virtual void SelectAllRows(bool select) = 0;
  // The focus onto the row (and the list), scrolled into view.
  virtual void FocusRow(int row) = 0;
  // As a double click on the row.
  virtual void ActivateRow(int row) = 0;
};

}  // namespace toolcatalog
