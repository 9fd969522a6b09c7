// The window while a page loads from a server that stalls or trickles: it keeps drawing and
// answering, a progress box comes, 取消, Escape and the close box stop the load, and no second
// load starts. Also the error box's words, Enter on a row not yet selected, names drawn in
// their display form, and the line above a list whose page may not be in UTF-8.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "app/catalog_app.h"
#include "app/catalog_dlg.h"
#include "app/error_text.h"
#include "catalog/own_server.h"
#include "tests/support/child_process.h"
#include "tests/support/gui_helpers.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_locale.h"

namespace toolcatalog {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Later;
using testing::ModalCounter;
using testing::RawServer;

long Milliseconds(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Sends a head and `body`, then `drip` every 100 ms, until the client hangs up (or a minute
// passes): longer than the fetch's own stall limit of 30 s.
RawServer::Handler Holds(std::atomic<int>& requests, std::string body, std::string drip) {
  return [&requests, body, drip](int fd, const std::string&) {
    ++requests;
    if (!RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body)) return;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      char byte;
      if (poll(&p, 1, 100) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) return;  // hung up
      if (!drip.empty() && !RawServer::Send(fd, drip)) return;
    }
  };
}

class WindowLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.Page("/debuggers.htm", "<table><a href=\"tools/x.htm\">Former row</a>");
    http_.server().Get("/tools/gone.htm", [](const auto&, auto& res) {
      res.status = 404;
      res.set_content("<table><td><a href=\"error.zip\">error page link</a>", "text/html");
    });
    http_.Page("/packers.htm",
               "<table><tr><td><a href=\"tools/gone.htm\">Gone</a></td></tr>"
               "<tr><td><a href=\"tools/x.htm\">" +
                   std::string(20'000'000, 'n') +
                   "</a></td></tr>"
                   "<tr><td><a href=\"tools/y.htm\">\u202Etxt.exe<b>!</b> "
                   "&amp;\r\nnext\x1B[2J</a></td></tr>");
    http_.Page("/tools/x.htm", "<table><td><a href=\"files/x.zip\">x.zip</a>");
    http_.Page("/compilers.htm", "<table><tr><td>Nothing here yet</td></tr></table>");
    // Pages that may not be in UTF-8: by their header, and by their bytes.
    http_.server().Get("/editors.htm", [](const auto&, auto& res) {
      // A charset nothing here can read (gbk would be read, and be no doubt).
      res.set_content("<table><a href=\"e.htm\">\xBC\xD3\xC3\xDC</a>",
                      "text/html; charset=x-nonsense");
    });
    http_.server().Get("/unpacker.htm", [](const auto&, auto& res) {
      std::string latin1 = "<table>";
      for (int i = 0; i < 8; ++i) latin1 += "<a href=\"c.htm\">Caf\xE9</a>";
      res.set_content(latin1, "text/html");
    });
    http_.Start();
  }
  void TearDown() override { dialog_.reset(); }

  void Open(const std::string& root) {
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, root);
    dialog_->Show();
    testing::Settle();
  }
  void ClickGetList() {
    testing::PressButton(*dialog_->FindWindow(IDC_GET_LIST));
    testing::WaitForLoad(*dialog_);
  }
  void PointAt(wxWindow* window) {
    const wxRect rect = window->GetScreenRect();
    sim_.MouseMove(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    ToolListView& list = dialog_->ToolList();
    for (long i = 0; i < list.GetItemCount(); ++i)
      names.push_back(list.GetItemText(i, 0).utf8_string());
    return names;
  }
  // While the load runs: the progress box's 取消 button.
  wxWindow* CancelButton() {
    LoadProgress* load = dialog_->Loading();
    return load != nullptr && load->Box() != nullptr ? load->Box()->FindWindow(wxID_CANCEL)
                                                     : nullptr;
  }
  // The progress box's words as the user reads them; empty while no box is on screen.
  wxString BoxText() {
    wxWindow* cancel = CancelButton();
    if (cancel == nullptr || !cancel->IsShownOnScreen()) return {};
    wxString text;
    for (wxWindow* child : dialog_->Loading()->Box()->GetChildren()) {
      if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabel() + "|";
    }
    return text;
  }

  testing::HttpServer http_;
  std::unique_ptr<CCatalogDlg> dialog_;
  wxUIActionSimulator sim_;
};

TEST_F(WindowLoad, TheWindowDrawsAndAnswersAndCancelKeepsTheRows) {
  std::atomic<int> requests{0};
  RawServer stall(Holds(requests, "<table>", ""));
  Open(stall.Root());
  dialog_->ToolList().Operations().InsertItem(0, "Former row");

  for (const bool byKey : {false, true}) {
    ModalCounter boxes;
    // While the page does not come the user sees the progress box, and its time taken counting
    // on: the window draws. Once it has moved on, the user presses 取消 (or Escape). A window
    // that froze shows neither; the load is then stopped after a generous while.
    wxString firstText, laterText;
    bool pressed = false;
    Clock::time_point cancelled;
    const auto giveUp = Clock::now() + std::chrono::seconds(15);
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (pressed) return;
      const wxString text = BoxText();
      if (firstText.empty()) {
        firstText = text;
      } else if (text != firstText && !text.empty()) {
        laterText = text;
      }
      if (laterText.empty() && Clock::now() < giveUp) return;
      pressed = true;
      cancelled = Clock::now();
      if (laterText.empty()) {
        if (dialog_->Loading() != nullptr) dialog_->Loading()->Cancel();
      } else if (byKey) {
        PointAt(dialog_.get());
        sim_.MouseClick();
        sim_.Char(WXK_ESCAPE);
      } else {
        PointAt(CancelButton());
        sim_.MouseClick();
      }
    });
    watch.Start(50);
    ClickGetList();
    const auto ended = Clock::now();
    watch.Stop();
    EXPECT_FALSE(firstText.empty()) << "no progress box";
    EXPECT_FALSE(laterText.empty()) << "the progress box did not move on from " << firstText;
    std::printf("%s: the load ended %ld ms after the cancel\n", byKey ? "Escape" : "取消",
                Milliseconds(ended - cancelled));
    // Else the load would go on until the fetch's stall limit, 30 s.
    EXPECT_LT(ended - cancelled, std::chrono::seconds(10));
    EXPECT_EQ(boxes.count, 0) << boxes.lastMessage;
    EXPECT_EQ(Names(), std::vector<std::string>{"Former row"});
    EXPECT_EQ(dialog_->Loading(), nullptr);
    EXPECT_TRUE(dialog_->IsShown());
  }
}

// A page that comes slowly shows its rows while it comes, the list growing under a focus that
// stays where it was put; one broken off half-way (or stopped by Escape) brings the rows there
// were back. Driven by real input: a click on 确定, the Escape key.
TEST_F(WindowLoad, RowsShowWhileThePageComesAndOneThatDoesNotEndWholeBringsTheOldRowsBack) {
  enum class End { kBrokenOff, kEscape };
  for (const End how : {End::kBrokenOff, End::kEscape}) {
    SCOPED_TRACE(how == End::kBrokenOff ? "broken off" : "Escape");
    std::atomic<bool> breakOff{false};
    // A row every 100 ms of a page said to be far longer, until told to break off.
    RawServer drip([&breakOff](int fd, const std::string&) {
      if (!RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n<table>\n"))
        return;
      for (int row = 1; row < 600 && !breakOff; ++row) {
        const std::string line = "<tr><td><a href=\"tools/d" + std::to_string(row) +
                                 ".htm\">Drip " + std::to_string(row) + "</a></td></tr>\n";
        if (!RawServer::Send(fd, line)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    Open(drip.Root());
    ToolListView& list = dialog_->ToolList();
    list.Operations().InsertItem(0, "Former row");
    list.Operations().InsertItem(1, "Former row 2");
    list.SelectOnly(1);
    ModalCounter boxes;
    PointAt(dialog_->FindWindow(IDC_GET_LIST));
    sim_.MouseClick();
    // The first rows are drawn while the page still comes, and more follow them.
    ASSERT_TRUE(testing::WaitFor([&] {
      return dialog_->Loading() != nullptr && list.GetItemCount() >= 1 &&
             list.GetItemText(0, 0) == "Drip 1";
    })) << "no row before the page's end";
    list.FocusOnly(0);
    ASSERT_TRUE(testing::WaitFor(
        [&] { return dialog_->Loading() != nullptr && list.GetItemCount() >= 4; }));
    EXPECT_EQ(list.FocusedRow(), 0) << "the growing list moved the focus";
    EXPECT_TRUE(list.IsRowVisible(0));
    if (how == End::kBrokenOff) {
      breakOff = true;
      ASSERT_TRUE(testing::WaitForLoad(*dialog_));
      EXPECT_EQ(boxes.count, 1);
      EXPECT_TRUE(boxes.lastMessage.Contains(drip.Root() + "debuggers.htm")) << boxes.lastMessage;
    } else {
      ASSERT_TRUE(testing::WaitFor([&] { return !BoxText().empty(); }));
      sim_.Char(WXK_ESCAPE);
      ASSERT_TRUE(testing::WaitForLoad(*dialog_, 10));
      EXPECT_EQ(boxes.count, 0) << boxes.lastMessage;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Former row", "Former row 2"}));
    EXPECT_EQ(list.SelectionMark(), 1);
    EXPECT_TRUE(dialog_->History().Places().empty());
    breakOff = true;
  }
}

TEST_F(WindowLoad, ASecondRequestDuringALoadStartsNothing) {
  std::atomic<int> requests{0};
  RawServer trickle(Holds(requests, "<table><a href=\"a.htm\">A</a>", "x"));
  Open(trickle.Root());
  bool askedAgain = false;
  Later again(400, [&] {
    ClickGetList();  // the button again, and a double click on the list, during the load
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, IDC_TOOL_LIST);
    activated.SetEventObject(&dialog_->ToolList());
    activated.m_itemIndex = 0;
    dialog_->ToolList().GetEventHandler()->ProcessEvent(activated);
    askedAgain = true;
  });
  // The box tells the address, what has come of how much, and for how long: looked at once it
  // has counted a whole second (or after a generous while, to end the load all the same).
  const wxString counted = wxString::FromUTF8("KB，共 100 KB，已用 ");
  wxString amount;
  const auto giveUp = Clock::now() + std::chrono::seconds(15);
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (dialog_->Loading() == nullptr) return;
    amount = BoxText();
    const int at = amount.Find(counted);
    const bool aSecond = at != wxNOT_FOUND && amount.Mid(at + counted.size(), 2) != "0.";
    if ((askedAgain && aSecond) || Clock::now() > giveUp) dialog_->Loading()->Cancel();
  });
  look.Start(50);
  ClickGetList();
  look.Stop();
  EXPECT_TRUE(askedAgain);
  EXPECT_EQ(requests, 1);
  EXPECT_NE(amount.Find(trickle.Root() + "debuggers.htm"), wxNOT_FOUND) << amount;
  EXPECT_NE(amount.Find(counted), wxNOT_FOUND) << amount;
  EXPECT_EQ(amount.Find(counted + "0."), wxNOT_FOUND) << amount;
}

TEST(WindowLoadClose, TheCloseBoxDuringALoadEndsTheRunWithStatusZero) {
  std::atomic<int> requests{0};
  RawServer stall(Holds(requests, "<table>", ""));
  static_cast<CCatalogApp*>(wxTheApp)->SetRoot(stall.Root());
  Clock::time_point closed;
  Later click(300, [] {
    wxWindow* top = wxTheApp->GetTopWindow();
    wxCommandEvent ok(wxEVT_BUTTON, IDC_GET_LIST);
    top->FindWindow(IDC_GET_LIST)->GetEventHandler()->ProcessEvent(ok);
  });
  // What the window manager's close box sends.
  Later close(900, [&closed] {
    closed = Clock::now();
    wxTheApp->GetTopWindow()->Close();
  });
  EXPECT_EQ(wxTheApp->OnRun(), 0);
  const auto ended = Clock::now();
  static_cast<CCatalogApp*>(wxTheApp)->SetRoot(SITE_ROOT_URL);
  EXPECT_EQ(requests, 1);
  std::printf("the run ended %ld ms after the close box\n", Milliseconds(ended - closed));
  EXPECT_LT(ended - closed, std::chrono::seconds(10));  // else 30 s, the stall limit
}

TEST_F(WindowLoad, AnErrorPageShowsAReadableBoxAndKeepsTheRows) {
  Open(http_.Root());
  wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(6);
  ClickGetList();
  const auto before = Names();
  ASSERT_EQ(before.size(), 3u);
  ModalCounter boxes;
  dialog_->Hide();
  testing::EndModalAfterLoad<CCatalogDlg> end(*dialog_);
  dialog_->CallAfter([&] {
    dialog_->ToolList().SelectOnly(0);  // Gone, whose page answers 404
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, IDC_TOOL_LIST);
    activated.SetEventObject(&dialog_->ToolList());
    activated.m_itemIndex = 0;
    dialog_->ToolList().GetEventHandler()->SafelyProcessEvent(activated);
    end.Start();
  });
  dialog_->ShowModal();
  EXPECT_EQ(boxes.count, 1);
  EXPECT_EQ(boxes.lastMessage.utf8_string(),
            "网站返回了错误状态（HTTP 404）：网站上没有这个网页。\n" + http_.Root() +
                "tools/gone.htm\n（HTTP 404 Not Found）");
  EXPECT_EQ(Names(), before);
}

// However long the failed address or the reason, the box stays narrow: both are cut, and runs
// with no blank are broken into lines the box can hold.
TEST(ErrorBox, LongAddressesAndReasonsAreCutAndBroken) {
  const std::string root = "http://127.0.0.1:8936/";
  const struct {
    const char* what;
    std::string address, reason;
    std::string expected;  // after the sentence's line
  } cases[] = {
      {"short lines stay as they are", root + "tools/gone.htm", "HTTP 404 Not Found",
       root + "tools/gone.htm\n（HTTP 404 Not Found）"},
      {"a 20,000-character address", root + std::string(20'000, 'a') + ".htm", "HTTP 404 Not Found",
       root + std::string(42, 'a') + "\n" + std::string(64, 'a') + "\n" + std::string(64, 'a') +
           "\n" + std::string(64, 'a') + "\n" + std::string(44, 'a') + "…\n（HTTP 404 Not Found）"},
      {"a long reason with blanks breaks only at blanks", root + "x.htm",
       "HTTP 500 " + std::string(60, 'b') + " " + std::string(60, 'c'),
       root + "x.htm\n（HTTP 500 " + std::string(60, 'b') + " " + std::string(60, 'c') + "）"},
      {"characters, not bytes, are counted", root + "x.htm", std::string(70, '\0'),
       root + "x.htm\n（" +
           [] {
             std::string nuls;
             for (int i = 0; i < 70; ++i) nuls += i == 63 ? "\n␀" : "␀";
             return nuls;
           }() +
           "）"},
  };
  for (const auto& c : cases) {
    const CInternetException error(500, FetchFailure::kHttpStatus, c.address, c.reason);
    const std::string text = ErrorBoxText(error, "UTF-8");
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.expected) << c.what;
  }
}

// A proxy variable that cannot be used is the proxy's fault, not the site's name.
TEST(ErrorBox, AProxyThatCannotBeUsedIsNamedAsTheProxy) {
  const CInternetException error(5, FetchFailure::kProxy, "http://catalogue.example/x.htm",
                                 "Unsupported proxy syntax in 'user:SECRET@127.0.0.1:99999'");
  EXPECT_EQ(ErrorBoxText(error, "UTF-8"),
            "无法使用代理服务器：代理的设置有误，或者找不到代理服务器。\n"
            "http://catalogue.example/x.htm\n（Unsupported proxy syntax in "
            "'user:***@127.0.0.1:99999'）");
}

// Every failure a fetch can have is told in a Chinese sentence of its own: no English words but
// the protocol's and the programs' names (the technical reason follows in brackets, the address on
// its own line). Nothing answering on this machine's loopback is the bundled catalogue not
// running, and the sentence says how to start it.
TEST(ErrorBox, EachFailureHasAChineseSentenceOfItsOwn) {
  const std::string away = "http://catalogue.example/x.htm";
  const std::string here = "http://127.0.0.1:8936/x.htm";
  const struct {
    FetchFailure failure;
    std::string url;
  } cases[] = {
      {FetchFailure::kOther, away},        {FetchFailure::kAddress, away},
      {FetchFailure::kResolve, away},      {FetchFailure::kProxy, away},
      {FetchFailure::kConnect, away},      {FetchFailure::kConnect, here},
      {FetchFailure::kNotOwnServer, here}, {FetchFailure::kTimeout, away},
      {FetchFailure::kRedirects, away},    {FetchFailure::kOffSite, away},
      {FetchFailure::kDowngrade, away},    {FetchFailure::kTooLarge, away},
      {FetchFailure::kHttpStatus, away},   {FetchFailure::kCertificate, away},
      {FetchFailure::kBrokenReply, away},
  };
  std::set<std::string> sentences;
  for (const auto& c : cases) {
    const CInternetException error(c.failure == FetchFailure::kHttpStatus ? 503 : 7, c.failure,
                                   c.url, "Some libcurl words");
    const std::string text = ErrorBoxText(error, "UTF-8");
    const std::string sentence = text.substr(0, text.find('\n'));
    std::string latin;
    for (const char letter : sentence) {
      if (std::isalpha(static_cast<unsigned char>(letter))) latin += letter;
    }
    for (const char* allowed :
         {"toolcatalog", "launcher", "site", "root", "https", "http", "HTTP"}) {
      for (std::size_t at; (at = latin.find(allowed)) != std::string::npos;) {
        latin.erase(at, std::strlen(allowed));
      }
    }
    EXPECT_EQ(latin, "") << sentence;
    EXPECT_TRUE(sentences.insert(sentence).second) << "told as another failure: " << sentence;
    EXPECT_EQ(text, sentence + "\n" + c.url + "\n（Some libcurl words）");
    const bool startsServer = sentence.find("toolcatalog-site") != std::string::npos &&
                              sentence.find("--root") != std::string::npos;
    EXPECT_EQ(startsServer, c.url == here) << sentence;
    if (c.failure == FetchFailure::kConnect && c.url == here) {
      EXPECT_TRUE(
          sentence.starts_with("自带的目录没有在运行：127.0.0.1:8936 上没有目录服务器在接听。"))
          << sentence;
    }
  }
}

TEST_F(WindowLoad, NamesAreDrawnInTheirDisplayForm) {
  Open(http_.Root());
  wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(6);
  ClickGetList();
  ToolListView& list = dialog_->ToolList();
  ASSERT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(1, 0).utf8_string(), std::string(1000, 'n') + "…");
  EXPECT_EQ(list.GetItemText(2, 0).utf8_string(), "txt.exe! & next␛[2J");
  // The rows themselves stay as the page wrote them.
  EXPECT_EQ(list.Rows().Name(1).size(), 20'000'000u);
  const auto start = Clock::now();
  list.Refresh();
  list.Update();
  std::printf("one repaint with the 20 MB name in view: %ld ms\n",
              Milliseconds(Clock::now() - start));
}

// A list whose page may not be in UTF-8 says so on the line above it for as long as it is on
// screen, an empty list that it is empty, and a UTF-8 page's list says nothing there; a search
// names such kinds after the kinds it left out.
TEST_F(WindowLoad, TheLineAboveTheListTellsAPageThatMayNotBeUtf8) {
  Open(http_.Root());
  auto status = [&] { return dialog_->StatusText().utf8_string(); };
  auto shows = [&](const std::string& title) {
    return testing::WaitFor([&] {
      return dialog_->Loading() == nullptr && dialog_->GetTitle().utf8_string() == title;
    });
  };
  auto list = [&](int kind, const std::string& title) {
    wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(kind);
    PointAt(dialog_->FindWindow(IDC_GET_LIST));
    sim_.MouseClick();
    return shows(title);
  };
  const std::string mayShow = "部分名称可能显示为 \uFFFD";
  ASSERT_TRUE(list(5, "工具目录 — 编辑器 (1)"));
  EXPECT_EQ(status(), "页面不是 UTF-8 编码（服务器声明为 x-nonsense），" + mayShow);
  ASSERT_TRUE(list(0, "工具目录 — 调试器 (1)"));
  EXPECT_EQ(status(), "");
  // A list without rows says so when it is entered, not only by its title's "(0)".
  ASSERT_TRUE(list(3, "工具目录 — 编译器 (0)"));
  EXPECT_EQ(status(), "这个列表是空的：页面上没有找到工具的链接");
  ASSERT_TRUE(list(7, "工具目录 — 脱壳工具 (8)"));
  EXPECT_EQ(status(), "页面不是 UTF-8 编码（大部分非 ASCII 字节不是 UTF-8），" + mayShow);
  // Back and forward fetch the pages again, and the line follows the list on screen.
  sim_.Char(WXK_LEFT, wxMOD_ALT);
  ASSERT_TRUE(shows("工具目录 — 编译器 (0)"));
  EXPECT_EQ(status(), "这个列表是空的：页面上没有找到工具的链接");
  sim_.Char(WXK_LEFT, wxMOD_ALT);
  ASSERT_TRUE(shows("工具目录 — 调试器 (1)"));
  EXPECT_EQ(status(), "");
  sim_.Char(WXK_RIGHT, wxMOD_ALT);
  ASSERT_TRUE(shows("工具目录 — 编译器 (0)"));
  sim_.Char(WXK_RIGHT, wxMOD_ALT);
  ASSERT_TRUE(shows("工具目录 — 脱壳工具 (8)"));
  EXPECT_EQ(status(), "页面不是 UTF-8 编码（大部分非 ASCII 字节不是 UTF-8），" + mayShow);

  // Only five kinds have pages here: the search leaves the others out, and says so first.
  dialog_->SearchField()->SetValue("caf");
  PointAt(dialog_->FindWindow(IDC_SEARCH));
  sim_.MouseClick();
  ASSERT_TRUE(shows("工具目录 — 搜索“caf” (8)"));
  const std::string note = status();
  EXPECT_TRUE(note.starts_with("未能读取这些类型的页面")) << note;
  EXPECT_TRUE(note.ends_with("；这些类型的页面不是 UTF-8 编码，" + mayShow + "：编辑器、脱壳工具"))
      << note;

  // In a locale whose charset lacks U+FFFD the rows show "?" for it, and so does the line.
  testing::ScopedLocale gbk("zh_CN.GBK");
  Open(http_.Root());
  ASSERT_TRUE(list(5, "工具目录 — 编辑器 (1)"));
  EXPECT_EQ(status(), "页面不是 UTF-8 编码（服务器声明为 x-nonsense），部分名称可能显示为 ?");
}

TEST_F(WindowLoad, EnterActsOnTheFocusedRowBeforeItIsSelected) {
  Open(http_.Root());
  ClickGetList();
  ToolListView& list = dialog_->ToolList();
  ASSERT_EQ(Names(), std::vector<std::string>{"Former row"});
  ASSERT_EQ(list.SelectedRows().size(), 0u);
  // Tab from the button into the list, then Enter, as a keyboard user would.
  PointAt(dialog_->FindWindow(IDC_GET_LIST));
  sim_.MouseClick();
  testing::Settle(100);
  dialog_->FindWindow(IDC_GET_LIST)->SetFocus();
  sim_.Char(WXK_TAB);
  ASSERT_TRUE(testing::WaitFor([&] {
    return list.HasFocus() ||
           (wxWindow::FindFocus() != nullptr && wxWindow::FindFocus()->GetParent() == &list);
  }));
  sim_.Char(WXK_RETURN);
  EXPECT_TRUE(testing::WaitFor([&] { return Names() == std::vector<std::string>{"x.zip"}; }, 5))
      << Names().at(0);
}

// The window browsing this user's own catalogue server hears that the server has ended while it
// sits open, and says so on the status line without waiting for the next load.
TEST(WindowOwnServer, SaysAtOnceThatItsServerEnded) {
  auto http = std::make_unique<testing::HttpServer>();
  http->Page("/debuggers.htm", "<table><tr><td><a href=\"a.htm\">A</a></td></tr></table>");
  ASSERT_TRUE(http->Start());
  struct ProcessServer {
    explicit ProcessServer(const std::string& root) {
      SetOwnServer(OwnServer(root, CurrentUser()));
    }
    ~ProcessServer() { SetOwnServer(OwnServer{}); }
  } own(http->Root());
  auto dialog = std::make_unique<CCatalogDlg>(nullptr, http->Root());
  dialog->Show();
  const auto status = [&] { return dialog->StatusText().utf8_string(); };
  constexpr const char* kEnded = "自带目录的服务器已经停止";
  testing::PressButton(*dialog->FindWindow(IDC_GET_LIST));
  ASSERT_TRUE(testing::WaitForLoad(*dialog));
  ASSERT_EQ(dialog->ToolList().GetItemCount(), 1) << "the server is the user's own";
  testing::Settle(1500);  // the watch has looked at least once
  EXPECT_EQ(status().find(kEnded), std::string::npos) << status();
  http->Stop();
  EXPECT_TRUE(testing::WaitFor([&] { return status().find(kEnded) != std::string::npos; }))
      << status();
  dialog.reset();
}

// The same for a server in a process of its own, as the launcher starts it: the window hears of
// its end from the process, with the look at the port put off for a day.
TEST(WindowOwnServer, HearsOfItsServersEndFromItsProcess) {
  testing::ServedSite server(TOOLCATALOG_SITE_SERVER, TOOLCATALOG_SITE_DIR);
  ASSERT_FALSE(server.Root().empty());
  struct ProcessServer {
    explicit ProcessServer(const std::string& root) {
      SetOwnServer(OwnServer(root, CurrentUser()));
    }
    ~ProcessServer() { SetOwnServer(OwnServer{}); }
  } own(server.Root());
  auto dialog = std::make_unique<CCatalogDlg>(nullptr, server.Root());
  dialog->PollOwnServerEvery(24 * 3600 * 1000);
  dialog->Show();
  const auto status = [&] { return dialog->StatusText().utf8_string(); };
  constexpr const char* kEnded = "自带目录的服务器已经停止";
  wxCommandEvent click(wxEVT_BUTTON, IDC_GET_LIST);
  click.SetEventObject(dialog->FindWindow(IDC_GET_LIST));
  dialog->FindWindow(IDC_GET_LIST)->GetEventHandler()->SafelyProcessEvent(click);
  ASSERT_TRUE(testing::WaitForLoad(*dialog));
  ASSERT_GT(dialog->ToolList().GetItemCount(), 0) << "the server is the user's own";
  EXPECT_EQ(status().find(kEnded), std::string::npos) << status();
  ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
  EXPECT_TRUE(testing::WaitFor([&] { return status().find(kEnded) != std::string::npos; }, 30))
      << status();
  dialog.reset();
}

}  // namespace
}  // namespace toolcatalog
