// Browsing habits from web browsers, with real keys and mouse: back and forward, copying rows,
// the row menu and the find field.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <gtk/gtk.h>

#include "catalog_dlg.h"
#include "gui_helpers.h"
#include "loopback.h"

namespace toolcatalog {
namespace {

using testing::Settle;
using testing::WaitFor;

// Chooses in a popup menu of `window` once it has opened: `downs` times Down, then Return. The
// menu holds the toolkit until it closes, so the keys go from a timer meanwhile; sent before it
// opened, they would go to the list instead.
class MenuPick {
 public:
  MenuPick(wxWindow& window, wxUIActionSimulator& sim, int downs) : window_(window) {
    window_.Bind(wxEVT_MENU_OPEN, &MenuPick::Opened, this);
    keys_.Bind(wxEVT_TIMER, [&sim, downs](wxTimerEvent&) {
      for (int i = 0; i < downs; ++i) sim.Char(WXK_DOWN);
      sim.Char(WXK_RETURN);
    });
  }
  ~MenuPick() { window_.Unbind(wxEVT_MENU_OPEN, &MenuPick::Opened, this); }
  MenuPick(const MenuPick&) = delete;
  MenuPick& operator=(const MenuPick&) = delete;

  bool opened = false;

 private:
  void Opened(wxMenuEvent& event) {
    event.Skip();
    if (opened) return;
    opened = true;
    keys_.StartOnce(300);  // time for the menu to take the keyboard
  }

  wxWindow& window_;
  wxTimer keys_;
};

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
  // The find field's descriptions as they were told to screen readers (which say them), the
  // last first; "" for none.
  std::string FindDescription() {
    if (told_ == nullptr) {
      told_ = std::make_unique<std::vector<std::string>>();
      AtkObject* field = gtk_widget_get_accessible(dialog_->FindField()->GetHandle());
      g_signal_connect(field, "property-change::accessible-description",
                       G_CALLBACK(+[](AtkObject* object, gpointer, gpointer told) {
                         const char* text = atk_object_get_description(object);
                         static_cast<std::vector<std::string>*>(told)->push_back(text ? text : "");
                       }),
                       told_.get());
    }
    return told_->empty() ? "" : told_->back();
  }
  std::unique_ptr<std::vector<std::string>> told_;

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
    List().ShowRow(row);
    // The list scrolls smoothly: the row's place once it stays.
    wxRect rect, before;
    ASSERT_TRUE(WaitFor([&] {
      before = rect;
      Settle(50);
      rect = List().RowScreenRect(row);
      return !rect.IsEmpty() && rect == before;
    }));
    if (withControl) sim_.KeyDown(WXK_CONTROL);
    Click(rect.GetPosition() + wxPoint(40, rect.height / 2));
    if (withControl) sim_.KeyUp(WXK_CONTROL);
  }
  void Key(int key, int modifiers = wxMOD_NONE) {
    sim_.Char(key, modifiers);
    Settle(300);
  }
  // Presses 确定 and waits until the window's title is `title`, the list asked for loaded.
  void PressOk(const std::string& title) {
    Click(dialog_->FindWindow(IDC_GET_LIST)->GetScreenRect().GetPosition() + wxPoint(10, 10));
    ASSERT_TRUE(WaitFor([&] { return dialog_->Loading() == nullptr && Title() == title; }))
        << Title();
  }
  // Waits for the rows selected to be `rows`.
  void ExpectSelected(const std::vector<long>& rows, const std::string& what = {}) {
    EXPECT_TRUE(WaitFor([&] { return List().SelectedRows() == rows; }))
        << what << ": " << ::testing::PrintToString(List().SelectedRows());
  }
  void ExpectClipboard(const std::string& text) {
    EXPECT_TRUE(WaitFor([&] { return Clipboard() == text; })) << Clipboard();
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
  PressOk("工具目录 — 调试器 (60)");
  ClickRow(40);
  ExpectSelected({40});
  const long top = List().TopRow();
  ASSERT_GT(top, 0);
  Key(WXK_RETURN);  // lists the tool's page in place
  ASSERT_TRUE(WaitFor([&] { return Title() == "工具目录 — Tool 40 (1)"; })) << Title();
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
    ASSERT_TRUE(WaitFor([&] {
      return List().GetItemCount() == step.rows && Title() == step.title;
    })) << step.what
        << ": " << Title();
    EXPECT_EQ(Kinds().GetSelection(), step.kind) << step.what;
  }
  // Back on the kind's list: the row chosen is selected again, and the list scrolled as it was.
  ExpectSelected({40});
  EXPECT_TRUE(WaitFor([&] { return List().TopRow() == top; })) << List().TopRow() << " not " << top;

  // A new list after going back drops what was forward.
  Kinds().SetSelection(6);
  PressOk("工具目录 — 加密工具 (1)");
  Key(WXK_RIGHT, wxMOD_ALT);  // nothing forward: nothing happens
  Key(WXK_LEFT, wxMOD_ALT);
  ASSERT_TRUE(WaitFor([&] { return List().GetItemCount() == 60; }));
  EXPECT_EQ(Title(), "工具目录 — 调试器 (60)");
  EXPECT_EQ(Kinds().GetSelection(), 0);
}

TEST_F(WindowBrowse, CopyRowsAndTheRowMenu) {
  PressOk("工具目录 — 调试器 (60)");
  ClickRow(2);
  ExpectSelected({2});
  Key('C', wxMOD_CONTROL);
  ExpectClipboard(Address(2));
  ClickRow(4, true);
  ExpectSelected({2, 4});
  Key('C', wxMOD_CONTROL);
  ExpectClipboard("Tool 2\t" + Address(2) + "\nTool 4\t" + Address(4) + "\n");

  // The row menu from the keyboard: 打开, 在浏览器中打开, then 复制名称 and 复制地址.
  ClickRow(3);
  ExpectSelected({3});
  {
    MenuPick pick(List(), sim_, 4);
    Key(WXK_F10, wxMOD_SHIFT);
    ASSERT_TRUE(WaitFor([&] { return Clipboard() == Address(3); })) << Clipboard();
    EXPECT_TRUE(pick.opened);
  }
  // And with the mouse's right button on another row: 复制名称.
  const wxRect rect = List().RowScreenRect(5);
  MenuPick pick(List(), sim_, 3);
  Click(rect.GetPosition() + wxPoint(40, rect.height / 2), wxMOUSE_BTN_RIGHT);
  EXPECT_TRUE(WaitFor([&] { return Clipboard() == "Tool 5"; })) << Clipboard();
  EXPECT_TRUE(pick.opened);
}

TEST_F(WindowBrowse, FindSelectsRowsAsTheTextIsTyped) {
  PressOk("工具目录 — 调试器 (60)");
  ClickRow(0);
  ExpectSelected({0});
  Key('F', wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return dialog_->FindField()->IsShown(); }));
  FindDescription();    // from here on
  sim_.Text("finder");  // Tool 7 Finder, Tool 27 Finder, Tool 47 Finder
  ExpectSelected({7}, "finder");
  // What a screen reader is told of the find field once the typing pauses.
  EXPECT_TRUE(WaitFor([&] { return FindDescription() == "第 8 行：Tool 7 Finder"; }))
      << FindDescription();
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
    ExpectSelected({step.row}, "after the key " + std::to_string(step.key));
  }
  // By address too, in any case.
  dialog_->FindField()->SelectAll();
  sim_.Text("T59.HTM");
  ExpectSelected({59}, "T59.HTM");
  EXPECT_TRUE(WaitFor([&] { return List().IsRowVisible(59); }));
  EXPECT_TRUE(WaitFor([&] { return FindDescription() == "第 60 行：Tool 59"; }))
      << FindDescription();
  sim_.Text("x");
  EXPECT_TRUE(WaitFor([&] { return FindDescription() == "没有找到“T59.HTMx”"; }))
      << FindDescription();
  ExpectSelected({59}, "no match keeps the row");
  Key(WXK_ESCAPE);
  EXPECT_TRUE(WaitFor([&] { return !dialog_->FindField()->IsShown(); }));
  EXPECT_TRUE(dialog_->IsShown());
  EXPECT_EQ(List().GetItemCount(), 60);
}

}  // namespace
}  // namespace toolcatalog
