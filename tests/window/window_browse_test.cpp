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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "app/catalog_dlg.h"
#include "tests/support/gui_helpers.h"
#include "tests/support/loopback.h"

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
      // Tool 4's link holds what a request line cannot carry as it is.
      many += "<tr><td><a href=\"tools/t" + std::to_string(i) +
              (i == 4 ? " \xE4\xB8\xAD\xF0\x9F\x98\x80" : "") + ".htm\">Tool " + std::to_string(i) +
              (i % 20 == 7 ? " Finder" : "") + "</a></td></tr>\n";
    }
    http_.Page("/debuggers.htm", many);
    http_.Page("/tools/t40.htm", "<table><td><a href=\"files/t40.zip\">t40 zip</a>");
    http_.Page("/packers.htm", "<table><a href=\"tools/p.htm\">Packer</a>");
    // A page that changes each time it is read: the count of reads so far.
    http_.server().Get("/editors.htm", [this](const auto&, auto& res) {
      res.set_content(
          "<table><a href=\"tools/e.htm\">Edit " + std::to_string(++editorReads_) + "</a>",
          "text/html");
    });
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
  std::atomic<int> editorReads_{0};
  std::unique_ptr<CCatalogDlg> dialog_;
  wxUIActionSimulator sim_;
};

// The About box on screen (the toolkit's own, as screen readers know it), or null.
GtkAboutDialog* AboutBox() {
  GList* windows = gtk_window_list_toplevels();
  GtkAboutDialog* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_ABOUT_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_ABOUT_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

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

// The keys people try in any window: F5 and Ctrl+R read the list on screen again (from the list
// and from the search field; the history does not grow), F1 the About box with the version and
// the keys, Ctrl+W and Ctrl+Q close the window.
TEST_F(WindowBrowse, ReloadAboutAndCloseKeys) {
  Key(WXK_F5);  // before any list: nothing to read again
  EXPECT_EQ(editorReads_, 0);
  Kinds().SetSelection(5);
  PressOk("工具目录 — 编辑器 (1)");
  const auto name = [&] { return List().GetItemText(0, 0).utf8_string(); };
  EXPECT_EQ(name(), "Edit 1");
  List().SetFocus();
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"F5", [&] { Key(WXK_F5); }},
      {"Ctrl+R", [&] { Key('R', wxMOD_CONTROL); }},
      {"Ctrl+R in the search field",
       [&] {
         dialog_->SearchField()->SetFocus();
         Key('R', wxMOD_CONTROL);
       }},
  };
  int reads = 1;
  for (const Step& step : steps) {
    step.act();
    ++reads;
    EXPECT_TRUE(WaitFor([&] {
      return dialog_->Loading() == nullptr && name() == "Edit " + std::to_string(reads);
    })) << step.what
        << ": " << name();
    EXPECT_EQ(Title(), "工具目录 — 编辑器 (1)") << step.what;
    EXPECT_EQ(dialog_->History().Places().size(), 1u) << step.what;
  }
  EXPECT_EQ(dialog_->SearchField()->GetValue(), "") << "Ctrl+R typed into the field";

  Key(WXK_F1);
  ASSERT_TRUE(WaitFor([] { return AboutBox() != nullptr; })) << "no About box";
  GtkAboutDialog* about = AboutBox();
  EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "工具目录");
  EXPECT_STREQ(gtk_about_dialog_get_version(about), "1.0.0.1");
  // Over the window, which runs modally in the program: modal too, or it would get no input.
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(about)));
  const std::string keys = gtk_about_dialog_get_comments(about);
  for (const char* key :
       {"版本 1.0.0.1。", "F5 或 Ctrl+R", "Ctrl+W 或 Ctrl+Q", "Ctrl+F", "Ctrl+K", "F1"}) {
    EXPECT_NE(keys.find(key), std::string::npos) << key << " not in: " << keys;
  }
  gtk_window_close(GTK_WINDOW(about));
  ASSERT_TRUE(WaitFor([] { return AboutBox() == nullptr; }));

  for (const int key : {'W', 'Q'}) {
    dialog_->Show();
    dialog_->Raise();
    Settle(300);
    Click(dialog_->GetScreenRect().GetPosition() + wxPoint(dialog_->GetSize().x / 2, 20));
    Key(key, wxMOD_CONTROL);
    EXPECT_TRUE(WaitFor([&] { return !dialog_->IsShown(); })) << "Ctrl+" << static_cast<char>(key);
  }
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
  // An address is copied as it is opened: the page's link, percent-encoded.
  const std::string sent4 = http_.Root() + "tools/t4%20%E4%B8%AD%F0%9F%98%80.htm";
  EXPECT_EQ(Address(4), http_.Root() + "tools/t4 中😀.htm");
  ExpectClipboard("Tool 2\t" + Address(2) + "\nTool 4\t" + sent4 + "\n");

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

// A screen reader hears what the find field found once the typing pauses, not at every key: said
// at every key, each result would be cut short by the echo of the next key. A burst of keys, each
// taken in full (the row found selected) before the next comes, with no turn of the loop between
// them for a pause to show in: nothing is said during it, then the last key's result once.
TEST_F(WindowBrowse, FindSaysWhatItFoundOnceTheTypingPauses) {
  PressOk("工具目录 — 调试器 (60)");
  ClickRow(0);
  ExpectSelected({0});
  Key('F', wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return dialog_->FindField()->IsShown(); }));
  FindDescription();  // from here on
  ASSERT_TRUE(told_->empty());
  const struct {
    char key;
    long row;  // selected once the key is taken
  } burst[] = {{'t', 0}, {'5', 5}, {'9', 59}, {'x', 59}};
  for (const auto& typed : burst) {
    dialog_->FindField()->AppendText(wxString(1, typed.key));
    ASSERT_EQ(List().SelectedRows(), std::vector<long>{typed.row}) << typed.key;
  }
  EXPECT_TRUE(told_->empty()) << ::testing::PrintToString(*told_);
  EXPECT_TRUE(WaitFor([&] { return FindDescription() == "没有找到“t59x”"; })) << FindDescription();
  EXPECT_EQ(told_->size(), 1u) << ::testing::PrintToString(*told_);

  // Keys with a short turn of the loop after each, as a typist's come: still nothing said until
  // they stop. A loaded machine may stall a turn past the pause, and then the words are due: the
  // silence is asserted only of bursts whose every gap stayed well inside it.
  dialog_->FindField()->Clear();
  ASSERT_EQ(FindDescription(), "");
  const std::size_t before = told_->size();
  auto last = std::chrono::steady_clock::now();
  auto longest = std::chrono::steady_clock::duration::zero();
  // Longer than the pause in all: the pause runs from the last key, not the first.
  const std::string keys = "xyzxyzxy";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) longest = std::max(longest, std::chrono::steady_clock::now() - last);
    last = std::chrono::steady_clock::now();
    dialog_->FindField()->AppendText(wxString(1, keys[i]));
    if (i + 1 < keys.size()) Settle(60);
  }
  if (longest < std::chrono::milliseconds(200)) {
    EXPECT_EQ(told_->size(), before) << ::testing::PrintToString(*told_);
  }
  EXPECT_TRUE(WaitFor([&] { return FindDescription() == "没有找到“xyzxyzxy”"; }))
      << FindDescription();
}

}  // namespace
}  // namespace toolcatalog
