// What a screen reader gets from the owner-drawn tool list: a table whose rows and cells are read
// from the list when asked for, so a list of any length costs the table nothing per row.
#pragma once

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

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

// Makes `widget`'s accessible object a table over `rows` for as long as this lives. The list tells
// it what changed, and it tells screen readers. Where the toolkit is not as the table needs it
// (checked here), the widget keeps the toolkit's own accessible object, one line on standard error
// says so, and what the list tells goes nowhere.
class ListAccessible {
 public:
  ListAccessible(GtkWidget* widget, AccessibleRows& rows);
  ~ListAccessible();
  ListAccessible(const ListAccessible&) = delete;
  ListAccessible& operator=(const ListAccessible&) = delete;

  // Whether the table stands for the widget.
  bool Attached() const;

  // Every row anew, or the columns changed: cells handed out before no longer stand for a row.
  void RowsReset();
  // Rows added at the end (a page still arriving) or a row's text changed.
  void RowsChanged();
  // The focused row moved.
  void FocusMoved();
  void SelectionChanged();
  // Other rows came into view.
  void Scrolled();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolcatalog
