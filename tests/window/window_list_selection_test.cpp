// The list's selection: rows listed anew start with none selected, whatever was selected in the
// rows before them; ranges anywhere in a long list read back right; typing a name's start.
#include <gtest/gtest.h>
#include <wx/choice.h>

#include <gtk/gtk.h>

#include <functional>

#include "app/catalog_dlg.h"
#include "tests/support/gui_helpers.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_locale.h"

namespace toolcatalog {
namespace {

class ListSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.Page("/debuggers.htm",
               "<table><tr><td><a href=\"a.htm\">A</a></td></tr>"
               "<tr><td><a href=\"b.htm\">B</a></td></tr>"
               "<tr><td><a href=\"c.htm\">C</a></td></tr></table>");
    http_.Page("/packers.htm",
               "<table><tr><td><a href=\"p.htm\">P</a></td></tr>"
               "<tr><td><a href=\"q.htm\">Q</a></td></tr></table>");
    http_.Page("/editors.htm", "<table><tr><td><a href=\"e.htm\">E</a></td></tr></table>");
    http_.Start();
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, http_.Root());
    dialog_->Show();
    testing::Settle();
  }

  void TearDown() override { dialog_.reset(); }

  ToolListView& List() { return dialog_->ToolList(); }

  void ListKind(int kind) {
    wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(kind);
    testing::PressButton(*dialog_->FindWindow(IDC_GET_LIST));
    testing::WaitForLoad(*dialog_);
  }

  // A key as the rows window gets it while it has the keyboard focus.
  void PressInRows(int key, int modifiers) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = key;
    down.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    down.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    down.SetEventObject(List().RowsWindow());
    List().RowsWindow()->GetEventHandler()->ProcessEvent(down);
  }

  // Rows of these names (page text), each at an address of its own.
  void ShowRows(const std::vector<std::string>& names) {
    RowStore rows;
    for (const std::string& name : names) {
      const std::size_t at = rows.Insert(rows.Size(), name);
      rows.SetAddress(at, http_.Root() + "t/" + std::to_string(at) + ".htm");
    }
    List().Operations().ReplaceRows(std::move(rows));
  }

  void TypeInRows(const wxString& text) {
    for (const wxUniChar c : text) {
      wxKeyEvent typed(wxEVT_CHAR);
      typed.m_uniChar = static_cast<wxChar>(c.GetValue());
      typed.m_keyCode = c.GetValue() < 128 ? static_cast<int>(c.GetValue()) : WXK_NONE;
      typed.SetEventObject(List().RowsWindow());
      List().RowsWindow()->GetEventHandler()->ProcessEvent(typed);
    }
  }

  testing::HttpServer http_;
  std::unique_ptr<CCatalogDlg> dialog_;
};

// Ctrl+A, and a Shift range over most of the rows, leave the toolkit's list taking every row as
// selected unless told otherwise; the next rows must not inherit that.
TEST_F(ListSelectionTest, RowsListedAnewStartWithNoneSelected) {
  struct Case {
    const char* what;
    int key;
    int modifiers;
  };
  for (const Case& c :
       {Case{"Ctrl+A", 'A', wxMOD_CONTROL}, Case{"Shift+End", WXK_END, wxMOD_SHIFT}}) {
    SCOPED_TRACE(c.what);
    ListKind(0);
    ASSERT_EQ(List().GetItemCount(), 3);
    List().SelectOnly(0);
    PressInRows(c.key, c.modifiers);
    ASSERT_EQ(List().GetSelectedItemCount(), 3);
    ListKind(6);
    ASSERT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(List().GetSelectedItemCount(), 0);
    EXPECT_FALSE(List().IsRowSelected(0));
    EXPECT_FALSE(List().IsRowSelected(1));
    EXPECT_TRUE(List().SelectedRows().empty());
  }
}

// Every list that has rows has a focused row, not selected, however its rows came and however
// few: the first, or the one a place returned to had; and the window draws the keyboard focus from
// the start and after every load, not only once a key was pressed.
TEST_F(ListSelectionTest, EveryNewListHasAFocusedRowAndTheFocusShows) {
  GtkWindow* window = GTK_WINDOW(dialog_->GetHandle());
  ASSERT_TRUE(testing::WaitFor([&] { return gtk_window_get_focus_visible(window); })) << "at start";
  const struct {
    const char* what;
    std::function<void()> make;
    long focused;
  } cases[] = {
      {"a kind's list", [&] { ListKind(0); }, 0},
      {"a kind's list of one row", [&] { ListKind(5); }, 0},
      {"rows arriving one by one",
       [&] {
         IToolList& list = List().Operations();
         list.DeleteAllItems();
         for (const char* name : {"x", "y"}) list.InsertItem(-1, name);
       },
       0},
      {"one row arriving",
       [&] {
         List().Operations().DeleteAllItems();
         List().Operations().InsertItem(-1, "x");
       },
       0},
      {"one row anew", [&] { ShowRows({"z"}); }, 0},
      {"a search's matches, with their kinds",
       [&] {
         ShowRows({"m", "n"});
         List().Operations().ShowKinds({0, 6});
       },
       0},
      {"a place returned to",
       [&] {
         List().Operations().RestoreViewState({2, 0});
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShowRows({"a", "b", "c"});
    List().SelectOnly(1);
    c.make();
    EXPECT_EQ(List().FocusedRow(), c.focused);
    if (c.focused == 0) {
      EXPECT_TRUE(List().SelectedRows().empty());
      EXPECT_EQ(List().SelectionMark(), -1);
    }
  }
  List().Operations().DeleteAllItems();
  EXPECT_EQ(List().FocusedRow(), -1) << "no rows, no focused row";

  gtk_window_set_focus_visible(window, FALSE);
  ListKind(6);
  EXPECT_TRUE(gtk_window_get_focus_visible(window)) << "after a load";
}

// A Shift range in the middle of a long list, with rows added and taken out by Ctrl+click, reads
// back the same from the view however it is asked. (Asking the list itself row by row would look
// through a hundred thousand rows for each row: this test would then outlast its time limit.)
TEST_F(ListSelectionTest, RangesAnywhereReadBackAsSelected) {
  std::vector<std::string> names(300000);
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = "Tool " + std::to_string(i);
  ShowRows(names);
  const struct {
    const char* what;
    long from;
    int key;
    long low, high;
  } cases[] = {
      {"most rows, from near the top", 5, WXK_END, 5, 299999},
      {"under half, from the middle", 200000, WXK_END, 200000, 299999},
      {"a page up from the middle", 150000, WXK_PAGEUP, -1, 150000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    List().SelectOnly(c.from);
    PressInRows(c.key, wxMOD_SHIFT);
    const long low = c.low >= 0 ? c.low : List().FocusedRow();
    ASSERT_LT(low, c.high);
    ASSERT_EQ(List().GetSelectedItemCount(), c.high - low + 1);
    const std::vector<long> rows = List().SelectedRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.high - low + 1));
    EXPECT_EQ(rows.front(), low);
    EXPECT_EQ(rows.back(), c.high);
    for (const long row : {low - 1, low, c.high, c.high + 1}) {
      EXPECT_EQ(List().IsRowSelected(row), row >= low && row <= c.high) << row;
    }
    // A Ctrl+click's change of one row, as the list tells it, is kept too.
    List().SetItemState(c.high, 0, wxLIST_STATE_SELECTED);
    List().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    const std::vector<long> after = List().SelectedRows();
    EXPECT_EQ(after.front(), 0);
    EXPECT_EQ(after.back(), c.high - 1);
    EXPECT_EQ(after.size(), rows.size());
    EXPECT_FALSE(List().IsRowSelected(c.high));
    // What the accessible table reads: the count and the nth row, from the same record.
    const ListSelection& selection = List().Selection();
    EXPECT_EQ(selection.Count(), static_cast<long>(after.size()));
    EXPECT_EQ(selection.Count(), List().GetSelectedItemCount());
    for (const std::size_t nth : {std::size_t{0}, std::size_t{1}, after.size() - 1}) {
      EXPECT_EQ(selection.Nth(static_cast<long>(nth)), after[nth]) << nth;
    }
    EXPECT_EQ(selection.Nth(static_cast<long>(after.size())), -1);
    // One more row outside the range, so that the rows taken out and added do not cancel.
    List().SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(selection.Count(), static_cast<long>(after.size()) + 1);
    EXPECT_EQ(selection.Count(), List().GetSelectedItemCount());
    EXPECT_EQ(selection.Nth(1), 1);
  }
}

// Typing selects the next row whose name begins with the text, ASCII letters in either case; in
// GBK a character whose second byte looks like a letter is not taken for another one.
TEST_F(ListSelectionTest, TypingANameStartSelectsIt) {
  const struct {
    const char* what;
    const char* locale;
    std::vector<std::string> names;
    const char* typed;
    long selected;
  } cases[] = {
      {"ASCII, either case", "C.UTF-8", {"alpha", "Tool 3", "tool 40", "Tool 41"}, "TOOL 4", 2},
      {"a first letter goes on from the focused row", "C.UTF-8", {"b1", "a1", "b2"}, "b", 2},
      // 丄 is 0x81 0x41 in GBK, 乤 is 0x81 0x61: the same bytes but for a letter's case.
      {"GBK", "zh_CN.GBK", {"x", "\x81\x61\xBC\xD7", "\x81\x41\xD2\xD2"}, "丄", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedLocale locale(c.locale);
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, http_.Root());
    dialog_->Show();
    ShowRows(c.names);
    List().SelectOnly(0);
    TypeInRows(wxString::FromUTF8(c.typed));
    EXPECT_EQ(List().SelectedRows(), std::vector<long>{c.selected});
    dialog_.reset();
  }
}

}  // namespace
}  // namespace toolcatalog
