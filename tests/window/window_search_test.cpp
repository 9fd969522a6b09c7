// The search of every kind in the window, against a site where one kind's page fails: typed into
// the search field with real keys, its matches listed with their kind, a result opened with a
// double click, Back to the list before; cancelled with Escape; and every kind failing.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/catalog_dlg.h"
#include "app/error_text.h"
#include "tests/support/gui_helpers.h"
#include "tests/support/loopback.h"

namespace toolcatalog {
namespace {

// The tooltip of the kinds a search left out: whole while there are few, grouped by what went
// wrong past that, so sixteen failures of a few kinds still fit a small screen.
TEST(SearchFailureText, FitsTheScreenHoweverManyKindsFail) {
  const auto failures = [](std::size_t count) {
    std::vector<FailedKind> failed;
    for (std::size_t kind = 0; kind < count; ++kind) {
      const std::string url = "http://127.0.0.1:1/" + std::string(300, 'x') + std::to_string(kind);
      failed.push_back({static_cast<int>(kind),
                        kind % 2 == 0
                            ? CInternetException(7, FetchFailure::kConnect, url, "refused")
                            : CInternetException(28, FetchFailure::kTimeout, url, "slow")});
    }
    return failed;
  };
  for (const std::size_t count : {std::size_t{1}, kFailuresInFull, std::size_t{16}}) {
    const std::string text = SearchFailureText(failures(count), "UTF-8");
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    for (std::size_t kind = 0; kind < count; ++kind) {
      EXPECT_NE(text.find(kCategories[kind].label), std::string::npos) << count << ": " << text;
    }
    if (count <= kFailuresInFull) {
      // Each kind's error box text: its address among it.
      EXPECT_NE(text.find("xxxxxxxx"), std::string::npos) << text;
    } else {
      // Two kinds of failure: a sentence and the labels each, the labels wrapped.
      EXPECT_LE(lines, 8) << text;
      EXPECT_EQ(text.find("xxxxxxxx"), std::string::npos) << text;
    }
  }
}

using testing::ModalCounter;
using testing::Settle;
using testing::WaitFor;

class WindowSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const CategoryEntry& kind : kCategories) {
      std::string html = "<table><tr><td><a href=\"tools/plain.htm\">Plain</a></td></tr>";
      if (kind.index == 0) {
        html += "<tr><td><a href=\"tools/ollo.htm\">Ollo</a></td></tr>";
      } else if (kind.index == 5) {
        html += "<tr><td><a href=\"tools/ed.htm\">Ollo plugin</a></td></tr>";
      } else if (kind.index == 6) {
        html += "<tr><td><a href=\"tools/ollopack.htm\">Ollo Packer</a></td></tr>";
      }
      http_.server().Get(
          "/" + std::string(kind.page), [this, html, index = kind.index](const auto&, auto& res) {
            if (index == kFailing || failAll_) {
              res.status = 503;
              return;
            }
            // Held back while asked to, or the test ends.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (index == 9 && hold_ && std::chrono::steady_clock::now() < end)
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            res.set_content(html, "text/html; charset=utf-8");
          });
    }
    http_.Page("/tools/ollopack.htm", "<table><td><a href=\"files/ollopack.zip\">pack zip</a>");
    http_.Start();
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, http_.Root());
    dialog_->Show();
    Settle();
    // The keyboard goes to the window: a click on its banner.
    Click(dialog_->GetScreenRect().GetPosition() + wxPoint(dialog_->GetSize().x / 2, 20));
  }
  void TearDown() override {
    hold_ = false;
    dialog_.reset();
  }

  ToolListView& List() { return dialog_->ToolList(); }
  wxChoice& Kinds() { return *wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice); }
  wxWindow& SearchButton() { return *dialog_->FindWindow(IDC_SEARCH); }
  std::string Title() { return dialog_->GetTitle().utf8_string(); }
  std::string Status() { return dialog_->StatusText().utf8_string(); }

  void Click(const wxPoint& where) {
    sim_.MouseMove(where);
    Settle(100);
    sim_.MouseClick();
    Settle(300);
  }
  void Key(int key, int modifiers = wxMOD_NONE) {
    sim_.Char(key, modifiers);
    Settle(300);
  }
  // Waits for the load to end with `title` on the window.
  void ExpectTitle(const std::string& title, const std::string& what) {
    EXPECT_TRUE(WaitFor([&] { return dialog_->Loading() == nullptr && Title() == title; }))
        << what << ": " << Title();
  }
  void PressOk() {
    const wxRect rect = dialog_->FindWindow(IDC_GET_LIST)->GetScreenRect();
    Click(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
    ExpectTitle("工具目录 — 调试器 (2)", "确定");
  }
  // The rows as drawn, a line each, with the kind column when there is one.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (long i = 0; i < List().GetItemCount(); ++i) {
      std::string row = List().GetItemText(i, 0).utf8_string();
      if (List().ShowsKinds()) row += " | " + List().GetItemText(i, 2).utf8_string();
      rows.push_back(row);
    }
    return rows;
  }
  // A real double click (through the X server) on the middle of row `index`'s name.
  void DoubleClickRow(long index) {
    const wxRect rect = List().RowScreenRect(index);
    ASSERT_FALSE(rect.IsEmpty());
    sim_.MouseMove(rect.GetPosition() + wxPoint(40, rect.height / 2));
    Settle(100);
    // xdotool, a process of its own, clicks twice within the double-click time even when this
    // one has no turn in between.
    ASSERT_EQ(std::system("xdotool click --repeat 2 --delay 80 1"), 0);
    Settle(300);
  }

  static constexpr int kFailing = 13;  // 漏洞分析
  testing::HttpServer http_;
  std::atomic<bool> hold_{false};
  std::atomic<bool> failAll_{false};
  std::unique_ptr<CCatalogDlg> dialog_;
  wxUIActionSimulator sim_;
};

TEST_F(WindowSearch, MatchesOfEveryKindWithTheirKindAndBackToTheListBefore) {
  PressOk();
  ModalCounter boxes;

  // Ctrl+K takes the keyboard to the search field; 搜索 waits for a word.
  Key('K', wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return dialog_->SearchField()->HasFocus(); }));
  EXPECT_FALSE(SearchButton().IsEnabled());
  // What a screen reader calls the field, which has no label of its own.
  EXPECT_STREQ(atk_object_get_name(
                   gtk_widget_get_accessible(GTK_WIDGET(dialog_->SearchField()->GetHandle()))),
               "搜索所有类型");
  sim_.Text("ollo");
  EXPECT_TRUE(WaitFor([&] { return SearchButton().IsEnabled(); }));
  Key(WXK_RETURN);
  ExpectTitle("工具目录 — 搜索“ollo” (3)", "Enter in the search field");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Ollo | 调试器", "Ollo plugin | 编辑器",
                                              "Ollo Packer | 加密工具"}));
  ASSERT_EQ(List().GetColumnCount(), 3);
  EXPECT_EQ(List().ColumnTitle(2).utf8_string(), "类型");
  // The failed kind is named on the line above the list, with no box; the drop-down keeps the
  // kind it showed, and the matches have the keyboard.
  EXPECT_NE(Status().find("漏洞分析"), std::string::npos) << Status();
  EXPECT_EQ(boxes.count, 0) << boxes.lastMessage;
  EXPECT_EQ(Kinds().GetSelection(), 0);
  EXPECT_TRUE(WaitFor([&] {
    return List().HasFocus() ||
           (wxWindow::FindFocus() != nullptr && wxWindow::FindFocus()->GetParent() == &List());
  }));

  // A double click on a result lists its tool's page, of the row's kind, without the kind column.
  DoubleClickRow(2);
  ExpectTitle("工具目录 — Ollo Packer (1)", "double click");
  EXPECT_EQ(Rows(), std::vector<std::string>{"pack zip"});
  EXPECT_EQ(Kinds().GetSelection(), 6);
  EXPECT_EQ(Status(), "");

  // Back: the search again (nothing is kept), with the row opened selected; back again: the
  // list before the search.
  Key(WXK_LEFT, wxMOD_ALT);
  ExpectTitle("工具目录 — 搜索“ollo” (3)", "Alt+Left to the search");
  EXPECT_EQ(List().GetColumnCount(), 3);
  EXPECT_TRUE(WaitFor([&] { return List().SelectedRows() == std::vector<long>{2}; }));
  EXPECT_NE(Status().find("漏洞分析"), std::string::npos) << Status();
  EXPECT_EQ(Kinds().GetSelection(), 6);  // kept from the tool's page

  // In the field (reached with the other shortcut), Backspace edits the text and does not go
  // back.
  Key('F', wxMOD_CONTROL | wxMOD_SHIFT);
  ASSERT_TRUE(WaitFor([&] { return dialog_->SearchField()->HasFocus(); }));
  Key(WXK_BACK);
  EXPECT_TRUE(WaitFor([&] { return dialog_->SearchField()->GetValue().empty(); }));
  EXPECT_FALSE(SearchButton().IsEnabled());
  EXPECT_EQ(Title(), "工具目录 — 搜索“ollo” (3)");
  Key(WXK_LEFT, wxMOD_ALT);  // from the field too
  ExpectTitle("工具目录 — 调试器 (2)", "Alt+Left to the kind");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Plain", "Ollo"}));
  EXPECT_EQ(List().GetColumnCount(), 2);
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Kinds().GetSelection(), 0);

  EXPECT_EQ(boxes.count, 0) << boxes.lastMessage;
}

TEST_F(WindowSearch, EscapeStopsASearchAndKeepsTheRows) {
  PressOk();
  ModalCounter boxes;
  hold_ = true;  // 监视软件's page does not come
  dialog_->SearchField()->SetFocus();
  sim_.Text("ollo");
  Settle(100);
  // The search runs like any load: its progress box comes, and Escape stops it.
  bool boxSeen = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    LoadProgress* load = dialog_->Loading();
    if (boxSeen || load == nullptr || load->Box() == nullptr || !load->Box()->IsShownOnScreen())
      return;
    boxSeen = true;
    sim_.Char(WXK_ESCAPE);
  });
  watch.Start(50);
  sim_.Char(WXK_RETURN);
  EXPECT_TRUE(WaitFor([&] { return boxSeen && dialog_->Loading() == nullptr; }, 15));
  watch.Stop();
  hold_ = false;
  EXPECT_TRUE(boxSeen) << "no progress box";
  EXPECT_EQ(Title(), "工具目录 — 调试器 (2)");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Plain", "Ollo"}));
  EXPECT_EQ(List().GetColumnCount(), 2);
  EXPECT_EQ(dialog_->History().Places().size(), 1u);
  EXPECT_EQ(boxes.count, 0) << boxes.lastMessage;
  EXPECT_TRUE(dialog_->IsShown());
}

TEST_F(WindowSearch, EveryKindFailingShowsOneBoxAndKeepsTheRows) {
  PressOk();
  failAll_ = true;
  ModalCounter boxes;
  // The error box comes from the program's own loop, as for any failed load.
  dialog_->Hide();
  testing::EndModalAfterLoad<CCatalogDlg> end(*dialog_);
  dialog_->CallAfter([&] {
    dialog_->SearchField()->ChangeValue("ollo");
    testing::PressButton(SearchButton());
    end.Start();
  });
  dialog_->ShowModal();
  EXPECT_EQ(boxes.count, 1);
  // It says that every kind failed, and why once for all the kinds it struck: the first kind's
  // address and the technical reason after the sentence.
  const std::string box = boxes.lastMessage.utf8_string();
  const std::string sentence = "网站返回了错误状态（HTTP 503）：网站暂时无法提供服务。";
  EXPECT_TRUE(
      box.starts_with("搜索没有结果：所有类型的页面都未能读取。\n\n" + sentence + "\n类型："))
      << box;
  EXPECT_EQ(box.find(sentence), box.rfind(sentence)) << box;
  EXPECT_TRUE(
      box.ends_with("\n" + http_.Root() + "debuggers.htm\n（HTTP 503 Service Unavailable）"))
      << box;
  std::string unbroken = box;
  std::erase(unbroken, '\n');
  for (const CategoryEntry& kind : kCategories) {
    EXPECT_NE(unbroken.find(kind.label), std::string::npos) << " not named: " << box;
  }
  EXPECT_EQ(Title(), "工具目录 — 调试器 (2)");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Plain", "Ollo"}));
  EXPECT_EQ(dialog_->History().Places().size(), 1u);
}

}  // namespace
}  // namespace toolcatalog
