// The accessible table's cell: its GObject type and the C entry points ATK calls on it (name,
// states, place, action, table cell), each answered from the table's core, and neutral once the
// row it stood for is gone.
#include <string>

#include "app/list/atk_types.h"
#include "app/list/table_core.h"

extern "C" {
static void toolcatalog_list_cell_component_init(AtkComponentIface* iface);
static void toolcatalog_list_cell_action_init(AtkActionIface* iface);
static void toolcatalog_list_cell_table_cell_init(AtkTableCellIface* iface);

// The two init functions and the three interface ones are named by this macro, which also defines
// toolcatalog_list_cell_parent_class, the pointer dispose and finalize chain up through.
G_DEFINE_TYPE_WITH_CODE(
    ToolcatalogListCell, toolcatalog_list_cell, ATK_TYPE_OBJECT,
    G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, toolcatalog_list_cell_component_init)
        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, toolcatalog_list_cell_action_init)
            G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE_CELL, toolcatalog_list_cell_table_cell_init))
}  // extern "C"

namespace toolcatalog {
namespace {
// Raised in the instance init and lowered in finalize, not in dispose, so a cell already disposed
// but still referenced somewhere counts as living.
int cells_alive = 0;  // see CellObjectsAlive
}  // namespace

int CellObjectsAlive() {
  return cells_alive;
}

ToolcatalogListCell* NewCell(ToolcatalogListTable* table, int row, int column, gboolean selected,
                             unsigned generation) {
  ToolcatalogListCell* cell = AsCell(g_object_new(toolcatalog_list_cell_get_type(), nullptr));
  // The cell keeps the table object alive, not the list behind it: the table's core can turn null
  // while cells live, so the entry points fetch it afresh through CoreOfCell on each call.
  cell->table = AsTable(g_object_ref(table));
  cell->row = row;
  cell->column = column;
  cell->generation = generation;
  cell->was_selected = selected;
  // The instance init gave the role of an ordinary cell; only a header needs another.
  if (row < 0) ATK_OBJECT(cell)->role = ATK_ROLE_TABLE_COLUMN_HEADER;
  atk_object_set_parent(ATK_OBJECT(cell), ATK_OBJECT(table));
  return cell;
}

namespace {

// The text returned stays the cell's own. It is replaced only when the row's text has changed, so
// a pointer handed out earlier holds until a later call finds a different text.
const gchar* CellGetName(AtkObject* object) {
  ToolcatalogListCell* cell = AsCell(object);
  GuardedVoid([&] {
    TableCore* core = CoreOfCell(cell);
    if (!core || !core->IsAlive(cell)) return;  // a cell gone keeps the name it last had
    const std::string text = cell->row < 0 ? core->Rows().ColumnTitle(cell->column)
                                           : core->Rows().CellText(cell->row, cell->column);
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
    // Headers take the indexes from 0 by column, so the header of column 2 is child 2 of the
    // table; the core works out the index of a row's cell.
    return cell->row < 0 ? cell->column : core->IndexOf(cell->row, cell->column);
  });
}

AtkStateSet* CellRefStateSet(AtkObject* object) {
  const ToolcatalogListCell* cell = AsCell(object);
  // Made outside the guard, so the caller gets a set of its own to release even if a question to
  // the list throws; it then holds the states added up to that point.
  AtkStateSet* states = atk_state_set_new();
  GuardedVoid([&] {
    TableCore* core = CoreOfCell(cell);
    if (!core || !core->IsAlive(cell)) {
      // A cell whose row is gone has this state alone, which tells a screen reader to drop the
      // object.
      atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
      return;
    }
    const AccessibleRows& rows = core->Rows();
    atk_state_set_add_state(states, ATK_STATE_TRANSIENT);
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    if (gtk_widget_is_sensitive(core->Widget())) {
      atk_state_set_add_state(states, ATK_STATE_ENABLED);
      atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    }
    // A header ends here, neither selectable nor focusable. The rectangle itself is not used, only
    // whether there is one.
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
    // The list's focus is on a whole row, so its first cell stands for it: with row 4 focused,
    // only the cell at row 4, column 0 is active. It counts as focused only while the widget also
    // has the keyboard focus.
    if (cell->column == 0 && rows.FocusedRow() == cell->row) {
      atk_state_set_add_state(states, ATK_STATE_ACTIVE);
      if (gtk_widget_has_focus(core->Widget())) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
  });
  return states;
}

void CellDispose(GObject* object) {
  ToolcatalogListCell* cell = AsCell(object);
  // GObject may run dispose more than once, so the pointer is cleared to give the reference back
  // just once. After that CoreOfCell finds no core and the cell answers as one gone.
  if (cell->table) {
    g_object_unref(cell->table);
    cell->table = nullptr;
  }
  G_OBJECT_CLASS(toolcatalog_list_cell_parent_class)->dispose(object);
}

void CellFinalize(GObject* object) {
  --cells_alive;
  // Freed here rather than in dispose, because a cell disposed but still referenced can be asked
  // for its name and hands out this text.
  g_free(AsCell(object)->name);
  G_OBJECT_CLASS(toolcatalog_list_cell_parent_class)->finalize(object);
}

// The cell's rectangle in the coordinates asked for; false when it is not on the screen.
bool CellExtents(const ToolcatalogListCell* cell, AtkCoordType coords, int& x, int& y, int& width,
                 int& height) {
  TableCore* core = CoreOfCell(cell);
  if (!core || !core->IsAlive(cell) ||
      !core->Rows().CellScreenRect(cell->row, cell->column, x, y, width, height))
    return false;
  // The list answers in screen coordinates, so the other systems are reached by subtracting an
  // origin: a cell at x 340 in a window starting at 300 is at 40.
  if (coords == ATK_XY_WINDOW) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(core->Widget());
    if (GdkWindow* window = gtk_widget_get_window(toplevel)) {
      int origin_x = 0, origin_y = 0;
      gdk_window_get_origin(window, &origin_x, &origin_y);
      x -= origin_x;
      y -= origin_y;
    }
  } else if (coords == ATK_XY_PARENT) {
    int table_x = 0, table_y = 0;
    // Asked for in screen coordinates too, so that the two can be subtracted: a cell at y 250 in a
    // table at y 200 is at 50.
    atk_component_get_extents(ATK_COMPONENT(core->Table()), &table_x, &table_y, nullptr, nullptr,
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
    // CellExtents writes straight into these variables and may have changed some before it failed,
    // so the answer for no place is set again.
    cx = cy = -1;
    cwidth = cheight = 0;
  }
  if (x) *x = cx;
  if (y) *y = cy;
  if (width) *width = cwidth;
  if (height) *height = cheight;
}

// The focus goes to the cell's row, whatever its column; a header cannot take it.
gboolean CellGrabFocus(AtkComponent* component) {
  const ToolcatalogListCell* cell = AsCell(component);
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOfCell(cell);
    if (!core || !core->IsAlive(cell) || cell->row < 0) return FALSE;
    core->Rows().FocusRow(cell->row);
    return TRUE;
  });
}

// A double click may open a box of its own: it runs after the screen reader's call has returned,
// as GTK's buttons do their clicks.
gboolean ActivateLater(gpointer data) {
  const ToolcatalogListCell* cell = AsCell(data);
  GuardedVoid([&] {
    TableCore* core = CoreOfCell(cell);
    // Asked again, since the rows may have changed or the list gone between the request and this
    // idle call.
    if (core && core->IsAlive(cell)) core->Rows().ActivateRow(cell->row);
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
  // The idle source holds a reference of its own, given back when the source is removed, so the
  // cell outlives a caller that lets go of it at once. TRUE thus means the activation is queued,
  // not done.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, ActivateLater, g_object_ref(cell), g_object_unref);
  return TRUE;
}

const gchar* CellGetActionName(AtkAction* action, gint index) {
  return index == 0 && AsCell(action)->row >= 0 ? "activate" : nullptr;
}

gboolean CellGetPosition(AtkTableCell* table_cell, gint* row, gint* column) {
  const ToolcatalogListCell* cell = AsCell(table_cell);
  // A header has no row to tell, and leaves the caller's variables untouched.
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
  // For a header the spans are filled in but the result is FALSE, as it has no position.
  return CellGetPosition(table_cell, row, column);
}

AtkObject* CellGetTable(AtkTableCell* table_cell) {
  ToolcatalogListCell* cell = AsCell(table_cell);
  return cell->table ? ATK_OBJECT(g_object_ref(cell->table)) : nullptr;
}

// The array owns what it holds through its free function, so the header put in gets a reference of
// its own. A header cell, or one whose row is gone, gets an empty array, not null.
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

}  // namespace
}  // namespace toolcatalog

extern "C" {

// Runs inside g_object_new, before NewCell fills in the fields; until then the null table makes
// the cell answer as one gone.
static void toolcatalog_list_cell_init(ToolcatalogListCell* cell) {
  cell->table = nullptr;
  cell->row = -1;
  cell->column = -1;
  cell->generation = 0;
  cell->was_selected = FALSE;
  cell->name = nullptr;
  ATK_OBJECT(cell)->role = ATK_ROLE_TABLE_CELL;
  ++toolcatalog::cells_alive;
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
  // ATK's default position and size functions go through get_extents, so they need no function
  // here.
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

}  // extern "C"
