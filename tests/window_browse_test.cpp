// Browsing habits from web browsers, with real keys and mouse: back and forward, copying rows,
// the row menu and the find field.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "catalog_dlg.h"
#include "gui_helpers.h"
#include "loopback.h"

namespace toolcatalog {
namespace {

using testing::Settle;
using testing::WaitFor;

class WindowBrowse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string many = "<table>";
    for (int i = 0; i < 60; ++i) {
      many += "<tr><td><a href=\"tools/t" + std::to_string(i) + ".htm\">Tool " + std::to_string(i) +
              (i % 20 == 7 ? " Finder" : "") + "</a></td></tr>\n";
    }
    http_.Page("/debuggers.htm", many);
    http_.Page("/tools/t40.htm", "<table><td><a href=\"files/t40.zip\">t40 zip</a>");
    http_.Page("/packers.htm", "<table><a href=\"tools/p.htm\">Packer</a>");
    http_.Start();
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, http_.Root());
    dialog_->Show();
    Settle();
    // The keyboard goes to the window: a click on its banner.
    Click(dialog_->GetScreenRect().GetPosition() + wxPoint(dialog_->GetSize().x / 2, 20));
  }
  void TearDown() override { dialog_.reset(); }

  ToolListView& List() { return dialog_->ToolList(); }
  wxChoice& Kinds() { return *wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice); }

  void Click(const wxPoint& where, int button = wxMOUSE_BTN_LEFT) {
    sim_.MouseMove(where);
    Settle(100);
    if (button == wxMOUSE_BTN_AUX1 || button == wxMOUSE_BTN_AUX2) {
      // The simulator knows no side buttons; the X server's buttons 8 and 9 are them.
      const std::string command =
          button == wxMOUSE_BTN_AUX1 ? "xdotool click 8" : "xdotool click 9";
      ASSERT_EQ(std::system(command.c_str()), 0);
    } else {
      sim_.MouseClick(button);
    }
    Settle(300);
  }
  void ClickRow(long row, bool withControl = false) {
    List().EnsureVisible(row);
    Settle(100);
    wxRect rect;
    ASSERT_TRUE(List().GetItemRect(row, rect));
    if (withControl) sim_.KeyDown(WXK_CONTROL);
    Click(List().ClientToScreen(rect.GetPosition() + wxPoint(40, rect.height / 2)));
    if (withControl) sim_.KeyUp(WXK_CONTROL);
  }
  void Key(int key, int modifiers = wxMOD_NONE) {
    sim_.Char(key, modifiers);
    Settle(300);
  }
  void PressOk() {
    Click(dialog_->FindWindow(IDC_GET_LIST)->GetScreenRect().GetPosition() + wxPoint(10, 10));
    ASSERT_TRUE(WaitFor([&] { return dialog_->Loading() == nullptr; }));
  }
  std::string Clipboard() {
    wxClipboardLocker locker;
    wxTextDataObject text;
    return !!locker && wxTheClipboard->GetData(text) ? text.GetText().utf8_string() : "(none)";
  }
  wxPoint Centre(int id) {
    const wxRect rect = dialog_->FindWindow(id)->GetScreenRect();
    return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
  }
  std::string Title() { return dialog_->GetTitle().utf8_string(); }
  std::string Address(long row) { return List().GetItemText(row, 1).utf8_string(); }

  testing::HttpServer http_;
  std::unique_ptr<CCatalogDlg> dialog_;
  wxUIActionSimulator sim_;
};

TEST_F(WindowBrowse, BackAndForwardWithKeysAndMouse) {
  EXPECT_EQ(Title(), "工具目录");
  PressOk();
  EXPECT_EQ(Title(), "工具目录 — 调试器 (60)");
  ClickRow(40);
  const long top = List().GetTopItem();
  ASSERT_GT(top, 0);
  Key(WXK_RETURN);  // lists the tool's page in place
  ASSERT_TRUE(WaitFor([&] { return List().GetItemCount() == 1; }));
  EXPECT_EQ(Title(), "工具目录 — Tool 40 (1)");
  Kinds().SetSelection(6);  // chosen, but not asked for

  struct Step {
    const char* what;
    std::function<void()> act;
    int rows, kind;
    std::string title;
  };
  const Step steps[] = {
      {"Alt+Left", [&] { Key(WXK_LEFT, wxMOD_ALT); }, 60, 0, "工具目录 — 调试器 (60)"},
      {"Alt+Right", [&] { Key(WXK_RIGHT, wxMOD_ALT); }, 1, 0, "工具目录 — Tool 40 (1)"},
      {"Backspace", [&] { Key(WXK_BACK); }, 60, 0, "工具目录 — 调试器 (60)"},
      {"the mouse's forward button",
       [&] { Click(List().GetScreenRect().GetPosition() + wxPoint(100, 100), wxMOUSE_BTN_AUX2); },
       1, 0, "工具目录 — Tool 40 (1)"},
      {"the mouse's back button",
       [&] { Click(List().GetScreenRect().GetPosition() + wxPoint(100, 100), wxMOUSE_BTN_AUX1); },
       60, 0, "工具目录 — 调试器 (60)"},
      // The side buttons go to the control under the pointer, wherever that is (but the
      // drop-down, whose toolkit widget keeps them).
      {"forward over 确定", [&] { Click(Centre(IDC_GET_LIST), wxMOUSE_BTN_AUX2); }, 1, 0,
       "工具目录 — Tool 40 (1)"},
      {"back over the label", [&] { Click(Centre(IDC_TYPE_LABEL), wxMOUSE_BTN_AUX1); }, 60, 0,
       "工具目录 — 调试器 (60)"},
      {"forward over the banner", [&] { Click(Centre(XRCID("IDB_BANNER")), wxMOUSE_BTN_AUX2); }, 1,
       0, "工具目录 — Tool 40 (1)"},
      {"back over the list's header",
       [&] { Click(List().GetScreenRect().GetPosition() + wxPoint(100, 8), wxMOUSE_BTN_AUX1); }, 60,
       0, "工具目录 — 调试器 (60)"},
  };
  for (const Step& step : steps) {
    step.act();
    ASSERT_TRUE(WaitFor([&] { return List().GetItemCount() == step.rows; }, 5)) << step.what;
    EXPECT_EQ(Title(), step.title) << step.what;
    EXPECT_EQ(Kinds().GetSelection(), step.kind) << step.what;
  }
  // Back on the kind's list: the row chosen is selected again, and the list scrolled as it was.
  EXPECT_EQ(List().SelectedRows(), std::vector<long>{40});
  EXPECT_EQ(List().GetTopItem(), top);

  // A new list after going back drops what was forward.
  Kinds().SetSelection(6);
  PressOk();
  EXPECT_EQ(Title(), "工具目录 — 加密工具 (1)");
  Key(WXK_RIGHT, wxMOD_ALT);
  EXPECT_EQ(Title(), "工具目录 — 加密工具 (1)");
  Key(WXK_LEFT, wxMOD_ALT);
  ASSERT_TRUE(WaitFor([&] { return List().GetItemCount() == 60; }));
  EXPECT_EQ(Kinds().GetSelection(), 0);
}

TEST_F(WindowBrowse, CopyRowsAndTheRowMenu) {
  PressOk();
  ClickRow(2);
  Key('C', wxMOD_CONTROL);
  EXPECT_EQ(Clipboard(), Address(2));
  ClickRow(4, true);
  Key('C', wxMOD_CONTROL);
  EXPECT_EQ(Clipboard(), "Tool 2\t" + Address(2) + "\nTool 4\t" + Address(4) + "\n");

  // The row menu from the keyboard: 打开, 在浏览器中打开, then 复制名称 and 复制地址. The menu
  // holds the toolkit until it closes, so its keys are sent from a timer meanwhile.
  ClickRow(3);
  const auto choose = [this](int downs) {
    return [this, downs] {
      for (int i = 0; i < downs; ++i) sim_.Char(WXK_DOWN);
      sim_.Char(WXK_RETURN);
    };
  };
  {
    testing::Later pick(600, choose(4));
    Key(WXK_F10, wxMOD_SHIFT);
    ASSERT_TRUE(WaitFor([&] { return Clipboard() == Address(3); }, 5)) << Clipboard();
  }
  // And with the mouse's right button on another row: 复制名称.
  wxRect rect;
  ASSERT_TRUE(List().GetItemRect(5, rect));
  testing::Later pick(600, choose(3));
  Click(List().ClientToScreen(rect.GetPosition() + wxPoint(40, rect.height / 2)),
        wxMOUSE_BTN_RIGHT);
  EXPECT_TRUE(WaitFor([&] { return Clipboard() == "Tool 5"; }, 5)) << Clipboard();
}

TEST_F(WindowBrowse, FindSelectsRowsAsTheTextIsTyped) {
  PressOk();
  ClickRow(0);
  Key('F', wxMOD_CONTROL);
  ASSERT_TRUE(dialog_->FindField()->IsShown());
  sim_.Text("finder");  // Tool 7 Finder, Tool 27 Finder, Tool 47 Finder
  Settle(300);
  EXPECT_EQ(List().SelectedRows(), std::vector<long>{7});
  struct Step {
    int key, modifiers;
    long row;
  };
  const Step steps[] = {{WXK_RETURN, wxMOD_NONE, 27},
                        {WXK_F3, wxMOD_NONE, 47},
                        {WXK_F3, wxMOD_NONE, 7},
                        {WXK_F3, wxMOD_SHIFT, 47},
                        {WXK_F3, wxMOD_SHIFT, 27}};
  for (const Step& step : steps) {
    Key(step.key, step.modifiers);
    EXPECT_EQ(List().SelectedRows(), std::vector<long>{step.row});
  }
  // By address too, in any case.
  dialog_->FindField()->SelectAll();
  sim_.Text("T59.HTM");
  Settle(300);
  EXPECT_EQ(List().SelectedRows(), std::vector<long>{59});
  EXPECT_TRUE(List().IsVisible(59));
  Key(WXK_ESCAPE);
  EXPECT_FALSE(dialog_->FindField()->IsShown());
  EXPECT_TRUE(dialog_->IsShown());
  EXPECT_EQ(List().GetItemCount(), 60);
}

}  // namespace
}  // namespace toolcatalog
