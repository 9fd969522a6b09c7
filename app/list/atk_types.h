// The accessible table's two GObject types, as its C++ parts see them: the table (an ATK table on
// the list's widget) and its cells, their C structs, and what the C entry points share. The types
// themselves and those entry points are in table_atk.cpp and cell_atk.cpp; what the table keeps
// and tells is in table_core.h.
#pragma once

#include <atk/atk.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <memory>

namespace toolcatalog {
class TableCore;
}

extern "C" {

typedef struct {
  GtkWidgetAccessible parent;
  // Null once the list no longer stands behind the table.
  toolcatalog::TableCore* core;
} ToolcatalogListTable;

typedef struct {
  GtkWidgetAccessibleClass parent_class;
} ToolcatalogListTableClass;

typedef struct {
  AtkObject parent;
  ToolcatalogListTable* table;  // a reference of its own
  int row;                      // -1 for a column's header
  int column;
  unsigned generation;
  gboolean was_selected;
  // The last name handed out: ATK's callers do not own the text they are given.
  gchar* name;
} ToolcatalogListCell;

typedef struct {
  AtkObjectClass parent_class;
} ToolcatalogListCellClass;

GType toolcatalog_list_table_get_type(void);
GType toolcatalog_list_cell_get_type(void);

}  // extern "C"

namespace toolcatalog {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// The C entry points may not let an exception through to GTK: a failed answer is a neutral one.
template <class R, class F>
R Guarded(R fallback, F&& answer) noexcept {
  try {
    return answer();
  } catch (...) {
    return fallback;
  }
}
template <class F>
void GuardedVoid(F&& work) noexcept {
  try {
    work();
  } catch (...) {
  }
}

inline ToolcatalogListTable* AsTable(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, toolcatalog_list_table_get_type(),
                                    ToolcatalogListTable);
}
inline ToolcatalogListCell* AsCell(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, toolcatalog_list_cell_get_type(), ToolcatalogListCell);
}

// The table's core, null once the list is gone.
inline TableCore* CoreOf(gpointer table_object) {
  return table_object ? AsTable(table_object)->core : nullptr;
}
inline TableCore* CoreOfCell(const ToolcatalogListCell* cell) {
  return cell->table ? cell->table->core : nullptr;
}

// How many cell objects live now, in every table. The program never asks: it is here for the
// tests, which show with it that a long list makes no cell a screen reader did not ask for.
int CellObjectsAlive();

// A new cell of `table` for a row's column (row -1: the column's header), a reference of its own.
ToolcatalogListCell* NewCell(ToolcatalogListTable* table, int row, int column, gboolean selected,
                             unsigned generation = 0);
// A new table object on `widget`, standing for no list until a TableCore takes it.
ToolcatalogListTable* NewTable(GtkWidget* widget);

}  // namespace toolcatalog
