// The owner-drawn list's accessible table, read and driven through ATK as the accessibility bus
// does, over a fake list on a real GTK container of the kind wx draws its lists in; and what it
// does where the toolkit is not as it needs.
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/list/atk_types.h"
#include "app/list/list_accessible.h"
#include "app/list/table_core.h"

// A container whose class gives an accessible object of its own kind, not GTK's widget accessible:
// the table cannot stand in for it.
typedef struct {
  // GObject needs the parent's struct as the first member, so that a pointer to this one is also a
  // valid GtkFixed pointer.
  GtkFixed parent;
} TestOddFixed;
typedef struct {
  GtkFixedClass parent_class;
} TestOddFixedClass;
// Generates test_odd_fixed_get_type(), which registers the type on its first call, and declares
// the class_init and init functions that have to be defined below under these exact names.
G_DEFINE_TYPE(TestOddFixed, test_odd_fixed, GTK_TYPE_FIXED)

static AtkObject* OddGetAccessible(GtkWidget* widget) {
  // The key under which the widget keeps its accessible. A static quark is looked up once and
  // serves all widgets of the type, as the object itself hangs on the widget.
  static const GQuark quark = g_quark_from_static_string("test-odd-accessible");
  auto* own = static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(widget), quark));
  if (own == nullptr) {
    // ATK's do-nothing object is a plain AtkObject and no GtkWidgetAccessible, which is what makes
    // this class unfit for the table.
    own = atk_no_op_object_new(G_OBJECT(widget));
    // The widget takes over the one reference and drops it when it is finalized. Callers therefore
    // get a borrowed pointer, as gtk_widget_get_accessible promises, and later calls give the same
    // object.
    g_object_set_qdata_full(G_OBJECT(widget), quark, own, g_object_unref);
  }
  return own;
}
static void test_odd_fixed_class_init(TestOddFixedClass* klass) {
  GTK_WIDGET_CLASS(klass)->get_accessible = OddGetAccessible;
}
static void test_odd_fixed_init(TestOddFixed*) {}

// A container whose class's get_accessible chains up to its parent's, as a subclass may.
typedef struct {
  GtkFixed parent;
} TestChainingFixed;
typedef struct {
  GtkFixedClass parent_class;
} TestChainingFixedClass;
// Besides the type, this defines test_chaining_fixed_parent_class, the pointer through which the
// function below chains up.
G_DEFINE_TYPE(TestChainingFixed, test_chaining_fixed, GTK_TYPE_FIXED)

static int chained_calls = 0;
// The call goes through the parent's class struct while the widget's own type is still the
// subclass. If GtkFixed's class is patched by then, the patched function sees a widget whose type
// does not match the class it was reached through. The counter shows how often this function ran.
static AtkObject* ChainingGetAccessible(GtkWidget* widget) {
  ++chained_calls;
  return GTK_WIDGET_CLASS(test_chaining_fixed_parent_class)->get_accessible(widget);
}
static void test_chaining_fixed_class_init(TestChainingFixedClass* klass) {
  GTK_WIDGET_CLASS(klass)->get_accessible = ChainingGetAccessible;
}
static void test_chaining_fixed_init(TestChainingFixed*) {}

namespace toolcatalog {
namespace {

// A list held in memory. Tests change its public fields directly and then call the matching method
// of ListAccessible themselves, since nothing here tells the table of a change.
class FakeRows : public AccessibleRows {
 public:
  explicit FakeRows(int rows) : rows_(rows) {}

  int RowCount() const override { return rows_; }
  int ColumnCount() const override { return 2; }
  std::string ColumnTitle(int column) const override { return column == 0 ? "名称" : "地址"; }
  std::string CellText(int row, int column) const override {
    const auto changed = texts.find({row, column});
    if (changed != texts.end()) return changed->second;
    return column == 0 ? "工具 " + std::to_string(row)
                       : "https://example.test/" + std::to_string(row);
  }
  bool IsRowSelected(int row) const override { return selected.count(row) != 0; }
  int SelectedRowCount() const override { return static_cast<int>(selected.size()); }
  // The set is sorted, so `nth` counts selected rows from the top: with {2, 4} selected, 0 gives
  // 2, 1 gives 4, and 2 gives -1.
  int SelectedRow(int nth) const override {
    if (nth < 0 || nth >= SelectedRowCount()) return -1;
    return *std::next(selected.begin(), nth);
  }
  int FocusedRow() const override { return focused; }
  // Three rows are in view at a time: with first_shown at 1 those are rows 1, 2 and 3. The row
  // count plays no part here.
  bool IsRowShown(int row) const override { return row >= first_shown && row < first_shown + 3; }
  // A negative row skips the check of the view, so row -1 gets the line just above row 0. On false
  // the four outputs are left as they were. With first_shown at 1, row 2 of column 1 lies at x =
  // 100 + 200 = 300 and y = 50 + 2 * 20 = 90.
  bool CellScreenRect(int row, int column, int& x, int& y, int& width, int& height) const override {
    if (row >= 0 && !IsRowShown(row)) return false;
    x = 100 + column * 200;
    y = 50 + (row + 1 - first_shown) * 20;
    width = 200;
    height = 20;
    return true;
  }
  // No range check: a row past the end would be inserted. A test that sees such a row refused has
  // therefore seen the table refuse it.
  void SelectRow(int row, bool select) override {
    if (select)
      selected.insert(row);
    else
      selected.erase(row);
  }
  void SelectAllRows(bool select) override {
    selected.clear();
    // `select` is part of the loop's condition, so false leaves the set empty after the clear.
    for (int row = 0; select && row < rows_; ++row) selected.insert(row);
  }
  void FocusRow(int row) override { focused = row; }
  // Appends instead of keeping the last row, so that an activation delivered twice would show.
  void ActivateRow(int row) override { activated.push_back(row); }

  // Changes the number alone; selected, focused and changed texts stay. The table hears of it at
  // the next RowsChanged or RowsReset.
  void SetRowCount(int rows) { rows_ = rows; }

  std::map<std::pair<int, int>, std::string> texts;
  std::set<int> selected;
  // -1 while no row has the focus.
  int focused = -1;
  int first_shown = 0;
  std::vector<int> activated;

 private:
  int rows_;
};

// unique_ptr does not call its deleter for null, so an empty GRef needs no check here.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference and gives it up at the end of scope. Wrap just what a call hands over (the
// atk "ref" calls, g_weak_ref_get), not a borrowed pointer such as a column header or a widget's
// accessible, which would lose a reference it still needs.
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Empty when the table has no such cell. Calling it and ignoring the result asks for the cell and
// lets go of it at once, which is how the tests below walk through rows.
GRef<AtkObject> RefAt(AtkObject* table, int row, int column) {
  return GRef<AtkObject>(atk_table_ref_at(ATK_TABLE(table), row, column));
}

// The state set is fetched anew at each call, so the answer is the object's state now and not at
// some earlier call.
bool HasState(AtkObject* object, AtkStateType state) {
  GRef<AtkStateSet> states(atk_object_ref_state_set(object));
  return atk_state_set_contains_state(states.get(), state);
}

// Deprecated in ATK for new callers, and still what the accessibility bus asks a table.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
int IndexAt(AtkObject* table, int row, int column) {
  return atk_table_get_index_at(ATK_TABLE(table), row, column);
}
int RowAtIndex(AtkObject* table, int index) {
  return atk_table_get_row_at_index(ATK_TABLE(table), index);
}
int ColumnAtIndex(AtkObject* table, int index) {
  return atk_table_get_column_at_index(ATK_TABLE(table), index);
}
G_GNUC_END_IGNORE_DEPRECATIONS

int LiveCells() {
  // Tests compare this with a count taken at their start, so cells still alive from elsewhere do
  // not disturb them.
  return CellObjectsAlive();
}

// Runs the main loop until `done` holds, for at most a generous while.
template <class F>
bool Await(F done) {
  // The steady clock does not jump when the system's time is set, so the limit stays ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the call from blocking: with no event pending it returns at once and the
    // deadline is looked at again. The short sleep after it keeps the loop from using a whole
    // processor.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Counts one signal of an ATK object, and keeps what the last one carried: a pointer or a number
// first, a boolean second.
class SignalCounter {
 public:
  SignalCounter(AtkObject* object, const char* signal) : object_(object) {
    // The closure carries `this` as its data, and a marshaller of our own receives the raw
    // argument values. One handler can so serve signals of different signatures, where a plain C
    // callback would have to match each.
    GClosure* closure = g_closure_new_simple(sizeof(GClosure), this);
    g_closure_set_marshal(closure, &SignalCounter::Marshal);
    // The signal takes over the floating closure, so nothing frees it here. The name may carry a
    // detail: "state-change::focused" is not called for other states.
    id_ = g_signal_connect_closure(object, signal, closure, FALSE);
  }
  // No reference is held on the object, so it must outlive the counter. In the tests a cell's GRef
  // is declared before its counter and is thus destroyed after it.
  ~SignalCounter() { g_signal_handler_disconnect(object_, id_); }
  // The closure points at this very object; a copy would disconnect the same handler a second
  // time.
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;

  int count = 0;
  // An address to compare with, not a reference: the object may be gone by the time it is read.
  gpointer last = nullptr;
  int last_number = -1;
  gboolean last_value = FALSE;

 private:
  // values[0] is the object that sent the signal, so the signal's own arguments start at 1.
  // Arguments of other types are passed over, and the fields then keep what they had.
  static void Marshal(GClosure* closure, GValue*, guint n_values, const GValue* values, gpointer,
                      gpointer) {
    auto* self = static_cast<SignalCounter*>(closure->data);
    ++self->count;
    if (n_values > 1 && G_VALUE_HOLDS_POINTER(&values[1]))
      self->last = g_value_get_pointer(&values[1]);
    if (n_values > 1 && G_VALUE_HOLDS_INT(&values[1]))
      self->last_number = g_value_get_int(&values[1]);
    // children-changed carries its index unsigned, while row-inserted carries its row as a plain
    // int; both end up in last_number.
    if (n_values > 1 && G_VALUE_HOLDS_UINT(&values[1]))
      self->last_number = static_cast<int>(g_value_get_uint(&values[1]));
    // For state-change the first argument is the state's name and the second whether it is now
    // set, which is what lands here.
    if (n_values > 2 && G_VALUE_HOLDS_BOOLEAN(&values[2]))
      self->last_value = g_value_get_boolean(&values[2]);
  }
  AtkObject* object_;
  gulong id_ = 0;
};

// A shown window holding a container like the one wx draws its lists in.
class ListAccessibleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    list_ = gtk_fixed_new();
    other_ = gtk_fixed_new();
    // A GtkFixed does not take the keyboard focus by default, and FocusList would get nowhere
    // without this.
    gtk_widget_set_can_focus(list_, TRUE);
    // Packed before other_, which makes the list child 0 of the box; tests count on that index.
    gtk_box_pack_start(GTK_BOX(box_), list_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box_), other_, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    gtk_widget_show_all(window_);
    // Showing finishes in the main loop. Positions on the screen and the focus event need the
    // list's GDK window, so no test body starts before it is mapped; a failure here skips the
    // body.
    ASSERT_TRUE(Await([&] { return gtk_widget_get_mapped(list_); }));
  }
  void TearDown() override {
    // The table goes while its widget still lives, the usual order. TheWidgetMayGoFirst tries the
    // other one, and the reset here then finds nothing left to do.
    accessible_.reset();
    gtk_widget_destroy(window_);
  }

  // The accessible is asked for after the table is attached, since the widget's answer changes
  // with that. The returned pointer is borrowed.
  AtkObject* MakeTable(FakeRows& rows) {
    accessible_ = std::make_unique<ListAccessible>(list_, rows);
    return gtk_widget_get_accessible(list_);
  }

  // The keyboard focus on the list and away, as the window gives it when it is active.
  void SendFocus(bool in) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.in = in;
    // gdk_event_free drops the event's reference to its window, so the event must be given one of
    // its own.
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(list_)));
    gtk_widget_send_focus_change(list_, event);
    gdk_event_free(event);
  }
  void FocusList() {
    // Two steps are needed: the grab makes the list its window's focus widget, and the event sets
    // the has-focus flag that gtk_widget_has_focus reads.
    gtk_widget_grab_focus(list_);
    SendFocus(true);
    ASSERT_TRUE(gtk_widget_has_focus(list_));
  }
  void UnfocusList() {
    // The list remains the window's focus widget, as when the user switches to another window;
    // just the has-focus flag goes.
    SendFocus(false);
    ASSERT_FALSE(gtk_widget_has_focus(list_));
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* list_ = nullptr;
  GtkWidget* other_ = nullptr;
  std::unique_ptr<ListAccessible> accessible_;
};

TEST_F(ListAccessibleTest, IsATableWithNamedHeaders) {
  FakeRows rows(5);
  AtkObject* table = MakeTable(rows);
  atk_object_set_name(gtk_widget_get_accessible(list_), "下载工具列表");

  EXPECT_TRUE(accessible_->Attached());
  EXPECT_EQ(atk_object_get_role(table), ATK_ROLE_TABLE);
  EXPECT_STREQ(atk_object_get_name(table), "下载工具列表");
  EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(table)), 5);
  EXPECT_EQ(atk_table_get_n_columns(ATK_TABLE(table)), 2);
  // The headers come first, then the cells row by row: 2 + 10 = 12 children, numbered 0 to 11.
  EXPECT_EQ(atk_object_get_n_accessible_children(table), 2 + 5 * 2);
  // This state tells a screen reader not to hold on to the children, and to follow the active
  // descendant instead of asking for them all.
  EXPECT_TRUE(HasState(table, ATK_STATE_MANAGES_DESCENDANTS));
  EXPECT_TRUE(HasState(table, ATK_STATE_MULTISELECTABLE));
  // Where the widget stands among its parent's children, as the widget accessible works it out.
  EXPECT_EQ(atk_object_get_parent(table), gtk_widget_get_accessible(box_));
  EXPECT_EQ(atk_object_get_index_in_parent(table), 0);

  const char* titles[] = {"名称", "地址"};
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    // A borrowed pointer, hence no GRef, unlike the child fetched below, which comes with a
    // reference.
    AtkObject* header = atk_table_get_column_header(ATK_TABLE(table), column);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(atk_object_get_role(header), ATK_ROLE_TABLE_COLUMN_HEADER);
    EXPECT_STREQ(atk_object_get_name(header), titles[column]);
    EXPECT_STREQ(atk_table_get_column_description(ATK_TABLE(table), column), titles[column]);
    EXPECT_EQ(atk_object_get_index_in_parent(header), column);
    GRef<AtkObject> child(atk_object_ref_accessible_child(table, column));
    EXPECT_EQ(child.get(), header);
  }
  EXPECT_EQ(atk_table_get_column_header(ATK_TABLE(table), 2), nullptr);
}

TEST_F(ListAccessibleTest, ANameGivenBeforeCarriesOver) {
  // Here the name is put on GTK's own accessible, before the table takes its place; in the test
  // above it is put on the table.
  atk_object_set_name(gtk_widget_get_accessible(list_), "下载工具列表");
  FakeRows rows(1);
  AtkObject* table = MakeTable(rows);
  EXPECT_EQ(atk_object_get_role(table), ATK_ROLE_TABLE);
  EXPECT_STREQ(atk_object_get_name(table), "下载工具列表");
}

TEST_F(ListAccessibleTest, CellsAreNamedAndPlacedAsTheListSays) {
  FakeRows rows(5);
  AtkObject* table = MakeTable(rows);
  struct Case {
    int row, column;
    const char* name;
    int index;
  };
  // A cell's index is 2 headers + row * 2 columns + column: row 3, column 1 gives 2 + 6 + 1 = 9.
  const Case cases[] = {
      {0, 0, "工具 0", 2},
      {0, 1, "https://example.test/0", 3},
      {3, 1, "https://example.test/3", 9},
      {4, 0, "工具 4", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GRef<AtkObject> cell = RefAt(table, c.row, c.column);
    ASSERT_TRUE(cell);
    EXPECT_EQ(atk_object_get_role(cell.get()), ATK_ROLE_TABLE_CELL);
    EXPECT_STREQ(atk_object_get_name(cell.get()), c.name);
    EXPECT_EQ(atk_object_get_parent(cell.get()), table);
    EXPECT_EQ(atk_object_get_index_in_parent(cell.get()), c.index);
    EXPECT_EQ(IndexAt(table, c.row, c.column), c.index);
    EXPECT_EQ(RowAtIndex(table, c.index), c.row);
    EXPECT_EQ(ColumnAtIndex(table, c.index), c.column);
    GRef<AtkObject> child(atk_object_ref_accessible_child(table, c.index));
    EXPECT_EQ(child.get(), cell.get()) << "the same cell while it is kept";
    GRef<AtkObject> again = RefAt(table, c.row, c.column);
    EXPECT_EQ(again.get(), cell.get());
    // Starting from -1 shows an output that was never written, which a start from 0 would hide for
    // row 0 or column 0.
    gint row = -1, column = -1;
    ASSERT_TRUE(atk_table_cell_get_position(ATK_TABLE_CELL(cell.get()), &row, &column));
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
    GRef<AtkObject> owner(atk_table_cell_get_table(ATK_TABLE_CELL(cell.get())));
    EXPECT_EQ(owner.get(), table);
  }
  // Outside the table: nothing, and no cell made for it.
  EXPECT_EQ(atk_table_ref_at(ATK_TABLE(table), 5, 0), nullptr);
  EXPECT_EQ(atk_table_ref_at(ATK_TABLE(table), 0, 2), nullptr);
  // The last child is 11, so 12 is the first index past the end.
  EXPECT_EQ(atk_object_ref_accessible_child(table, 12), nullptr);
  EXPECT_EQ(RowAtIndex(table, 1), -1) << "a header is in no row";
  EXPECT_EQ(RowAtIndex(table, 12), -1);
}

TEST_F(ListAccessibleTest, ACellsNameFollowsWhatIsDrawn) {
  FakeRows rows(3);
  AtkObject* table = MakeTable(rows);
  GRef<AtkObject> cell = RefAt(table, 1, 0);
  EXPECT_STREQ(atk_object_get_name(cell.get()), "工具 1");
  // Connected after the name has been read once, so the count covers the change made below and not
  // the first reading.
  SignalCounter renamed(cell.get(), "property-change::accessible-name");
  rows.texts[{1, 0}] = "改名的工具";
  accessible_->RowsChanged();
  EXPECT_EQ(renamed.count, 1);
  EXPECT_STREQ(atk_object_get_name(cell.get()), "改名的工具");
  accessible_->RowsChanged();
  EXPECT_EQ(renamed.count, 1) << "the same text again";
}

TEST_F(ListAccessibleTest, CellStatesFollowTheList) {
  FakeRows rows(10);
  rows.selected = {1, 5};
  rows.first_shown = 1;  // rows 1-3 in view
  AtkObject* table = MakeTable(rows);
  struct Case {
    int row;
    bool selected, showing;
  };
  // The four rows cover each pairing of selected or not with in view or not.
  const Case cases[] = {{0, false, false}, {1, true, true}, {3, false, true}, {5, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    GRef<AtkObject> cell = RefAt(table, c.row, 1);
    EXPECT_EQ(HasState(cell.get(), ATK_STATE_SELECTED), c.selected);
    EXPECT_EQ(HasState(cell.get(), ATK_STATE_SHOWING), c.showing);
    EXPECT_TRUE(HasState(cell.get(), ATK_STATE_SELECTABLE));
    EXPECT_TRUE(HasState(cell.get(), ATK_STATE_FOCUSABLE));
    EXPECT_TRUE(HasState(cell.get(), ATK_STATE_TRANSIENT));
    EXPECT_TRUE(HasState(cell.get(), ATK_STATE_ENABLED));
    EXPECT_FALSE(HasState(cell.get(), ATK_STATE_DEFUNCT));
  }
  // The rectangle is the list's, on the screen and relative to the table.
  GRef<AtkObject> shown = RefAt(table, 2, 1);
  gint x = 0, y = 0, width = 0, height = 0;
  // FakeRows gives these numbers: x = 100 + 1 * 200 and y = 50 + (2 + 1 - 1) * 20, as the view
  // starts at row 1.
  atk_component_get_extents(ATK_COMPONENT(shown.get()), &x, &y, &width, &height, ATK_XY_SCREEN);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 90);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 20);
  gint table_x = 0, table_y = 0;
  // The table's own origin is read and not assumed, because the window may be placed anywhere on
  // the screen.
  atk_component_get_extents(ATK_COMPONENT(table), &table_x, &table_y, nullptr, nullptr,
                            ATK_XY_SCREEN);
  atk_component_get_extents(ATK_COMPONENT(shown.get()), &x, &y, nullptr, nullptr, ATK_XY_PARENT);
  EXPECT_EQ(x, 300 - table_x);
  EXPECT_EQ(y, 90 - table_y);
  EXPECT_EQ(atk_component_get_layer(ATK_COMPONENT(table)), ATK_LAYER_WIDGET);
  gint window_x = 0, window_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window_), &window_x, &window_y);
  atk_component_get_extents(ATK_COMPONENT(shown.get()), &x, &y, nullptr, nullptr, ATK_XY_WINDOW);
  EXPECT_EQ(x, 300 - window_x);
  EXPECT_EQ(y, 90 - window_y);
  // Out of view: no rectangle.
  GRef<AtkObject> hidden = RefAt(table, 9, 0);
  // width and height still hold 200 and 20 from the first call, so the zeros expected below must
  // have been written by this one.
  atk_component_get_extents(ATK_COMPONENT(hidden.get()), &x, &y, &width, &height, ATK_XY_SCREEN);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

TEST_F(ListAccessibleTest, SelectionCallsReachTheList) {
  FakeRows rows(6);
  AtkObject* table = MakeTable(rows);
  AtkTable* as_table = ATK_TABLE(table);
  AtkSelection* as_selection = ATK_SELECTION(table);

  EXPECT_TRUE(atk_table_add_row_selection(as_table, 4));
  EXPECT_EQ(rows.selected, (std::set<int>{4}));
  EXPECT_TRUE(atk_table_is_row_selected(as_table, 4));
  EXPECT_TRUE(atk_table_is_selected(as_table, 4, 1));
  // The cell of row 2, column 1 is child 2 + 2 * 2 + 1.
  EXPECT_TRUE(atk_selection_add_selection(as_selection, 7));
  EXPECT_EQ(rows.selected, (std::set<int>{2, 4}));
  EXPECT_TRUE(atk_selection_is_child_selected(as_selection, 7));
  // Child 3 is row 0, column 1, a row nobody selected.
  EXPECT_FALSE(atk_selection_is_child_selected(as_selection, 3));
  EXPECT_FALSE(atk_selection_add_selection(as_selection, 1)) << "a header selects no row";
  EXPECT_EQ(atk_selection_get_selection_count(as_selection), 2);
  gint* selected = nullptr;
  // An ASSERT, because the two lines after it index an array that must hold two rows. The caller
  // owns that array and frees it with g_free.
  ASSERT_EQ(atk_table_get_selected_rows(as_table, &selected), 2);
  EXPECT_EQ(selected[0], 2);
  EXPECT_EQ(selected[1], 4);
  g_free(selected);
  // The argument counts within the selection {2, 4}, so 1 means row 4, and what comes back stands
  // for the row by its cell in column 0.
  GRef<AtkObject> second(atk_selection_ref_selection(as_selection, 1));
  GRef<AtkObject> cell_4 = RefAt(table, 4, 0);
  EXPECT_EQ(second.get(), cell_4.get());
  EXPECT_EQ(atk_selection_ref_selection(as_selection, 2), nullptr);
  // The first of the selection, row 2, goes.
  EXPECT_TRUE(atk_selection_remove_selection(as_selection, 0));
  EXPECT_EQ(rows.selected, (std::set<int>{4}));
  EXPECT_TRUE(atk_table_remove_row_selection(as_table, 4));
  EXPECT_TRUE(rows.selected.empty());
  // Row 6 of 6 is one past the end. FakeRows would have taken it, so false has to come from the
  // table.
  EXPECT_FALSE(atk_table_add_row_selection(as_table, 6));
  EXPECT_TRUE(atk_selection_select_all_selection(as_selection));
  EXPECT_EQ(rows.selected.size(), 6u);
  EXPECT_TRUE(atk_selection_clear_selection(as_selection));
  EXPECT_TRUE(rows.selected.empty());
}

TEST_F(ListAccessibleTest, ActionAndFocusReachTheList) {
  FakeRows rows(4);
  AtkObject* table = MakeTable(rows);
  GRef<AtkObject> cell = RefAt(table, 2, 1);
  ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(cell.get())), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(cell.get()), 0), "activate");
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(cell.get()), 0));
  // The wait lets the activation arrive from the main loop, and passes at once if it has already
  // come.
  EXPECT_TRUE(Await([&] { return !rows.activated.empty(); }));
  EXPECT_EQ(rows.activated, std::vector<int>{2});
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(cell.get()), 1));
  // The header is asked through the same interface as a cell and offers no action, so a reader
  // cannot activate it.
  EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(atk_table_get_column_header(ATK_TABLE(table), 0))),
            0);

  // Row 2 takes the focus although the cell is in column 1: focus belongs to rows.
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(cell.get())));
  EXPECT_EQ(rows.focused, 2);
}

TEST_F(ListAccessibleTest, OneActiveDescendantEventPerFocusMove) {
  FakeRows rows(5);
  AtkObject* table = MakeTable(rows);
  SignalCounter moves(table, "active-descendant-changed");

  rows.focused = 1;
  accessible_->FocusMoved();
  EXPECT_EQ(moves.count, 0) << "the list does not have the keyboard focus";

  FocusList();
  ASSERT_TRUE(Await([&] { return moves.count == 1; })) << "entering the list tells of its row";
  // The temporary reference ends with this statement; just the addresses are compared.
  EXPECT_EQ(moves.last, RefAt(table, 1, 0).get());
  // Row 1 was already told on entering and 3 comes twice in a row: one event is due for each call,
  // even when the row is the same.
  for (int row : {1, 2, 3, 3, 0}) {
    SCOPED_TRACE(row);
    rows.focused = row;
    const int before = moves.count;
    accessible_->FocusMoved();
    EXPECT_EQ(moves.count, before + 1);
    GRef<AtkObject> cell = RefAt(table, row, 0);
    EXPECT_EQ(moves.last, cell.get());
    EXPECT_TRUE(HasState(cell.get(), ATK_STATE_FOCUSED));
  }
  GRef<AtkObject> left = RefAt(table, 3, 0);
  EXPECT_FALSE(HasState(left.get(), ATK_STATE_FOCUSED));

  // Leaving the list tells nothing but the cell's state; coming back tells of the focused row
  // again, once, after the table's own focus (which the toolkit tells when idle).
  GRef<AtkObject> zero = RefAt(table, 0, 0);
  // Connected while the cell is focused, so the first change it counts is the loss of focus.
  SignalCounter zero_focus(zero.get(), "state-change::focused");
  UnfocusList();
  EXPECT_EQ(zero_focus.count, 1);
  EXPECT_FALSE(zero_focus.last_value);
  EXPECT_FALSE(HasState(zero.get(), ATK_STATE_FOCUSED));
  // One on entering the list and five from the loop; leaving adds none.
  EXPECT_EQ(moves.count, 6);
  FocusList();
  ASSERT_TRUE(Await([&] { return moves.count == 7; }));
  EXPECT_EQ(moves.last, zero.get());
  EXPECT_EQ(zero_focus.count, 2);
  EXPECT_TRUE(zero_focus.last_value);

  // A focused cell tells when it stops being focused.
  GRef<AtkObject> focused = RefAt(table, 0, 0);
  SignalCounter focus_changes(focused.get(), "state-change::focused");
  rows.focused = 4;
  accessible_->FocusMoved();
  EXPECT_EQ(focus_changes.count, 1);
  EXPECT_FALSE(focus_changes.last_value);
}

TEST_F(ListAccessibleTest, SelectionChangesAreAnnounced) {
  FakeRows rows(5);
  AtkObject* table = MakeTable(rows);
  // The cell is asked for before the change, as a cell must exist to be told that its state
  // changed.
  GRef<AtkObject> cell = RefAt(table, 1, 1);
  SignalCounter changed(table, "selection-changed");
  SignalCounter selected(cell.get(), "state-change::selected");
  rows.selected = {1};
  accessible_->SelectionChanged();
  EXPECT_EQ(changed.count, 1);
  EXPECT_EQ(selected.count, 1);
  EXPECT_TRUE(HasState(cell.get(), ATK_STATE_SELECTED));
  accessible_->SelectionChanged();
  EXPECT_EQ(selected.count, 1) << "nothing changed for this cell";
}

TEST_F(ListAccessibleTest, RowsResetLeavesOldCellsDefunct) {
  FakeRows rows(5);
  AtkObject* table = MakeTable(rows);
  GRef<AtkObject> old = RefAt(table, 1, 0);
  AtkObject* header = atk_table_get_column_header(ATK_TABLE(table), 0);
  SignalCounter model(table, "model-changed");
  SignalCounter visible(table, "visible-data-changed");
  // Without a detail this counts both additions and removals, so the zeros below rule out either.
  SignalCounter children(table, "children-changed");

  EXPECT_STREQ(atk_object_get_name(old.get()), "工具 1");
  rows.texts[{1, 0}] = "另一页的工具";
  accessible_->RowsReset();
  EXPECT_TRUE(HasState(old.get(), ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_index_in_parent(old.get()), -1);
  EXPECT_STREQ(atk_object_get_name(old.get()), "工具 1") << "a cell gone keeps its last name";
  GRef<AtkObject> fresh = RefAt(table, 1, 0);
  // The old cell is still held, so its address cannot be used again and a different pointer really
  // means a new object.
  EXPECT_NE(fresh.get(), old.get());
  EXPECT_STREQ(atk_object_get_name(fresh.get()), "另一页的工具");
  EXPECT_EQ(atk_table_get_column_header(ATK_TABLE(table), 0), header) << "the same columns";
  EXPECT_EQ(model.count, 1);
  EXPECT_EQ(visible.count, 1);
  EXPECT_EQ(children.count, 0);

  // Rows arriving at the end, then fewer rows.
  SignalCounter inserted(table, "row-inserted");
  rows.SetRowCount(8);
  accessible_->RowsChanged();
  EXPECT_EQ(inserted.count, 1);
  // Rows went from 5 to 8, so the first new one is row 5.
  EXPECT_EQ(inserted.last_number, 5);
  EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(table)), 8);
  rows.SetRowCount(1);
  accessible_->RowsChanged();
  // With one row left, row 1 no longer exists, and the cell held for it goes defunct.
  EXPECT_TRUE(HasState(fresh.get(), ATK_STATE_DEFUNCT));
  accessible_->Scrolled();
  // One for the reset, one for each of the two RowsChanged calls, and one for the scroll.
  EXPECT_EQ(visible.count, 4);
  EXPECT_EQ(children.count, 0);
}

TEST_F(ListAccessibleTest, AMillionRowsMakeNoCellsUntilAskedAndFewAfter) {
  FakeRows rows(1'000'000);
  const int before = LiveCells();
  AtkObject* table = MakeTable(rows);
  EXPECT_EQ(atk_object_get_n_accessible_children(table), 2 + 2'000'000);
  EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(table)), 1'000'000);
  // The counts above are answered from the numbers of rows and columns; had they made cells, it
  // would show here.
  EXPECT_EQ(LiveCells(), before);

  GRef<AtkObject> last = RefAt(table, 999'999, 1);
  ASSERT_TRUE(last);
  EXPECT_STREQ(atk_object_get_name(last.get()), "https://example.test/999999");
  EXPECT_EQ(atk_object_get_index_in_parent(last.get()), 2 + 999'999 * 2 + 1);
  EXPECT_EQ(LiveCells(), before + 1) << "the counter must see the cell it made";

  // A screen reader walking the rows out of view leaves a bounded cache behind.
  for (int row = 1000; row < 3000; ++row) RefAt(table, row, 0);
  EXPECT_LE(LiveCells(), before + 300);
  GRef<AtkObject> again = RefAt(table, 999'999, 1);
  // The walk asked for 2000 other cells. While someone holds this one, asking again must give the
  // same object, not a second one for the same place.
  EXPECT_EQ(again.get(), last.get()) << "a cell held elsewhere stays itself";
}

// The cache lets go of cells out of view once it is full, but not of the rows in view nor of the
// focused row, which a screen reader reads again as the user moves about.
TEST_F(ListAccessibleTest, AWalkFarAwayKeepsTheCellsInViewAndTheFocusedRows) {
  FakeRows rows(100'000);
  rows.first_shown = 10;  // rows 10-12 in view
  rows.focused = 50;
  const int before = LiveCells();
  AtkObject* table = MakeTable(rows);
  struct Case {
    int row;
    bool kept;
  };
  // Rows 9 and 13 lie just outside the view on either side, and row 50 is far from it but focused.
  const Case cases[] = {{10, true}, {11, true}, {12, true}, {50, true}, {9, false}, {13, false}};
  // Sized once and not grown afterwards: GObject remembers the address of an initialized GWeakRef,
  // so the elements must not move.
  std::vector<GWeakRef> cells(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    GRef<AtkObject> cell = RefAt(table, cases[i].row, 1);
    g_weak_ref_init(&cells[i], cell.get());
  }
  // Only the cache holds them now; a screen reader walks a long way off.
  for (int row = 1000; row < 1000 + 4 * static_cast<int>(kCellCacheLimit); ++row) {
    RefAt(table, row, 0);
  }
  EXPECT_LE(LiveCells(), before + static_cast<int>(kCellCacheLimit));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].row);
    // Gives a new strong reference if the cell is still alive, else null, so this looks at a cell
    // without having kept it alive.
    GRef<GObject> kept(static_cast<GObject*>(g_weak_ref_get(&cells[i])));
    EXPECT_EQ(kept != nullptr, cases[i].kept);
    if (kept) {
      GRef<AtkObject> again = RefAt(table, cases[i].row, 1);
      EXPECT_EQ(static_cast<gpointer>(again.get()), static_cast<gpointer>(kept.get()));
    }
    // Must come before the vector frees its memory, since a living cell still knows this weak
    // reference's address.
    g_weak_ref_clear(&cells[i]);
  }
}

TEST_F(ListAccessibleTest, OnlyThisWidgetGetsTheTableAndOnlyWhileItLives) {
  AtkObject* own_before = gtk_widget_get_accessible(list_);
  // Held so that the object surely survives being replaced, and its address can be compared after
  // the table has gone.
  g_object_ref(own_before);
  AtkObject* parent = gtk_widget_get_accessible(box_);
  SignalCounter added(parent, "children-changed::add");
  SignalCounter removed(parent, "children-changed::remove");
  FakeRows rows(3);
  AtkObject* table = MakeTable(rows);
  EXPECT_EQ(added.count, 1) << "a screen reader that met the old object learns of the new";
  EXPECT_EQ(added.last_number, 0);
  EXPECT_EQ(removed.count, 1);
  GRef<AtkObject> first(atk_object_ref_accessible_child(parent, 0));
  EXPECT_EQ(first.get(), table);
  // Keeps the table object past accessible_.reset(), so that its state can still be asked for
  // below.
  g_object_ref(table);
  EXPECT_NE(table, own_before) << "the table wins over an accessible asked for before";
  EXPECT_EQ(atk_object_get_role(table), ATK_ROLE_TABLE);
  // other_ is a GtkFixed too and shares the class the table was attached through, yet it must get
  // GTK's usual accessible.
  AtkObject* other = gtk_widget_get_accessible(other_);
  EXPECT_NE(atk_object_get_role(other), ATK_ROLE_TABLE);
  EXPECT_TRUE(GTK_IS_CONTAINER_ACCESSIBLE(other)) << G_OBJECT_TYPE_NAME(other);

  GRef<AtkObject> cell = RefAt(table, 0, 0);
  accessible_.reset();
  EXPECT_TRUE(HasState(cell.get(), ATK_STATE_DEFUNCT));
  EXPECT_TRUE(HasState(table, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_n_accessible_children(table), 0);
  EXPECT_EQ(gtk_widget_get_accessible(list_), own_before);
  // Going back to the old object is announced like the first swap: one more removal and one more
  // addition.
  EXPECT_EQ(added.count, 2);
  EXPECT_EQ(removed.count, 2);
  g_object_unref(table);
  g_object_unref(own_before);
}

// A widget whose class gives another kind of accessible object keeps it: the table is not
// attached, the class is left as it was, and standard error says so in one line however many
// lists meet it.
TEST_F(ListAccessibleTest, AToolkitNotAsExpectedKeepsItsOwnObjectAndSaysSoOnce) {
  // A new widget has a floating reference. It has no parent to claim it here, so the test does,
  // and drops it at the end.
  GtkWidget* odd = GTK_WIDGET(g_object_ref_sink(g_object_new(test_odd_fixed_get_type(), nullptr)));
  AtkObject* own = gtk_widget_get_accessible(odd);
  ASSERT_NE(own, nullptr);
  FakeRows rows(3);
  ::testing::internal::CaptureStderr();
  {
    // Both live in an inner scope, so that whatever their destructors print is captured as well.
    ListAccessible first(odd, rows);
    ListAccessible second(odd, rows);
    EXPECT_FALSE(first.Attached());
    EXPECT_FALSE(second.Attached());
    EXPECT_EQ(gtk_widget_get_accessible(odd), own);
    // What the list tells goes nowhere, harmlessly.
    first.RowsReset();
    first.RowsChanged();
    first.FocusMoved();
    first.SelectionChanged();
    first.Scrolled();
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // rfind with position 0 can match just at the start, so this says that the text begins with
  // these words.
  EXPECT_EQ(
      said.rfind("toolcatalog: the tool list's table for screen readers is not attached (", 0), 0u)
      << said;
  EXPECT_NE(said.find("TestOddFixed"), std::string::npos) << said;
  EXPECT_EQ(gtk_widget_get_accessible(odd), own);
  EXPECT_EQ(GTK_WIDGET_GET_CLASS(odd)->get_accessible, &OddGetAccessible)
      << "the class is as it was";
  // Lists on GTK's own containers still get their table.
  FakeRows fine(2);
  EXPECT_EQ(atk_object_get_role(MakeTable(fine)), ATK_ROLE_TABLE);
  gtk_widget_destroy(odd);
  g_object_unref(odd);
}

// A patched class whose own function chains up to its patched parent's: each call goes on to the
// parent's original, found by the class the call came through, not by the widget's type (which
// would call the subclass's own function again, for ever).
TEST_F(ListAccessibleTest, AClassThatChainsUpToAPatchedParentGetsTheParentsOriginal) {
  FakeRows rows(2);
  MakeTable(rows);  // GtkFixed's class is patched
  GtkWidget* chaining =
      GTK_WIDGET(g_object_ref_sink(g_object_new(test_chaining_fixed_get_type(), nullptr)));
  // Asked for before the subclass gets its table: the call passes through the chaining function to
  // the patched GtkFixed and must come back with the parent's usual object.
  AtkObject* own = gtk_widget_get_accessible(chaining);
  ASSERT_NE(own, nullptr);
  FakeRows other(4);
  {
    ListAccessible table(chaining, other);  // and now the subclass's
    ASSERT_TRUE(table.Attached());
    AtkObject* accessible = gtk_widget_get_accessible(chaining);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_TABLE);
    // Four rows, not two, tells this table from the one on list_.
    EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(accessible)), 4);
  }
  // The calls above have counted too; from here the count covers one request.
  chained_calls = 0;
  EXPECT_EQ(gtk_widget_get_accessible(chaining), own);
  // Exactly one: the subclass's function ran and went on to the parent's, without being entered
  // again.
  EXPECT_EQ(chained_calls, 1);
  gtk_widget_destroy(chaining);
  g_object_unref(chaining);
}

TEST_F(ListAccessibleTest, TheWidgetMayGoFirst) {
  FakeRows rows(3);
  AtkObject* table = MakeTable(rows);
  GRef<AtkObject> cell = RefAt(table, 0, 0);
  // The box lets go of the list here, so list_ must not be used afterwards; TearDown touches the
  // window alone.
  gtk_widget_destroy(list_);
  accessible_.reset();
  EXPECT_TRUE(HasState(cell.get(), ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_index_in_parent(cell.get()), -1);
}

}  // namespace
}  // namespace toolcatalog

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // gtk_init_check returns false when no display can be opened, where gtk_init would end the
  // program itself.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "skipped: no display\n");
    return 77;
  }
  // A wrong call into GLib, GTK or ATK is a failure, not a line in the log.
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  return RUN_ALL_TESTS();
}
