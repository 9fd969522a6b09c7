// The owner-drawn list's accessible table, built on ATK the way GTK's own tree view builds its
// own: a table whose cells are made only when a screen reader asks for one, and kept in a small
// cache so that the same cell stays the same object while it is of interest.
#include "list_accessible.h"

#include <atk/atk.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace toolcatalog {
namespace {

// Past this many cached cells, cells of rows out of view are let go: a screen reader walking a
// long list must not make the cache as long as the list.
constexpr std::size_t kCellCacheLimit = 256;
constexpr int kFewSelectedRows = 16;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// The C callbacks below may not let an exception through to GTK: a failed answer is a neutral one.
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

class TableCore;

// Cells are made on request only; this shows that a long list makes none of its own accord.
int live_cells = 0;

}  // namespace
}  // namespace toolcatalog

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

}  // extern "C"

namespace toolcatalog {
namespace {

GType ListTableType();
GType ListCellType();

ToolcatalogListTable* AsTable(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, ListTableType(), ToolcatalogListTable);
}
ToolcatalogListCell* AsCell(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, ListCellType(), ToolcatalogListCell);
}

GQuark TableQuark() {
  static const GQuark quark = g_quark_from_static_string("toolcatalog-list-accessible-table");
  return quark;
}

// What the widget's class answered before it was patched, per patched class.
using GetAccessibleFunc = AtkObject* (*)(GtkWidget*);
std::vector<std::pair<GType, GetAccessibleFunc>>& OriginalGetAccessible() {
  static std::vector<std::pair<GType, GetAccessibleFunc>> originals;
  return originals;
}

GetAccessibleFunc OriginalFor(GType type) {
  // A subclass made after the patch copied the patched function: its original is its parent's.
  for (GType t = type; t != 0; t = g_type_parent(t))
    for (const auto& [patched, original] : OriginalGetAccessible())
      if (patched == t) return original;
  return nullptr;
}

AtkObject* PatchedGetAccessible(GtkWidget* widget) {
  if (gpointer table = g_object_get_qdata(G_OBJECT(widget), TableQuark())) return ATK_OBJECT(table);
  const GetAccessibleFunc original = OriginalFor(G_OBJECT_TYPE(widget));
  return original ? original(widget) : nullptr;
}

// The class is patched once and stays patched: widgets without our table get what they got before.
GetAccessibleFunc PatchClassOf(GtkWidget* widget) {
  GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
  if (klass->get_accessible != PatchedGetAccessible) {
    OriginalGetAccessible().emplace_back(G_OBJECT_TYPE(widget), klass->get_accessible);
    klass->get_accessible = PatchedGetAccessible;
  }
  return OriginalFor(G_OBJECT_TYPE(widget));
}

class TableCore {
 public:
  TableCore(GtkWidget* widget, AccessibleRows& rows);
  ~TableCore();
  TableCore(const TableCore&) = delete;
  TableCore& operator=(const TableCore&) = delete;

  AccessibleRows& rows() const { return rows_; }
  GtkWidget* widget() const { return widget_.get(); }
  ToolcatalogListTable* table() const { return table_.get(); }

  int ColumnCount() const { return std::max(0, rows_.ColumnCount()); }
  int RowCount() const { return std::max(0, rows_.RowCount()); }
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
  gulong focus_in_handler_ = 0;
  gulong focus_out_handler_ = 0;
};

// A screen reader that already met the widget's earlier accessible object learns that another
// stands in its place, as it would for a child widget replaced.
void AnnounceReplaced(GtkWidget* widget, AtkObject* gone, AtkObject* come) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (!parent || !gone || !come || gone == come) return;
  AtkObject* parent_accessible = gtk_widget_get_accessible(parent);
  const gint index = atk_object_get_index_in_parent(come);
  if (!parent_accessible || index < 0) return;
  g_signal_emit_by_name(parent_accessible, "children-changed::remove", index, gone);
  g_signal_emit_by_name(parent_accessible, "children-changed::add", index, come);
}

gboolean OnWidgetFocusIn(GtkWidget*, GdkEvent*, gpointer core) {
  GuardedVoid([&] { static_cast<TableCore*>(core)->FocusChanged(true); });
  return FALSE;
}

gboolean OnWidgetFocusOut(GtkWidget*, GdkEvent*, gpointer core) {
  GuardedVoid([&] { static_cast<TableCore*>(core)->FocusChanged(false); });
  return FALSE;
}

TableCore* CoreOf(gpointer table_object) {
  return table_object ? AsTable(table_object)->core : nullptr;
}
TableCore* CoreOfCell(const ToolcatalogListCell* cell) {
  return cell->table ? cell->table->core : nullptr;
}

}  // namespace
}  // namespace toolcatalog

extern "C" {
static void toolcatalog_list_cell_component_init(AtkComponentIface* iface);
static void toolcatalog_list_cell_action_init(AtkActionIface* iface);
static void toolcatalog_list_cell_table_cell_init(AtkTableCellIface* iface);
static void toolcatalog_list_table_table_init(AtkTableIface* iface);
static void toolcatalog_list_table_selection_init(AtkSelectionIface* iface);
static void toolcatalog_list_table_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(
    ToolcatalogListCell, toolcatalog_list_cell, ATK_TYPE_OBJECT,
    G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, toolcatalog_list_cell_component_init)
        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, toolcatalog_list_cell_action_init)
            G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE_CELL, toolcatalog_list_cell_table_cell_init))

G_DEFINE_TYPE_WITH_CODE(ToolcatalogListTable, toolcatalog_list_table, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE, toolcatalog_list_table_table_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION,
                                                  toolcatalog_list_table_selection_init)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT,
                                                      toolcatalog_list_table_component_init))
}  // extern "C"

namespace toolcatalog {
namespace {

GType ListTableType() {
  return toolcatalog_list_table_get_type();
}
GType ListCellType() {
  return toolcatalog_list_cell_get_type();
}

// ---- The cell ----

const gchar* CellGetName(AtkObject* object) {
  ToolcatalogListCell* cell = AsCell(object);
  GuardedVoid([&] {
    TableCore* core = CoreOfCell(cell);
    if (!core || !core->IsAlive(cell)) return;  // a cell gone keeps the name it last had
    const std::string text = cell->row < 0 ? core->rows().ColumnTitle(cell->column)
                                           : core->rows().CellText(cell->row, cell->column);
    if (!cell->name || text != cell->name) {
      g_free(cell->name);
      cell->name = g_strdup(text.c_str());
    }
  });
  if (object->name) return object->name;  // a name set on purpose wins, as anywhere in ATK
  return cell->name ? cell->name : "";
}

gint CellGetIndexInParent(AtkObject* object) {
  const ToolcatalogListCell* cell = AsCell(object);
  return Guarded(-1, [&] {
    TableCore* core = CoreOfCell(cell);
    if (!core || !core->IsAlive(cell)) return -1;
    return cell->row < 0 ? cell->column : core->IndexOf(cell->row, cell->column);
  });
}

AtkStateSet* CellRefStateSet(AtkObject* object) {
  const ToolcatalogListCell* cell = AsCell(object);
  AtkStateSet* states = atk_state_set_new();
  GuardedVoid([&] {
    TableCore* core = CoreOfCell(cell);
    if (!core || !core->IsAlive(cell)) {
      atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
      return;
    }
    const AccessibleRows& rows = core->rows();
    atk_state_set_add_state(states, ATK_STATE_TRANSIENT);
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    if (gtk_widget_is_sensitive(core->widget())) {
      atk_state_set_add_state(states, ATK_STATE_ENABLED);
      atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    }
    if (cell->row < 0) {
      int x = 0, y = 0, width = 0, height = 0;
      if (rows.CellScreenRect(-1, cell->column, x, y, width, height))
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
      return;
    }
    atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
    atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (rows.IsRowShown(cell->row)) atk_state_set_add_state(states, ATK_STATE_SHOWING);
    if (rows.IsRowSelected(cell->row)) atk_state_set_add_state(states, ATK_STATE_SELECTED);
    if (cell->column == 0 && rows.FocusedRow() == cell->row) {
      atk_state_set_add_state(states, ATK_STATE_ACTIVE);
      if (gtk_widget_has_focus(core->widget())) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
  });
  return states;
}

void CellDispose(GObject* object) {
  ToolcatalogListCell* cell = AsCell(object);
  if (cell->table) {
    g_object_unref(cell->table);
    cell->table = nullptr;
  }
  G_OBJECT_CLASS(toolcatalog_list_cell_parent_class)->dispose(object);
}

void CellFinalize(GObject* object) {
  --live_cells;
  g_free(AsCell(object)->name);
  G_OBJECT_CLASS(toolcatalog_list_cell_parent_class)->finalize(object);
}

// The cell's rectangle in the coordinates asked for; false when it is not on the screen.
bool CellExtents(const ToolcatalogListCell* cell, AtkCoordType coords, int& x, int& y, int& width,
                 int& height) {
  TableCore* core = CoreOfCell(cell);
  if (!core || !core->IsAlive(cell) ||
      !core->rows().CellScreenRect(cell->row, cell->column, x, y, width, height))
    return false;
  if (coords == ATK_XY_WINDOW) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(core->widget());
    if (GdkWindow* window = gtk_widget_get_window(toplevel)) {
      int origin_x = 0, origin_y = 0;
      gdk_window_get_origin(window, &origin_x, &origin_y);
      x -= origin_x;
      y -= origin_y;
    }
  } else if (coords == ATK_XY_PARENT) {
    int table_x = 0, table_y = 0;
    atk_component_get_extents(ATK_COMPONENT(core->table()), &table_x, &table_y, nullptr, nullptr,
                              ATK_XY_SCREEN);
    x -= table_x;
    y -= table_y;
  }
  return true;
}

void CellGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                    AtkCoordType coords) {
  int cx = -1, cy = -1, cwidth = 0, cheight = 0;
  if (!Guarded(false,
               [&] { return CellExtents(AsCell(component), coords, cx, cy, cwidth, cheight); })) {
    cx = cy = -1;
    cwidth = cheight = 0;
  }
  if (x) *x = cx;
  if (y) *y = cy;
  if (width) *width = cwidth;
  if (height) *height = cheight;
}

gboolean CellGrabFocus(AtkComponent* component) {
  const ToolcatalogListCell* cell = AsCell(component);
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOfCell(cell);
    if (!core || !core->IsAlive(cell) || cell->row < 0) return FALSE;
    core->rows().FocusRow(cell->row);
    return TRUE;
  });
}

// A double click may open a box of its own: it runs after the screen reader's call has returned,
// as GTK's buttons do their clicks.
gboolean ActivateLater(gpointer data) {
  const ToolcatalogListCell* cell = AsCell(data);
  GuardedVoid([&] {
    TableCore* core = CoreOfCell(cell);
    if (core && core->IsAlive(cell)) core->rows().ActivateRow(cell->row);
  });
  return G_SOURCE_REMOVE;
}

gint CellGetNActions(AtkAction* action) {
  return AsCell(action)->row < 0 ? 0 : 1;
}

gboolean CellDoAction(AtkAction* action, gint index) {
  ToolcatalogListCell* cell = AsCell(action);
  if (index != 0 || cell->row < 0) return FALSE;
  TableCore* core = CoreOfCell(cell);
  if (!core || !Guarded(false, [&] { return core->IsAlive(cell); })) return FALSE;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, ActivateLater, g_object_ref(cell), g_object_unref);
  return TRUE;
}

const gchar* CellGetActionName(AtkAction* action, gint index) {
  return index == 0 && AsCell(action)->row >= 0 ? "activate" : nullptr;
}

gboolean CellGetPosition(AtkTableCell* table_cell, gint* row, gint* column) {
  const ToolcatalogListCell* cell = AsCell(table_cell);
  if (cell->row < 0) return FALSE;
  if (row) *row = cell->row;
  if (column) *column = cell->column;
  return TRUE;
}

gint CellGetSpan(AtkTableCell*) {
  return 1;
}

gboolean CellGetRowColumnSpan(AtkTableCell* table_cell, gint* row, gint* column, gint* row_span,
                              gint* column_span) {
  if (row_span) *row_span = 1;
  if (column_span) *column_span = 1;
  return CellGetPosition(table_cell, row, column);
}

AtkObject* CellGetTable(AtkTableCell* table_cell) {
  ToolcatalogListCell* cell = AsCell(table_cell);
  return cell->table ? ATK_OBJECT(g_object_ref(cell->table)) : nullptr;
}

GPtrArray* CellGetColumnHeaderCells(AtkTableCell* table_cell) {
  const ToolcatalogListCell* cell = AsCell(table_cell);
  GPtrArray* headers = g_ptr_array_new_with_free_func(g_object_unref);
  GuardedVoid([&] {
    TableCore* core = CoreOfCell(cell);
    if (cell->row < 0 || !core || !core->IsAlive(cell)) return;
    if (ToolcatalogListCell* header = core->Header(cell->column))
      g_ptr_array_add(headers, g_object_ref(header));
  });
  return headers;
}

GPtrArray* CellGetRowHeaderCells(AtkTableCell*) {
  return g_ptr_array_new_with_free_func(g_object_unref);
}

// ---- The table ----

// Not the widget accessible's own initialisation: the widget's first accessible object, always made
// before ours, has already hooked the widget's focus, map and size signals, and those announce on
// whatever the widget's accessible object is now. Hooking them again would announce everything
// twice.
void TableInitialize(AtkObject* object, gpointer widget) {
  ATK_OBJECT_CLASS(g_type_class_peek(ATK_TYPE_OBJECT))->initialize(object, widget);
  object->role = ATK_ROLE_TABLE;
}

AtkLayer TableGetLayer(AtkComponent*) {
  return ATK_LAYER_WIDGET;
}

gint TableGetNChildren(AtkObject* object) {
  return Guarded(0, [&] {
    TableCore* core = CoreOf(object);
    return core ? core->ChildCount() : 0;
  });
}

AtkObject* TableRefChild(AtkObject* object, gint index) {
  return Guarded<AtkObject*>(nullptr, [&]() -> AtkObject* {
    TableCore* core = CoreOf(object);
    ToolcatalogListCell* cell = core ? core->Child(index) : nullptr;
    return cell ? ATK_OBJECT(g_object_ref(cell)) : nullptr;
  });
}

AtkStateSet* TableRefStateSet(AtkObject* object) {
  AtkStateSet* states =
      ATK_OBJECT_CLASS(toolcatalog_list_table_parent_class)->ref_state_set(object);
  if (CoreOf(object)) {
    atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
    atk_state_set_add_state(states, ATK_STATE_MULTISELECTABLE);
  } else {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  }
  return states;
}

AtkObject* TableRefAt(AtkTable* table, gint row, gint column) {
  return Guarded<AtkObject*>(nullptr, [&]() -> AtkObject* {
    TableCore* core = CoreOf(table);
    ToolcatalogListCell* cell = core ? core->Cell(row, column) : nullptr;
    return cell ? ATK_OBJECT(g_object_ref(cell)) : nullptr;
  });
}

gint TableGetIndexAt(AtkTable* table, gint row, gint column) {
  return Guarded(-1, [&] {
    TableCore* core = CoreOf(table);
    return core ? core->IndexOf(row, column) : -1;
  });
}

gint TableGetRowAtIndex(AtkTable* table, gint index) {
  return Guarded(-1, [&] {
    TableCore* core = CoreOf(table);
    if (!core) return -1;
    const int columns = core->ColumnCount();
    if (columns == 0 || index < columns || index >= core->ChildCount()) return -1;
    return (index - columns) / columns;
  });
}

gint TableGetColumnAtIndex(AtkTable* table, gint index) {
  return Guarded(-1, [&] {
    TableCore* core = CoreOf(table);
    if (!core) return -1;
    const int columns = core->ColumnCount();
    if (columns == 0 || index < 0 || index >= core->ChildCount()) return -1;
    return index % columns;
  });
}

gint TableGetNRows(AtkTable* table) {
  return Guarded(0, [&] {
    TableCore* core = CoreOf(table);
    return core && core->ColumnCount() > 0 ? core->RowCount() : 0;
  });
}

gint TableGetNColumns(AtkTable* table) {
  return Guarded(0, [&] {
    TableCore* core = CoreOf(table);
    return core ? core->ColumnCount() : 0;
  });
}

gint TableGetSpanAt(AtkTable*, gint, gint) {
  return 1;
}

AtkObject* TableGetColumnHeader(AtkTable* table, gint column) {
  // Not a new reference: the header lives as long as the table's columns do.
  return Guarded<AtkObject*>(nullptr, [&]() -> AtkObject* {
    TableCore* core = CoreOf(table);
    ToolcatalogListCell* header = core ? core->Header(column) : nullptr;
    return header ? ATK_OBJECT(header) : nullptr;
  });
}

const gchar* TableGetColumnDescription(AtkTable* table, gint column) {
  return Guarded<const gchar*>(nullptr, [&]() -> const gchar* {
    TableCore* core = CoreOf(table);
    if (!core || column < 0 || column >= core->ColumnCount()) return nullptr;
    std::string& description = core->Description(column);
    description = core->rows().ColumnTitle(column);
    return description.c_str();
  });
}

bool RowInTable(TableCore* core, int row) {
  return core && row >= 0 && row < core->RowCount();
}

gboolean TableIsRowSelected(AtkTable* table, gint row) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(table);
    return RowInTable(core, row) && core->rows().IsRowSelected(row);
  });
}

gboolean TableIsSelected(AtkTable* table, gint row, gint column) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(table);
    return core && column >= 0 && column < core->ColumnCount() && TableIsRowSelected(table, row);
  });
}

gboolean TableIsColumnSelected(AtkTable*, gint) {
  return FALSE;
}

gint TableGetSelectedRows(AtkTable* table, gint** selected) {
  if (selected) *selected = nullptr;
  return Guarded(0, [&] {
    TableCore* core = CoreOf(table);
    if (!core) return 0;
    const AccessibleRows& list = core->rows();
    const int count = list.SelectedRowCount();
    std::vector<gint> rows;
    if (count <= 0) return 0;
    rows.reserve(count);
    if (count <= kFewSelectedRows) {
      for (int nth = 0; nth < count; ++nth) {
        const int row = list.SelectedRow(nth);
        if (row < 0) break;
        rows.push_back(row);
      }
    } else {
      // Finding the nth selected row may walk the list: many of them are found in one walk.
      for (int row = 0, end = core->RowCount(); row < end && static_cast<int>(rows.size()) < count;
           ++row)
        if (list.IsRowSelected(row)) rows.push_back(row);
    }
    if (selected && !rows.empty()) {
      *selected = g_new(gint, rows.size());
      std::copy(rows.begin(), rows.end(), *selected);
    }
    return static_cast<gint>(rows.size());
  });
}

gint TableGetSelectedColumns(AtkTable*, gint** selected) {
  if (selected) *selected = nullptr;
  return 0;
}

gboolean SelectRow(AtkTable* table, gint row, bool select) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(table);
    if (!RowInTable(core, row)) return FALSE;
    core->rows().SelectRow(row, select);
    return TRUE;
  });
}

gboolean TableAddRowSelection(AtkTable* table, gint row) {
  return SelectRow(table, row, true);
}

gboolean TableRemoveRowSelection(AtkTable* table, gint row) {
  return SelectRow(table, row, false);
}

// AtkSelection speaks of children; a cell's child index selects its row.
gboolean SelectionAddSelection(AtkSelection* selection, gint index) {
  return SelectRow(ATK_TABLE(selection), TableGetRowAtIndex(ATK_TABLE(selection), index), true);
}

gboolean SelectionClearSelection(AtkSelection* selection) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(selection);
    if (!core) return FALSE;
    core->rows().SelectAllRows(false);
    return TRUE;
  });
}

gboolean SelectionSelectAll(AtkSelection* selection) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(selection);
    if (!core) return FALSE;
    core->rows().SelectAllRows(true);
    return TRUE;
  });
}

// The nth selected row's first cell: one selected child per selected row.
AtkObject* SelectionRefSelection(AtkSelection* selection, gint nth) {
  return Guarded<AtkObject*>(nullptr, [&]() -> AtkObject* {
    TableCore* core = CoreOf(selection);
    if (!core || nth < 0) return nullptr;
    const int row = core->rows().SelectedRow(nth);
    ToolcatalogListCell* cell = RowInTable(core, row) ? core->Cell(row, 0) : nullptr;
    return cell ? ATK_OBJECT(g_object_ref(cell)) : nullptr;
  });
}

gint SelectionGetSelectionCount(AtkSelection* selection) {
  return Guarded(0, [&] {
    TableCore* core = CoreOf(selection);
    return core ? std::max(0, core->rows().SelectedRowCount()) : 0;
  });
}

gboolean SelectionIsChildSelected(AtkSelection* selection, gint index) {
  return TableIsRowSelected(ATK_TABLE(selection), TableGetRowAtIndex(ATK_TABLE(selection), index));
}

// As ATK defines it, `nth` counts in the selection, not among the children.
gboolean SelectionRemoveSelection(AtkSelection* selection, gint nth) {
  const int row = Guarded(-1, [&] {
    TableCore* core = CoreOf(selection);
    return core && nth >= 0 ? core->rows().SelectedRow(nth) : -1;
  });
  return SelectRow(ATK_TABLE(selection), row, false);
}

// ---- What the table keeps ----

TableCore::TableCore(GtkWidget* widget, AccessibleRows& rows)
    : rows_(rows), widget_(GTK_WIDGET(g_object_ref(widget))) {
  const GetAccessibleFunc original = PatchClassOf(widget);
  // The widget's own accessible object, made now if it was not before: see TableInitialize. A name
  // given to it carries over.
  AtkObject* before = original ? original(widget) : nullptr;
  table_.reset(AsTable(g_object_new(ListTableType(), "widget", widget, nullptr)));
  table_->core = this;
  atk_object_initialize(ATK_OBJECT(table_.get()), widget);
  if (before && before->name) atk_object_set_name(ATK_OBJECT(table_.get()), before->name);
  if (before && before->description)
    atk_object_set_description(ATK_OBJECT(table_.get()), before->description);
  known_rows_ = RowCount();
  g_object_set_qdata(G_OBJECT(widget), TableQuark(), table_.get());
  // After the widget accessible's own handlers, which announce the table's focus first.
  focus_in_handler_ =
      g_signal_connect_after(widget, "focus-in-event", G_CALLBACK(OnWidgetFocusIn), this);
  focus_out_handler_ =
      g_signal_connect_after(widget, "focus-out-event", G_CALLBACK(OnWidgetFocusOut), this);
  AnnounceReplaced(widget, before, ATK_OBJECT(table_.get()));
}

TableCore::~TableCore() {
  // A widget destroyed first has already dropped every handler.
  for (const gulong handler : {focus_in_handler_, focus_out_handler_})
    if (g_signal_handler_is_connected(widget_.get(), handler))
      g_signal_handler_disconnect(widget_.get(), handler);
  if (g_object_get_qdata(G_OBJECT(widget_.get()), TableQuark()) == table_.get()) {
    g_object_set_qdata(G_OBJECT(widget_.get()), TableQuark(), nullptr);
    AnnounceReplaced(widget_.get(), ATK_OBJECT(table_.get()),
                     gtk_widget_get_accessible(widget_.get()));
  }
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
    header.reset(AsCell(g_object_new(ListCellType(), nullptr)));
    header->table = AsTable(g_object_ref(table_.get()));
    header->row = -1;
    header->column = column;
    ATK_OBJECT(header.get())->role = ATK_ROLE_TABLE_COLUMN_HEADER;
    atk_object_set_parent(ATK_OBJECT(header.get()), ATK_OBJECT(table_.get()));
  }
  return header.get();
}

ToolcatalogListCell* TableCore::Cell(int row, int column) {
  if (IndexOf(row, column) < 0) return nullptr;
  const auto found = cells_.find({row, column});
  if (found != cells_.end()) return found->second.get();
  if (cells_.size() >= kCellCacheLimit) LetGoOfHiddenCells();
  GRef<ToolcatalogListCell> cell(AsCell(g_object_new(ListCellType(), nullptr)));
  cell->table = AsTable(g_object_ref(table_.get()));
  cell->row = row;
  cell->column = column;
  cell->generation = generation_;
  cell->was_selected = rows_.IsRowSelected(row);
  atk_object_set_parent(ATK_OBJECT(cell.get()), ATK_OBJECT(table_.get()));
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
  ToolcatalogListCell* cell = RowInTable(this, row) ? Cell(row, 0) : nullptr;
  if (before && before.get() != cell)
    atk_object_notify_state_change(ATK_OBJECT(before.get()), ATK_STATE_FOCUSED, FALSE);
  if (!cell) return;
  focus_cell_.reset(AsCell(g_object_ref(cell)));
  atk_object_notify_state_change(ATK_OBJECT(cell), ATK_STATE_FOCUSED, TRUE);
  g_signal_emit_by_name(table_.get(), "active-descendant-changed", cell);
}

// The focused row's cell is focused only while the list has the keyboard focus. Entering the list
// tells which cell that is by the cell's own state, not as a move of the focus within the list.
void TableCore::FocusChanged(bool in) {
  if (!in) {
    if (focus_cell_)
      atk_object_notify_state_change(ATK_OBJECT(focus_cell_.get()), ATK_STATE_FOCUSED, FALSE);
    focus_cell_.reset();
    return;
  }
  const int row = rows_.FocusedRow();
  ToolcatalogListCell* cell = RowInTable(this, row) ? Cell(row, 0) : nullptr;
  if (!cell) return;
  focus_cell_.reset(AsCell(g_object_ref(cell)));
  atk_object_notify_state_change(ATK_OBJECT(cell), ATK_STATE_FOCUSED, TRUE);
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

}  // namespace
}  // namespace toolcatalog

extern "C" {

static void toolcatalog_list_cell_init(ToolcatalogListCell* cell) {
  cell->table = nullptr;
  cell->row = -1;
  cell->column = -1;
  cell->generation = 0;
  cell->was_selected = FALSE;
  cell->name = nullptr;
  ATK_OBJECT(cell)->role = ATK_ROLE_TABLE_CELL;
  ++toolcatalog::live_cells;
}

static void toolcatalog_list_cell_class_init(ToolcatalogListCellClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = toolcatalog::CellDispose;
  G_OBJECT_CLASS(klass)->finalize = toolcatalog::CellFinalize;
  AtkObjectClass* atk_class = ATK_OBJECT_CLASS(klass);
  atk_class->get_name = toolcatalog::CellGetName;
  atk_class->get_index_in_parent = toolcatalog::CellGetIndexInParent;
  atk_class->ref_state_set = toolcatalog::CellRefStateSet;
}

static void toolcatalog_list_cell_component_init(AtkComponentIface* iface) {
  iface->get_extents = toolcatalog::CellGetExtents;
  iface->grab_focus = toolcatalog::CellGrabFocus;
}

static void toolcatalog_list_cell_action_init(AtkActionIface* iface) {
  iface->get_n_actions = toolcatalog::CellGetNActions;
  iface->do_action = toolcatalog::CellDoAction;
  iface->get_name = toolcatalog::CellGetActionName;
}

static void toolcatalog_list_cell_table_cell_init(AtkTableCellIface* iface) {
  iface->get_position = toolcatalog::CellGetPosition;
  iface->get_row_span = toolcatalog::CellGetSpan;
  iface->get_column_span = toolcatalog::CellGetSpan;
  iface->get_row_column_span = toolcatalog::CellGetRowColumnSpan;
  iface->get_table = toolcatalog::CellGetTable;
  iface->get_column_header_cells = toolcatalog::CellGetColumnHeaderCells;
  iface->get_row_header_cells = toolcatalog::CellGetRowHeaderCells;
}

static void toolcatalog_list_table_init(ToolcatalogListTable* table) {
  table->core = nullptr;
}

static void toolcatalog_list_table_class_init(ToolcatalogListTableClass* klass) {
  AtkObjectClass* atk_class = ATK_OBJECT_CLASS(klass);
  atk_class->initialize = toolcatalog::TableInitialize;
  atk_class->get_n_children = toolcatalog::TableGetNChildren;
  atk_class->ref_child = toolcatalog::TableRefChild;
  atk_class->ref_state_set = toolcatalog::TableRefStateSet;
}

static void toolcatalog_list_table_table_init(AtkTableIface* iface) {
  iface->ref_at = toolcatalog::TableRefAt;
  iface->get_index_at = toolcatalog::TableGetIndexAt;
  iface->get_column_at_index = toolcatalog::TableGetColumnAtIndex;
  iface->get_row_at_index = toolcatalog::TableGetRowAtIndex;
  iface->get_n_columns = toolcatalog::TableGetNColumns;
  iface->get_n_rows = toolcatalog::TableGetNRows;
  iface->get_column_extent_at = toolcatalog::TableGetSpanAt;
  iface->get_row_extent_at = toolcatalog::TableGetSpanAt;
  iface->get_column_header = toolcatalog::TableGetColumnHeader;
  iface->get_column_description = toolcatalog::TableGetColumnDescription;
  iface->is_column_selected = toolcatalog::TableIsColumnSelected;
  iface->is_row_selected = toolcatalog::TableIsRowSelected;
  iface->is_selected = toolcatalog::TableIsSelected;
  iface->get_selected_rows = toolcatalog::TableGetSelectedRows;
  iface->get_selected_columns = toolcatalog::TableGetSelectedColumns;
  iface->add_row_selection = toolcatalog::TableAddRowSelection;
  iface->remove_row_selection = toolcatalog::TableRemoveRowSelection;
}

// The rest of the component is the widget accessible's, copied into this one by GObject.
static void toolcatalog_list_table_component_init(AtkComponentIface* iface) {
  iface->get_layer = toolcatalog::TableGetLayer;
}

static void toolcatalog_list_table_selection_init(AtkSelectionIface* iface) {
  iface->add_selection = toolcatalog::SelectionAddSelection;
  iface->clear_selection = toolcatalog::SelectionClearSelection;
  iface->ref_selection = toolcatalog::SelectionRefSelection;
  iface->get_selection_count = toolcatalog::SelectionGetSelectionCount;
  iface->is_child_selected = toolcatalog::SelectionIsChildSelected;
  iface->remove_selection = toolcatalog::SelectionRemoveSelection;
  iface->select_all_selection = toolcatalog::SelectionSelectAll;
}

}  // extern "C"

namespace toolcatalog {

struct ListAccessible::Impl {
  Impl(GtkWidget* widget, AccessibleRows& rows) : core(widget, rows) {}
  TableCore core;
};

ListAccessible::ListAccessible(GtkWidget* widget, AccessibleRows& rows)
    : impl_(std::make_unique<Impl>(widget, rows)) {}

ListAccessible::~ListAccessible() = default;

void ListAccessible::RowsReset() {
  GuardedVoid([&] { impl_->core.RowsReset(); });
}
void ListAccessible::RowsChanged() {
  GuardedVoid([&] { impl_->core.RowsChanged(); });
}
void ListAccessible::FocusMoved() {
  GuardedVoid([&] { impl_->core.FocusMoved(); });
}
void ListAccessible::SelectionChanged() {
  GuardedVoid([&] { impl_->core.SelectionChanged(); });
}
void ListAccessible::Scrolled() {
  GuardedVoid([&] { impl_->core.Scrolled(); });
}

int ListAccessible::LiveCellCount() {
  return live_cells;
}

}  // namespace toolcatalog
