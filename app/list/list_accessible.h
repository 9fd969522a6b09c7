// What a screen reader gets from the owner-drawn tool list: a table whose rows and cells are read
// from the list when asked for, so a list of any length costs the table nothing per row.
#pragma once

#include <memory>

#include "app/list/accessible_rows.h"

typedef struct _GtkWidget GtkWidget;

namespace toolcatalog {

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
