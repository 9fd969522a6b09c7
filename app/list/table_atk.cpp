// The accessible table's own GObject type, a GTK widget accessible with the ATK table and
// selection interfaces, and the C entry points ATK calls on it: each asks the table's core, and
// answers as an empty table once the list is gone.
#include <algorithm>
#include <vector>

#include "app/list/atk_types.h"
#include "app/list/table_core.h"

extern "C" {
// Declared ahead because the type definition below names these three, while their bodies need the
// entry points defined further down.
static void toolcatalog_list_table_table_init(AtkTableIface* iface);
static void toolcatalog_list_table_selection_init(AtkSelectionIface* iface);
static void toolcatalog_list_table_component_init(AtkComponentIface* iface);

// Besides registering the type, this defines toolcatalog_list_table_parent_class, which
// TableRefStateSet calls through. The component interface is implemented again only to replace its
// layer answer.
G_DEFINE_TYPE_WITH_CODE(ToolcatalogListTable, toolcatalog_list_table, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE, toolcatalog_list_table_table_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION,
                                                  toolcatalog_list_table_selection_init)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT,
                                                      toolcatalog_list_table_component_init))
}  // extern "C"

namespace toolcatalog {

// Makes a table for `widget` with no core yet, so it answers as empty until a TableCore is built
// over it and sets `core`. The reference returned is the caller's to keep or release.
ToolcatalogListTable* NewTable(GtkWidget* widget) {
  ToolcatalogListTable* table =
      AsTable(g_object_new(toolcatalog_list_table_get_type(), "widget", widget, nullptr));
  // g_object_new alone doesn't run the ATK initialisation. This call reaches TableInitialize,
  // which sets the table role.
  atk_object_initialize(ATK_OBJECT(table), widget);
  return table;
}

namespace {

// Up to this many selected rows are found one by one; more in one walk of the list.
constexpr int kFewSelectedRows = 16;

// Not the widget accessible's own initialisation: the widget's first accessible object, always made
// before ours, has already hooked the widget's focus, map and size signals, and those announce on
// whatever the widget's accessible object is now. Hooking them again would announce everything
// twice.
void TableInitialize(AtkObject* object, gpointer widget) {
  // Peeking takes no reference on the class, and needs none: AtkObject's class exists as long as
  // an instance of a type derived from it does.
  ATK_OBJECT_CLASS(g_type_class_peek(ATK_TYPE_OBJECT))->initialize(object, widget);
  object->role = ATK_ROLE_TABLE;
}

AtkLayer TableGetLayer(AtkComponent*) {
  return ATK_LAYER_WIDGET;
}

// The children are the column headers first, then the cells row by row. With 3 columns and 10 rows
// there are 3 + 30 = 33.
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
    // The caller gets a reference of its own, on top of the cache's. That extra count is what
    // makes LetGoOfHiddenCells keep a cell that is still held.
    return cell ? ATK_OBJECT(g_object_ref(cell)) : nullptr;
  });
}

AtkStateSet* TableRefStateSet(AtkObject* object) {
  AtkStateSet* states =
      ATK_OBJECT_CLASS(toolcatalog_list_table_parent_class)->ref_state_set(object);
  if (CoreOf(object)) {
    // Says that the table itself reports which child is active, which FocusMoved does with
    // active-descendant-changed, so that clients need not follow every cell.
    atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
    atk_state_set_add_state(states, ATK_STATE_MULTISELECTABLE);
  } else {
    // A client may still hold the table after ~TableCore has cleared `core`. This state tells it
    // that the object no longer stands for anything.
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  }
  return states;
}

// Reaches body cells only: row -1, which header cells carry, is refused by Cell. Headers come
// through TableGetColumnHeader or as the first children.
AtkObject* TableRefAt(AtkTable* table, gint row, gint column) {
  return Guarded<AtkObject*>(nullptr, [&]() -> AtkObject* {
    TableCore* core = CoreOf(table);
    ToolcatalogListCell* cell = core ? core->Cell(row, column) : nullptr;
    return cell ? ATK_OBJECT(g_object_ref(cell)) : nullptr;
  });
}

// The headers take the first indexes, so with 3 columns row 2, column 1 is 3 + 2 * 3 + 1 = 10. A
// cell outside the table, or whose index would not fit an int, gives -1.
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
    // An index below the column count is a header, which belongs to no row. Testing for no columns
    // first also keeps the division below from dividing by zero.
    if (columns == 0 || index < columns || index >= core->ChildCount()) return -1;
    // Undoes IndexOf: with 3 columns, index 10 gives (10 - 3) / 3 = 2.
    return (index - columns) / columns;
  });
}

gint TableGetColumnAtIndex(AtkTable* table, gint index) {
  return Guarded(-1, [&] {
    TableCore* core = CoreOf(table);
    if (!core) return -1;
    const int columns = core->ColumnCount();
    if (columns == 0 || index < 0 || index >= core->ChildCount()) return -1;
    // The headers fill exactly one row's worth of indexes, so the remainder is right for them too:
    // with 3 columns, index 1 is header 1 and index 10 is in column 1.
    return index % columns;
  });
}

gint TableGetNRows(AtkTable* table) {
  return Guarded(0, [&] {
    TableCore* core = CoreOf(table);
    // Without columns there are no cells, so the rows are not counted either.
    return core && core->ColumnCount() > 0 ? core->RowCount() : 0;
  });
}

gint TableGetNColumns(AtkTable* table) {
  return Guarded(0, [&] {
    TableCore* core = CoreOf(table);
    return core ? core->ColumnCount() : 0;
  });
}

// Serves as both the row and the column extent, since no cell spans others.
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
    // ATK takes a plain pointer that it doesn't free, so the text is kept in the core, one string
    // per column. Asking again for the same column rewrites that string, and the earlier pointer
    // may then be stale.
    std::string& description = core->Description(column);
    description = core->Rows().ColumnTitle(column);
    return description.c_str();
  });
}

gboolean TableIsRowSelected(AtkTable* table, gint row) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(table);
    // The row is checked before the list is asked, so an index that came out as -1 is simply not
    // selected.
    return (core && core->HasRow(row)) && core->Rows().IsRowSelected(row);
  });
}

gboolean TableIsSelected(AtkTable* table, gint row, gint column) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(table);
    // Selection goes by whole rows: a cell is selected when its row is, and the column only has to
    // exist.
    return core && column >= 0 && column < core->ColumnCount() && TableIsRowSelected(table, row);
  });
}

gboolean TableIsColumnSelected(AtkTable*, gint) {
  return FALSE;
}

gint TableGetSelectedRows(AtkTable* table, gint** selected) {
  // Set before anything can return early, so the caller never reads or frees an unset pointer.
  if (selected) *selected = nullptr;
  return Guarded(0, [&] {
    TableCore* core = CoreOf(table);
    if (!core) return 0;
    const AccessibleRows& list = core->Rows();
    const int count = list.SelectedRowCount();
    std::vector<gint> rows;
    if (count <= 0) return 0;
    rows.reserve(count);
    if (count <= kFewSelectedRows) {
      for (int nth = 0; nth < count; ++nth) {
        const int row = list.SelectedRow(nth);
        // The list had fewer selected rows than it counted; those found so far are the answer.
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
      // The array is allocated with g_new because the caller frees it with g_free.
      std::copy(rows.begin(), rows.end(), *selected);
    }
    // The number found, not `count`, so that it matches the length of the array.
    return static_cast<gint>(rows.size());
  });
}

gint TableGetSelectedColumns(AtkTable*, gint** selected) {
  if (selected) *selected = nullptr;
  return 0;
}

// Shared by the table and selection entry points. TRUE means that the row exists and the list was
// asked, even if the row was already in that state.
gboolean SelectRow(AtkTable* table, gint row, bool select) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(table);
    if (!(core && core->HasRow(row))) return FALSE;
    core->Rows().SelectRow(row, select);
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
  // A cell in any column selects its whole row. A header's index, or one past the end, becomes row
  // -1, which SelectRow refuses.
  return SelectRow(ATK_TABLE(selection), TableGetRowAtIndex(ATK_TABLE(selection), index), true);
}

gboolean SelectionClearSelection(AtkSelection* selection) {
  return Guarded(FALSE, [&]() -> gboolean {
    // TRUE here means only that there is a list to ask, even if nothing was selected.
    TableCore* core = CoreOf(selection);
    if (!core) return FALSE;
    core->Rows().SelectAllRows(false);
    return TRUE;
  });
}

gboolean SelectionSelectAll(AtkSelection* selection) {
  return Guarded(FALSE, [&]() -> gboolean {
    TableCore* core = CoreOf(selection);
    if (!core) return FALSE;
    core->Rows().SelectAllRows(true);
    return TRUE;
  });
}

// The nth selected row's first cell: one selected child per selected row.
AtkObject* SelectionRefSelection(AtkSelection* selection, gint nth) {
  return Guarded<AtkObject*>(nullptr, [&]() -> AtkObject* {
    TableCore* core = CoreOf(selection);
    if (!core || nth < 0) return nullptr;
    const int row = core->Rows().SelectedRow(nth);
    // SelectedRow may give -1 when fewer rows are selected, so the row is checked before its cell
    // is made.
    ToolcatalogListCell* cell = (core && core->HasRow(row)) ? core->Cell(row, 0) : nullptr;
    return cell ? ATK_OBJECT(g_object_ref(cell)) : nullptr;
  });
}

gint SelectionGetSelectionCount(AtkSelection* selection) {
  return Guarded(0, [&] {
    TableCore* core = CoreOf(selection);
    // Agrees with SelectionRefSelection: rows are counted, not cells, so two selected rows of
    // three columns count as 2, not 6.
    return core ? std::max(0, core->Rows().SelectedRowCount()) : 0;
  });
}

gboolean SelectionIsChildSelected(AtkSelection* selection, gint index) {
  // A header converts to row -1 and so is never selected.
  return TableIsRowSelected(ATK_TABLE(selection), TableGetRowAtIndex(ATK_TABLE(selection), index));
}

// As ATK defines it, `nth` counts in the selection, not among the children.
gboolean SelectionRemoveSelection(AtkSelection* selection, gint nth) {
  // With rows 4, 7 and 9 selected, `nth` 1 deselects row 7. When there is no such row, the -1 goes
  // on to SelectRow, which answers FALSE.
  const int row = Guarded(-1, [&] {
    TableCore* core = CoreOf(selection);
    return core && nth >= 0 ? core->Rows().SelectedRow(nth) : -1;
  });
  return SelectRow(ATK_TABLE(selection), row, false);
}

}  // namespace
}  // namespace toolcatalog

extern "C" {

static void toolcatalog_list_table_init(ToolcatalogListTable* table) {
  // The TableCore constructor sets this and its destructor clears it again, so entry points must
  // test for null on each call.
  table->core = nullptr;
}

// Only these four entries are replaced; the others stay as inherited from the widget accessible.
static void toolcatalog_list_table_class_init(ToolcatalogListTableClass* klass) {
  AtkObjectClass* atk_class = ATK_OBJECT_CLASS(klass);
  atk_class->initialize = toolcatalog::TableInitialize;
  atk_class->get_n_children = toolcatalog::TableGetNChildren;
  atk_class->ref_child = toolcatalog::TableRefChild;
  atk_class->ref_state_set = toolcatalog::TableRefStateSet;
}

// Entries not set here, such as the caption or selecting a column, stay null, and ATK's own
// wrappers check for that before calling.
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

// The index means different things here: add_selection and is_child_selected take a child index,
// headers included, while ref_selection and remove_selection take a position among the selected
// rows.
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
