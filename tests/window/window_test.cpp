// The window against a loopback site: start state, list request, row activation, the error box
// and closing.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include "app/catalog_app.h"
#include "app/catalog_dlg.h"
#include "app/window_colours.h"
#include "tests/support/gui_helpers.h"
#include "tests/support/loopback.h"

namespace toolcatalog {
namespace {

using testing::ModalCounter;
using testing::WaitFor;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.Page("/debuggers.htm",
               "<table>\n<tr><td><a href=\"tools/ollo.htm\">Ollo 调试器</a></td></tr>\n"
               "<tr><td><a href=\"files/x.zip\">X zip</a></td></tr>\n</table>");
    http_.Page("/packers.htm", "<table><tr><td><a href=\"p.htm\">加壳</a></td></tr>");
    http_.Page("/tools/ollo.htm",
               // Targets are joined to the site root, not to the page's folder.
               "<table><tr><td><a href=\"files/ollo-1.0.zip\">v1.0</a></td>"
               "<td><a href=\"files/ollo-2.0.zip\">v2.0</a></td></tr></table>");
    http_.Start();
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, http_.Root());
    dialog_->Show();
    testing::Settle();
  }

  void TearDown() override { dialog_.reset(); }

  ToolListView& List() { return dialog_->ToolList(); }
  wxWindow* Control(int id) { return dialog_->FindWindow(id); }

  void ClickGetList() {
    testing::PressButton(*Control(IDC_GET_LIST));
    testing::WaitForLoad(*dialog_);
  }

  // A real double click (through the X server) on the middle of row `index`'s address column.
  void DoubleClickRow(long index) {
    // The list lays out its rows when it next has a turn.
    testing::Settle(100);
    wxRect rect;
    ASSERT_TRUE(WaitFor([&] { return !(rect = List().RowScreenRect(index, 1)).IsEmpty(); }));
    const wxPoint target = rect.GetPosition() + wxPoint(20, rect.height / 2);
    wxUIActionSimulator sim;
    sim.MouseMove(target);
    testing::Settle(100);
    // xdotool, a process of its own, clicks twice within the double-click time even when this
    // one has no turn in between.
    ASSERT_EQ(std::system("xdotool click --repeat 2 --delay 80 1"), 0);
    testing::Settle(300);
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (long i = 0; i < List().GetItemCount(); ++i)
      names.push_back(List().GetItemText(i, 0).utf8_string());
    return names;
  }

  testing::HttpServer http_;
  std::unique_ptr<CCatalogDlg> dialog_;
};

TEST_F(WindowTest, StartState) {
  auto* choice = wxStaticCast(Control(IDC_TYPE_COMBO), wxChoice);
  ASSERT_EQ(choice->GetCount(), static_cast<unsigned>(kCategoryCount));
  for (int i = 0; i < kCategoryCount; ++i) {
    EXPECT_EQ(choice->GetString(i).utf8_string(), kCategories[i].label) << i;
  }
  EXPECT_EQ(choice->GetSelection(), 0);
  EXPECT_EQ(choice->GetStringSelection().utf8_string(), "调试器");
  EXPECT_EQ(wxWindow::FindFocus(), Control(IDC_GET_LIST));
  EXPECT_EQ(Control(IDC_GET_LIST)->GetLabel().utf8_string(), "确定");
  EXPECT_EQ(Control(IDC_TYPE_LABEL)->GetLabel().utf8_string(), "选择下载工具的类型:");
  EXPECT_EQ(dialog_->GetTitle().utf8_string(), "工具目录");
  // The icon at its own size, and twice it for screens that scale by two.
  ASSERT_EQ(dialog_->GetIcons().GetIconCount(), 2u);
  EXPECT_EQ(dialog_->GetIcons().GetIconByIndex(0).GetSize(), wxSize(87, 79));
  EXPECT_EQ(dialog_->GetIcons().GetIconByIndex(1).GetSize(), wxSize(174, 158));

  // The tab order is the template's: button, list, drop-down; then the search field and its
  // button.
  const wxWindowList& children = dialog_->GetChildren();
  std::vector<int> ids;
  for (wxWindow* child : children) {
    if (child->GetId() > 0) ids.push_back(child->GetId());
  }
  EXPECT_EQ(ids, (std::vector<int>{IDC_GET_LIST, IDC_TOOL_LIST, IDC_TYPE_COMBO, IDC_TYPE_LABEL,
                                   IDC_SEARCH_TEXT, IDC_SEARCH}));

  ASSERT_EQ(List().GetColumnCount(), 2);
  for (int c = 0; c < 2; ++c) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
    ASSERT_TRUE(List().GetColumn(c, column));
    EXPECT_EQ(column.GetText().utf8_string(), LIST_COLUMNS[c].title);
    // The last column takes whatever width the list has left.
    if (c == 0) {
      EXPECT_EQ(column.GetWidth(), LIST_COLUMNS[c].width);
    } else {
      EXPECT_GE(column.GetWidth(), LIST_COLUMNS[c].width);
    }
    EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);
  }
  EXPECT_TRUE(List().HasFlag(wxLC_HRULES));
  EXPECT_TRUE(List().HasFlag(wxLC_VRULES));
  EXPECT_TRUE(List().HasFlag(wxLC_REPORT));
  EXPECT_FALSE(List().HasFlag(wxLC_SINGLE_SEL));
  // A list browser grows: resizable and maximisable (the window_look test drags and maximises).
  EXPECT_TRUE(dialog_->HasFlag(wxRESIZE_BORDER));
  EXPECT_TRUE(dialog_->HasFlag(wxMAXIMIZE_BOX));
  EXPECT_TRUE(dialog_->HasFlag(wxMINIMIZE_BOX));

  // The dialog is light grey in a light theme (the theme's own in a dark one); its controls are
  // the theme's.
  const wxColour light(251, 251, 251);
  if (InkReadsOnBackground(wxStaticText::GetClassDefaultAttributes().colFg)) {
    EXPECT_EQ(dialog_->GetBackgroundColour(), light);
  } else {
    EXPECT_FALSE(dialog_->UseBackgroundColour());
  }
  for (wxWindow* w : {Control(IDC_TYPE_LABEL), Control(IDC_GET_LIST), Control(IDC_TYPE_COMBO),
                      Control(IDC_SEARCH)}) {
    EXPECT_FALSE(w->UseBackgroundColour()) << w->GetId();
    EXPECT_FALSE(w->UseForegroundColour()) << w->GetId();
  }
  EXPECT_NE(List().GetBackgroundColour(), light);
}

TEST_F(WindowTest, RowsAreAtLeastFifteenPixelsHighEvenWithASmallFont) {
  List().SetFont(wxFont(wxFontInfo(5)));
  ClickGetList();
  ASSERT_EQ(List().GetItemCount(), 2);
  EXPECT_GE(List().RowScreenRect(0).height, 15);
}

TEST_F(WindowTest, TheButtonListsTheSelectedKind) {
  ClickGetList();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ollo 调试器", "X zip"}));
  EXPECT_EQ(List().GetItemText(0, 1).utf8_string(), http_.Root() + "tools/ollo.htm");

  wxStaticCast(Control(IDC_TYPE_COMBO), wxChoice)->SetSelection(6);
  ClickGetList();
  EXPECT_EQ(dialog_->SelectedType(), 6);
  EXPECT_EQ(Names(), std::vector<std::string>{"加壳"});
}

// A search's matches show their kind in a third column, which goes with the next rows listed, or
// at once when the kinds are ended.
TEST_F(WindowTest, ASearchsMatchesShowTheirKind) {
  ClickGetList();
  List().Operations().ShowKinds({0, 6});
  ASSERT_EQ(List().GetColumnCount(), 3);
  EXPECT_EQ(List().ColumnTitle(2).utf8_string(), "类型");
  EXPECT_EQ(List().GetItemText(0, 2).utf8_string(), "调试器");
  EXPECT_EQ(List().GetItemText(1, 2).utf8_string(), "加密工具");
  EXPECT_EQ(List().GetItemText(1, 0).utf8_string(), "X zip");
  ClickGetList();
  EXPECT_EQ(List().GetColumnCount(), 2);
  EXPECT_EQ(List().Shown(1, ToolListView::kKindColumn), "");
  List().Operations().ShowKinds({1, 1});
  EXPECT_EQ(List().GetColumnCount(), 3);
  List().Operations().ShowKinds({});
  EXPECT_EQ(List().GetColumnCount(), 2);
}

TEST_F(WindowTest, ActivatingAPageRowListsItInPlace) {
  ClickGetList();
  DoubleClickRow(0);
  ASSERT_TRUE(testing::WaitFor([&] {
    return Names() == std::vector<std::string>{"v1.0", "v2.0"};
  })) << Names().size()
      << " rows";
  EXPECT_EQ(List().GetItemText(1, 1).utf8_string(), http_.Root() + "files/ollo-2.0.zip");
}

TEST_F(WindowTest, ActivatingADownloadRowReachesTheOpener) {
  testing::FakeOpener opener;
  ClickGetList();
  DoubleClickRow(1);
  EXPECT_EQ(opener.WaitForArguments(), std::vector<std::string>{http_.Root() + "files/x.zip"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ollo 调试器", "X zip"}));  // unchanged
}

TEST_F(WindowTest, AFailedFetchShowsOneErrorBoxAndKeepsTheRows) {
  ClickGetList();
  http_.Stop();

  ModalCounter boxes;
  int result = -1;
  // The click has to happen inside the running modal loop, where the error is reported.
  dialog_->Hide();
  dialog_->CallAfter([&] {
    wxStaticCast(Control(IDC_TYPE_COMBO), wxChoice)->SetSelection(6);
    ClickGetList();
    dialog_->CallAfter([&] { dialog_->EndModal(wxID_CANCEL); });
  });
  result = dialog_->ShowModal();
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_EQ(boxes.count, 1);
  EXPECT_NE(boxes.lastMessage.Find(http_.Root() + "packers.htm"), wxNOT_FOUND) << boxes.lastMessage;
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ollo 调试器", "X zip"}));
  // The drop-down tells the kind of the rows on screen, not the one that failed.
  EXPECT_EQ(wxStaticCast(Control(IDC_TYPE_COMBO), wxChoice)->GetSelection(), 0);
}

TEST(Application, ClosingTheWindowEndsTheRunWithStatusZero) {
  // Escape, typed as a user would, closes the window; the run then ends with status 0.
  wxTheApp->CallAfter([] {
    testing::Settle(300);
    wxWindow* top = wxTheApp->GetTopWindow();
    ASSERT_NE(top, nullptr);
    wxUIActionSimulator sim;
    sim.MouseMove(top->GetScreenRect().GetPosition() + wxPoint(20, 20));
    sim.MouseClick();
    testing::Settle(100);
    sim.Char(WXK_ESCAPE);
  });
  EXPECT_EQ(wxTheApp->OnRun(), 0);
}

}  // namespace
}  // namespace toolcatalog
