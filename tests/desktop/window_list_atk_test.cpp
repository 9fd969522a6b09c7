// The real window's tool list as a screen reader reads it: the accessible object its bridge gets
// for the rows window, asked through ATK after each thing a person does by real X input (on a
// desktop with a window manager, see desktop_session.sh) or a screen reader asks for itself.
// What the table answers must be what the list shows: its rows selected, their names as drawn,
// the focused row; and the cells in view must stay the same objects however far a reader walks.
#include <atk/atk.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/choice.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/catalog_dlg.h"
#include "app/list/atk_types.h"
#include "app/list/table_core.h"
#include "tests/support/gui_helpers.h"
#include "tests/support/loopback.h"

// Last: X11's headers define names (None, Success) that the headers above use.
#include <gdk/gdkx.h>

extern char** environ;

namespace toolcatalog {
namespace {

using testing::WaitFor;

constexpr long kRows = 200000;

// xdotool, for input as a person gives it: through the X server, past the window manager. It
// sends and returns; the window handles the input once the test waits for what it must show.
void Xdo(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("xdotool could not be started");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("xdotool failed: " + arguments.at(0));
}

// The output of `xdotool getactivewindow`, or "" when it failed.
std::string ActiveWindow() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // Before the window manager has an active window it says so on standard error: no news here.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "xdotool", command[] = "getactivewindow";
  char* args[] = {program, command, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  static_cast<void>(close(fds[1]));  // the child's end: closing it loses nothing here
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  static_cast<void>(close(fds[0]));  // read to its end
  if (spawned != 0) return {};
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

void ClickAt(const wxPoint& where, const char* modifier = nullptr) {
  std::vector<std::string> input;
  if (modifier) input = {"keydown", modifier};
  for (const std::string& word : {std::string("mousemove"), std::to_string(where.x),
                                  std::to_string(where.y), std::string("click"), std::string("1")})
    input.push_back(word);
  if (modifier) input.insert(input.end(), {"keyup", modifier});
  Xdo(input);
}

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;

bool HasState(AtkObject* object, AtkStateType state) {
  Ref<AtkStateSet> states(atk_object_ref_state_set(object));
  return atk_state_set_contains_state(states.get(), state);
}

// The row a cell stands for, -1 for none.
int RowOf(AtkObject* cell) {
  gint row = -1, column = -1;
  if (cell == nullptr || !ATK_IS_TABLE_CELL(cell) ||
      !atk_table_cell_get_position(ATK_TABLE_CELL(cell), &row, &column))
    return -1;
  return row;
}

// Counts a signal of an ATK object while it lives.
class SignalCount {
 public:
  SignalCount(gpointer object, const char* signal)
      : object_(object), id_(g_signal_connect_swapped(object, signal, G_CALLBACK(&Count), this)) {}
  ~SignalCount() { g_signal_handler_disconnect(object_, id_); }
  SignalCount(const SignalCount&) = delete;
  SignalCount& operator=(const SignalCount&) = delete;
  int count = 0;

 private:
  static void Count(SignalCount* self) { ++self->count; }
  gpointer object_;
  gulong id_;
};

// A cell a screen reader holds, and the last it was told of its states "selected" and "focused".
class HeldCell {
 public:
  explicit HeldCell(AtkObject* cell) : cell_(cell) {
    id_ = g_signal_connect(cell, "state-change", G_CALLBACK(&StateChanged), this);
  }
  ~HeldCell() { g_signal_handler_disconnect(cell_.get(), id_); }
  HeldCell(const HeldCell&) = delete;
  HeldCell& operator=(const HeldCell&) = delete;
  AtkObject* get() const { return cell_.get(); }
  std::optional<bool> toldSelected, toldFocused;

 private:
  static void StateChanged(AtkObject*, const gchar* name, gboolean value, HeldCell* self) {
    const std::string state = name ? name : "";
    if (state == "selected") self->toldSelected = value != FALSE;
    if (state == "focused") self->toldFocused = value != FALSE;
  }
  Ref<AtkObject> cell_;
  gulong id_ = 0;
};

// A cell watched without holding it: null once it is gone.
class WeakCell {
 public:
  explicit WeakCell(AtkObject* cell) : cell_(cell) {
    g_object_add_weak_pointer(G_OBJECT(cell_), reinterpret_cast<gpointer*>(&cell_));
  }
  ~WeakCell() {
    if (cell_) g_object_remove_weak_pointer(G_OBJECT(cell_), reinterpret_cast<gpointer*>(&cell_));
  }
  WeakCell(const WeakCell&) = delete;
  WeakCell& operator=(const WeakCell&) = delete;
  AtkObject* get() const { return cell_; }

 private:
  AtkObject* cell_;
};

// Rows selected, as ranges from low to high.
using Ranges = std::vector<std::pair<long, long>>;

std::vector<long> RowsOf(const Ranges& ranges) {
  std::vector<long> rows;
  for (const auto& [low, high] : ranges)
    for (long row = low; row <= high; ++row) rows.push_back(row);
  return rows;
}

bool InRanges(const Ranges& ranges, long row) {
  for (const auto& [low, high] : ranges)
    if (row >= low && row <= high) return true;
  return false;
}

class WindowListAtk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string page = "<table>";
    page.reserve(static_cast<std::size_t>(kRows) * 60);
    // Written with markup, as pages often are: a reader hears the name as drawn.
    for (long i = 0; i < kRows; ++i) {
      const std::string n = std::to_string(i);
      page += "<tr><td><a href=\"t/" + n + ".htm\">Tool <b>" + n + "</b></a></td></tr>\n";
    }
    http_.Page("/debuggers.htm", std::move(page));
    http_.Start();
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, http_.Root());
    dialog_->Show();
    GdkWindow* gdk = gtk_widget_get_window(dialog_->GetHandle());
    ASSERT_NE(gdk, nullptr);
    const std::string xid = std::to_string(GDK_WINDOW_XID(gdk)) + "\n";
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == xid; }, 20))
        << "the window manager never made the window active";

    // What a screen reader's bridge asks for: the rows window's accessible object.
    table_ = gtk_widget_get_accessible(List().RowsWindow()->GetConnectWidget());
    ASSERT_NE(table_, nullptr);
    ASSERT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(table_, toolcatalog_list_table_get_type()))
        << G_OBJECT_TYPE_NAME(table_);
    ASSERT_EQ(atk_object_get_role(table_), ATK_ROLE_TABLE);
    ASSERT_TRUE(ATK_IS_SELECTION(table_));

    // The kind listed by a click on 确定, as a person asks for it.
    wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(0);
    ClickAt(Middle(dialog_->FindWindow(IDC_GET_LIST)));
    ASSERT_TRUE(WaitFor(
        [&] { return List().GetItemCount() == kRows && dialog_->Loading() == nullptr; }, 60))
        << List().GetItemCount() << " rows";
    ASSERT_EQ(atk_table_get_n_rows(ATK_TABLE(table_)), kRows);
    ASSERT_EQ(Drawn(kRows - 1), "Tool " + std::to_string(kRows - 1));
  }

  void TearDown() override { dialog_.reset(); }

  ToolListView& List() { return dialog_->ToolList(); }
  AtkTable* Table() { return ATK_TABLE(table_); }
  AtkSelection* Selection() { return ATK_SELECTION(table_); }

  static wxPoint Middle(wxWindow* window) {
    const wxRect rect = window->GetScreenRect();
    return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
  }

  // The middle of a row's name on the screen, once the list has it in view and stays still.
  wxPoint RowPoint(long row) {
    List().ShowRow(row);
    wxRect rect, before;
    WaitFor(
        [&] {
          before = rect;
          testing::Settle(60);
          rect = List().RowScreenRect(row, 0);
          return !rect.IsEmpty() && rect == before;
        },
        10);
    if (rect.IsEmpty()) throw std::runtime_error("row " + std::to_string(row) + " not in view");
    return rect.GetPosition() + wxPoint(30, rect.height / 2);
  }

  std::vector<long> RowsInView() {
    std::vector<long> rows;
    for (long row = List().TopRow(); row >= 0 && List().IsRowVisible(row); ++row)
      rows.push_back(row);
    return rows;
  }

  Ref<AtkObject> Cell(long row, int column) {
    return Ref<AtkObject>(atk_table_ref_at(Table(), static_cast<gint>(row), column));
  }

  std::string Drawn(long row) { return List().GetItemText(row, 0).utf8_string(); }

  // GTK's keyboard focus on the widget the rows are drawn in (wx names the list itself as the
  // window with the focus).
  bool HasKeyboardFocus() { return gtk_widget_has_focus(List().RowsWindow()->GetConnectWidget()); }

  testing::HttpServer http_;
  std::unique_ptr<CCatalogDlg> dialog_;
  AtkObject* table_ = nullptr;
};

// One step of selecting, and what the table must then answer: the rows selected (ranges) and
// the focused row (-1: not checked).
struct Step {
  const char* what;
  std::function<void()> action;
  Ranges selected;
  long focused;
};

// Each row: what a person does with mouse and keys, or what a screen reader asks, and then the
// table's answers through ATK about the selection, as they must agree with the list's own
// record, with the cells' states and with what the cells a reader holds were told.
TEST_F(WindowListAtk, TheSelectionReadsAsTheListHasIt) {
  const long middle = kRows / 2, last = kRows - 1;
  const Step steps[] = {
      {"a click on row 2", [&] { ClickAt(RowPoint(2)); }, {{2, 2}}, 2},
      {"Down",
       [] {
         Xdo({"key", "Down"});
       },
       {{3, 3}},
       3},
      {"a Ctrl click adds row 6", [&] { ClickAt(RowPoint(6), "ctrl"); }, {{3, 3}, {6, 6}}, 6},
      {"a Ctrl click takes row 3 out", [&] { ClickAt(RowPoint(3), "ctrl"); }, {{6, 6}}, 3},
      {"typing a name's start, in the middle of the list",
       [&] {
         Xdo({"type", "--delay", "60", "Tool " + std::to_string(middle)});
       },
       {{middle, middle}},
       middle},
      {"Shift+End from there",
       [] {
         Xdo({"key", "shift+End"});
       },
       {{middle, last}},
       last},
      {"Ctrl+A",
       [] {
         Xdo({"key", "ctrl+a"});
       },
       {{0, last}},
       last},
      // Shift+End left the last rows in view.
      {"a Ctrl click takes a row out of them all",
       [&] { ClickAt(RowPoint(last - 3), "ctrl"); },
       {{0, last - 4}, {last - 2, last}},
       last - 3},
      {"the reader clears the selection",
       [&] { ASSERT_TRUE(atk_selection_clear_selection(Selection())); },
       {},
       -1},
      {"the reader adds row 7 as a table row",
       [&] { ASSERT_TRUE(atk_table_add_row_selection(Table(), 7)); },
       {{7, 7}},
       -1},
      {"the reader adds row 9 by its second cell's index",
       [&] {
         G_GNUC_BEGIN_IGNORE_DEPRECATIONS
         const gint index = atk_table_get_index_at(Table(), 9, 1);
         G_GNUC_END_IGNORE_DEPRECATIONS
         ASSERT_TRUE(atk_selection_add_selection(Selection(), index));
       },
       {{7, 7}, {9, 9}},
       -1},
      {"the reader takes out the first selected child",
       [&] { ASSERT_TRUE(atk_selection_remove_selection(Selection(), 0)); },
       {{9, 9}},
       -1},
      {"the reader selects every row",
       [&] { ASSERT_TRUE(atk_selection_select_all_selection(Selection())); },
       {{0, last}},
       -1},
      {"the reader takes out row 1 as a table row",
       [&] { ASSERT_TRUE(atk_table_remove_row_selection(Table(), 1)); },
       {{0, 0}, {2, last}},
       -1},
  };
  SignalCount changes(table_, "selection-changed");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The cells a reader holds through the step: of the rows in view, and around every edge of
    // the selection before and after.
    std::map<std::pair<long, int>, std::unique_ptr<HeldCell>> held;
    std::map<std::pair<long, int>, bool> before;
    auto hold = [&](long row) {
      for (int column = 0; column < 2 && row >= 0 && row < kRows; ++column) {
        if (held.count({row, column})) continue;
        Ref<AtkObject> cell = Cell(row, column);
        ASSERT_NE(cell, nullptr) << row;
        before[{row, column}] = List().IsRowSelected(row);
        held[{row, column}] = std::make_unique<HeldCell>(cell.release());
      }
    };
    for (const long row : RowsInView()) hold(row);
    const std::vector<long> selectedBefore = List().SelectedRows();
    if (!selectedBefore.empty())
      for (const long row : {selectedBefore.front(), selectedBefore.back()})
        for (const long near : {row - 1, row, row + 1}) hold(near);
    for (const auto& [low, high] : step.selected)
      for (const long row : {low - 1, low, high, high + 1}) hold(row);

    const int changesBefore = changes.count;
    ASSERT_NO_FATAL_FAILURE(step.action());
    const Ranges& selected = step.selected;
    const std::vector<long> rows = RowsOf(selected);

    // The list's own record, then the table's news of it.
    ASSERT_TRUE(WaitFor([&] { return List().SelectedRows() == rows; }, 30))
        << List().SelectedRows().size() << " rows selected, first "
        << (List().SelectedRows().empty() ? -1 : List().SelectedRows().front());
    EXPECT_EQ(List().GetSelectedItemCount(), static_cast<int>(rows.size()));
    EXPECT_TRUE(WaitFor([&] { return changes.count > changesBefore; })) << "no selection-changed";

    EXPECT_EQ(atk_selection_get_selection_count(Selection()), static_cast<gint>(rows.size()));
    gint* selectedRows = nullptr;
    const gint count = atk_table_get_selected_rows(Table(), &selectedRows);
    const std::vector<long> tableRows(selectedRows, selectedRows + std::max(0, count));
    g_free(selectedRows);
    EXPECT_EQ(tableRows.size(), rows.size());
    EXPECT_TRUE(tableRows == rows) << "atk_table_get_selected_rows differs from the list";

    // The nth selected child: the first, each range's ends, the last, and none past them.
    std::vector<std::size_t> nths;
    std::size_t at = 0;
    for (const auto& [low, high] : selected) {
      nths.push_back(at);
      at += static_cast<std::size_t>(high - low + 1);
      nths.push_back(at - 1);
    }
    for (const std::size_t nth : nths) {
      Ref<AtkObject> child(atk_selection_ref_selection(Selection(), static_cast<gint>(nth)));
      ASSERT_NE(child, nullptr) << "selected child " << nth;
      EXPECT_EQ(RowOf(child.get()), rows[nth]) << "selected child " << nth;
      EXPECT_EQ(atk_object_get_name(child.get()), Drawn(rows[nth])) << "selected child " << nth;
      EXPECT_TRUE(HasState(child.get(), ATK_STATE_SELECTED)) << "selected child " << nth;
    }
    EXPECT_EQ(
        Ref<AtkObject>(atk_selection_ref_selection(Selection(), static_cast<gint>(rows.size())))
            .get(),
        nullptr);

    // Each row around the edges, and the rows in view now, asked one by one.
    std::vector<long> asked = RowsInView();
    for (const auto& [low, high] : selected)
      for (const long row : {low - 1, low, high, high + 1})
        if (row >= 0 && row < kRows) asked.push_back(row);
    for (const auto& [key, cell] : held) asked.push_back(key.first);
    for (const long row : asked) {
      const bool expected = InRanges(selected, row);
      EXPECT_EQ(atk_table_is_row_selected(Table(), static_cast<gint>(row)), expected) << row;
      for (int column = 0; column < 2; ++column) {
        EXPECT_EQ(HasState(Cell(row, column).get(), ATK_STATE_SELECTED), expected)
            << "row " << row << " column " << column;
      }
    }
    // A cell a reader holds is told when its row's state changed, and of nothing else.
    std::string untold, wrong;
    WaitFor([&] {
      untold.clear();
      for (const auto& [key, cell] : held) {
        const bool now = InRanges(selected, key.first);
        if (now != before[key] && cell->toldSelected != now)
          untold += " " + std::to_string(key.first) + "/" + std::to_string(key.second);
      }
      return untold.empty();
    });
    for (const auto& [key, cell] : held) {
      const bool now = InRanges(selected, key.first);
      if (now == before[key] && cell->toldSelected && *cell->toldSelected != now)
        wrong += " " + std::to_string(key.first) + "/" + std::to_string(key.second);
    }
    EXPECT_EQ(untold, "") << "cells (row/column) not told of their row's new state";
    EXPECT_EQ(wrong, "") << "cells (row/column) told of a change their row did not have";

    if (step.focused >= 0) {
      EXPECT_EQ(List().FocusedRow(), step.focused);
      EXPECT_TRUE(HasKeyboardFocus());
      EXPECT_TRUE(WaitFor([&] { return HasState(Cell(step.focused, 0).get(), ATK_STATE_FOCUSED); }))
          << "the focused row's cell is not focused";
      for (const long other : {step.focused - 1, step.focused + 1}) {
        if (other >= 0 && other < kRows) {
          EXPECT_FALSE(HasState(Cell(other, 0).get(), ATK_STATE_FOCUSED)) << other;
        }
      }
      EXPECT_FALSE(HasState(Cell(step.focused, 1).get(), ATK_STATE_FOCUSED));
    }
  }
}

// A reader walking thousands of rows far from the view (as a table navigation or a review of
// the whole list does) leaves the cells of the rows in view, of the focused row and those it
// still holds the same objects, alive and named as drawn; the cells it walked past and let go of
// do not pile up.
TEST_F(WindowListAtk, AWalkFarAwayKeepsTheCellsInViewAndTheFocusedRows) {
  const long focused = 5;
  ClickAt(RowPoint(focused));
  ASSERT_TRUE(WaitFor([&] { return List().FocusedRow() == focused && HasKeyboardFocus(); }));
  // The wheel scrolls the view away from the focused row, which keeps the focus.
  const wxPoint overRows = Middle(List().RowsWindow());
  Xdo({"mousemove", std::to_string(overRows.x), std::to_string(overRows.y), "click", "--repeat",
       "8", "--delay", "30", "5"});
  ASSERT_TRUE(WaitFor([&] { return !List().IsRowVisible(focused) && List().TopRow() > focused; }))
      << "the wheel did not scroll; top row " << List().TopRow();
  testing::Settle(300);  // the wheel's last steps
  const std::vector<long> inView = RowsInView();
  ASSERT_GT(inView.size(), 5u);
  ASSERT_EQ(List().FocusedRow(), focused);

  struct Kept {
    long row;
    int column;
    const char* why;
    std::unique_ptr<WeakCell> cell;
  };
  std::vector<Kept> kept;
  auto keep = [&](long row, int column, const char* why) {
    // The reader asks and lets go at once: only the table keeps the cell.
    AtkObject* cell = Cell(row, column).get();
    ASSERT_NE(cell, nullptr);
    kept.push_back({row, column, why, std::make_unique<WeakCell>(cell)});
  };
  for (const long row : inView)
    for (int column = 0; column < 2; ++column) keep(row, column, "in view");
  for (int column = 0; column < 2; ++column) keep(focused, column, "of the focused row");
  // And one the reader goes on holding, far from everything.
  Ref<AtkObject> held = Cell(120000, 0);
  AtkObject* const heldCell = held.get();
  // A cell walked past and let go of, to show that the table does let cells go.
  const WeakCell walkedPast(Cell(150000, 1).get());

  EXPECT_TRUE(HasState(Cell(inView.front(), 0).get(), ATK_STATE_SHOWING));
  EXPECT_FALSE(HasState(Cell(focused, 0).get(), ATK_STATE_SHOWING));
  for (long row = 150000; row < 154000; ++row) {
    for (int column = 0; column < 2; ++column) {
      Ref<AtkObject> far = Cell(row, column);
      ASSERT_NE(far, nullptr);
      ASSERT_NE(atk_object_get_name(far.get()), nullptr);
    }
  }

  EXPECT_EQ(walkedPast.get(), nullptr) << "the cells walked past are all kept";
  EXPECT_LT(CellObjectsAlive(), static_cast<int>(kCellCacheLimit + kept.size() + 16));
  for (const Kept& k : kept) {
    SCOPED_TRACE(std::string(k.why) + ", row " + std::to_string(k.row) + " column " +
                 std::to_string(k.column));
    ASSERT_NE(k.cell->get(), nullptr) << "the cell was let go";
    Ref<AtkObject> again = Cell(k.row, k.column);
    EXPECT_EQ(again.get(), k.cell->get()) << "another object stands for the cell";
    EXPECT_FALSE(HasState(again.get(), ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_name(again.get()), List().GetItemText(k.row, k.column).utf8_string());
  }
  EXPECT_EQ(Cell(120000, 0).get(), heldCell) << "a cell the reader holds was replaced";
  EXPECT_FALSE(HasState(heldCell, ATK_STATE_DEFUNCT));
}

// The focused row's cell is focused while the list has the keyboard focus, and a reader holding
// it is told when the focus leaves the list (Tab) and comes back (Shift+Tab), and when it moves
// to another row (Down).
TEST_F(WindowListAtk, TheFocusedCellIsFocusedWhileTheListHasTheKeyboard) {
  ClickAt(RowPoint(4));
  ASSERT_TRUE(WaitFor([&] { return List().FocusedRow() == 4 && HasKeyboardFocus(); }));
  HeldCell cell(Cell(4, 0).release());
  HeldCell next(Cell(5, 0).release());
  SignalCount descendant(table_, "active-descendant-changed");
  const struct {
    const char* what;
    std::vector<std::string> keys;
    bool listHasFocus;
    long focusedRow;
  } cases[] = {
      {"Tab leaves the list", {"Tab"}, false, 4},
      {"Shift+Tab comes back", {"shift+Tab"}, true, 4},
      {"Down moves to the next row", {"Down"}, true, 5},
      {"Tab leaves again", {"Tab"}, false, 5},
  };
  EXPECT_TRUE(HasState(cell.get(), ATK_STATE_FOCUSED));
  EXPECT_TRUE(HasState(cell.get(), ATK_STATE_ACTIVE));
  EXPECT_FALSE(HasState(next.get(), ATK_STATE_FOCUSED));
  std::map<HeldCell*, bool> wasFocused{{&cell, true}, {&next, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int descendantBefore = descendant.count;
    for (HeldCell* held : {&cell, &next}) held->toldFocused.reset();
    std::vector<std::string> input{"key"};
    input.insert(input.end(), c.keys.begin(), c.keys.end());
    Xdo(input);
    ASSERT_TRUE(WaitFor([&] { return HasKeyboardFocus() == c.listHasFocus; }))
        << "the keyboard focus is on "
        << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : "nothing");
    ASSERT_TRUE(WaitFor([&] { return List().FocusedRow() == c.focusedRow; }));
    for (HeldCell* held : {&cell, &next}) {
      const bool focused = c.listHasFocus && RowOf(held->get()) == c.focusedRow;
      if (focused != wasFocused[held]) {
        EXPECT_TRUE(WaitFor([&] { return held->toldFocused == focused; }))
            << "row " << RowOf(held->get()) << " was not told it is " << (focused ? "" : "not ")
            << "focused";
      } else {
        testing::Settle(100);
        EXPECT_TRUE(!held->toldFocused || *held->toldFocused == focused)
            << "row " << RowOf(held->get()) << " was told wrong";
      }
      wasFocused[held] = focused;
      EXPECT_EQ(HasState(held->get(), ATK_STATE_FOCUSED), focused) << RowOf(held->get());
    }
    // The row the focus is on stays the active one, with or without the keyboard.
    EXPECT_TRUE(HasState(Cell(c.focusedRow, 0).get(), ATK_STATE_ACTIVE));
    if (c.focusedRow == 5 && c.listHasFocus) {
      EXPECT_GT(descendant.count, descendantBefore) << "no active-descendant-changed";
    }
  }
}

}  // namespace
}  // namespace toolcatalog
