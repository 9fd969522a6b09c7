// The list request and row activation, against a loopback site, the in-memory list and a
// recording opener.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "catalog/browser.h"
#include "catalog/browsing.h"
#include "catalog/own_server.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_locale.h"

namespace toolcatalog {
namespace {

class RecordingOpener : public IAddressOpener {
 public:
  void Open(const std::string& address) override { opened.push_back(address); }
  std::vector<std::string> opened;
};

// A Browser driven as the window drives it, on a queue of the test's own: each command's load is
// run to its end, and a failed one throws its error (a cancelled one FetchCancelled).
class SyncBrowser : public IBrowserEvents {
 public:
  explicit SyncBrowser(const BrowsingContext& context)
      : queue_(std::make_shared<TaskQueue>()), browser_(context, queue_, *this) {}

  template <typename Command>
  auto Run(Command command) {
    ended_.reset();
    const auto result = command();
    if (browser_.Loading()) {
      EXPECT_TRUE(queue_->RunUntil([this] { return ended_.has_value(); })) << "no end";
      if (ended_ == LoadEnd::kCancelled) throw FetchCancelled();
      if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }
    return result;
  }

  bool RequestList(int type) {
    return Run([&] { return browser_.RequestList(type); });
  }
  RowAction ActivateRow() {
    return Run([&] { return browser_.ActivateRow(); });
  }
  bool Search(const std::string& text) {
    return Run([&] { return browser_.Search(text); });
  }
  bool Back() {
    return Run([&] { return browser_.Back(); });
  }
  bool Forward() {
    return Run([&] { return browser_.Forward(); });
  }
  const ListPlace* Current() const { return browser_.Current(); }
  const std::vector<ListPlace>& Places() const { return browser_.Places(); }
  std::string Title() const { return browser_.Title(); }
  const std::vector<FailedKind>& FailedKinds() const { return browser_.FailedKinds(); }

  std::vector<FetchProgress> progress;

 private:
  void Progress(const FetchProgress& p) override { progress.push_back(p); }
  void Ended(LoadEnd end, std::exception_ptr error) override {
    ended_ = end;
    error_ = std::move(error);
  }

  std::shared_ptr<TaskQueue> queue_;
  Browser browser_;
  std::optional<LoadEnd> ended_;
  std::exception_ptr error_;
};

class BrowsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.Page("/", R"(<table><a href="debuggers.htm">调试器</a>)");
    http_.Page("/debuggers.htm",
               "<table>\n<tr><td><a href=\"tools/ollo.htm\">Ollo</a></td></tr>\n"
               "<tr><td><a href=\"tools/script.htm?id=2\">Scripted</a></td></tr>\n"
               "<tr><td><a href=\"tools/dump.html\">Dump</a></td></tr>\n"
               "<tr><td><a href=\"tools/UPPER.HTM\">Upper</a></td></tr>\n"
               "<tr><td><a href=\"files/ollo.zip\">Ollo zip</a></td></tr>\n</table>");
    http_.Page("/packers.htm", R"(<table><a href="p.htm">Packer</a>)");
    http_.Page("/tools/ollo.htm",
               "<table><tr><td><a href=\"files/ollo-1.0.zip\">v1.0</a></td>"
               "<td> <a href=\"files/skip.zip\">blank before</a></td></tr>");
    http_.Page("/tools/dump.html", "<table><tr><td><a href=\"files/dump.7z\">dump</a></td></tr>");
    http_.Start();
    root_ = http_.Root();
  }

  BrowsingContext Context() { return {root_, fetcher_, list_, opener_}; }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& row : list_.Rows()) names.push_back(row.name);
    return names;
  }

  // Lists debuggers.htm and marks the row called `name`.
  void MarkRow(const std::string& name) {
    RequestList(0, Context());
    const auto names = Names();
    const auto it = std::find(names.begin(), names.end(), name);
    ASSERT_NE(it, names.end()) << name;
    list_.SetSelectionMark(static_cast<int>(it - names.begin()));
  }

  testing::HttpServer http_;
  std::string root_;
  CPageFetcher fetcher_;
  MemoryToolList list_;
  RecordingOpener opener_;
};

TEST_F(BrowsingTest, ListRequestFetchesTheKindsPage) {
  RequestList(0, Context());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ollo", "Scripted", "Dump", "Upper", "Ollo zip"}));
  EXPECT_EQ(list_.Rows()[0].address, root_ + "tools/ollo.htm");

  RequestList(6, Context());
  EXPECT_EQ(Names(), std::vector<std::string>{"Packer"});
}

// A window browsing its user's own server checks before each load, a search included, that the
// socket on the port is that user's; here the test's server plays one of another user's.
TEST_F(BrowsingTest, EachLoadFromTheUsersOwnServerChecksWhoseItIs) {
  RequestList(0, Context());
  const std::size_t rows = list_.Rows().size();
  struct Reset {
    ~Reset() { SetOwnServer(OwnServer()); }
  } reset;
  SetOwnServer(OwnServer(root_, geteuid() + 1));
  struct Load {
    const char* what;
    std::function<void()> run;
  };
  struct NoResults : ISearchResults {
    void Row(int, std::string_view, std::string_view) override { ADD_FAILURE() << "a row"; }
    void Finished(int, const PageEncoding&) override { ADD_FAILURE() << "a kind read"; }
    void Failed(int, const CInternetException&) override { ADD_FAILURE() << "a kind fetched"; }
  } results;
  const Load loads[] = {
      {"a kind", [&] { RequestList(6, Context()); }},
      {"a search", [&] { SearchCatalogue("o", Context(), results); }},
  };
  for (const Load& load : loads) {
    SCOPED_TRACE(load.what);
    try {
      load.run();
      ADD_FAILURE() << "loaded from another user's server";
    } catch (const CInternetException& e) {
      EXPECT_EQ(e.Failure(), FetchFailure::kNotOwnServer);
    }
    EXPECT_EQ(list_.Rows().size(), rows);
  }
  SetOwnServer(OwnServer(root_, geteuid()));
  RequestList(6, Context());
  EXPECT_EQ(Names(), std::vector<std::string>{"Packer"});
}

TEST_F(BrowsingTest, NoKindSelectedListsTheRootPage) {
  for (const std::int32_t type : {-1, 16}) {
    RequestList(type, Context());
    EXPECT_EQ(Names(), std::vector<std::string>{"调试器"}) << type;
  }
}

TEST_F(BrowsingTest, RowActivation) {
  struct Case {
    const char* row;
    std::vector<std::string> namesAfter;  // empty: the list is unchanged
    std::string opened;                   // empty: nothing opened
  };
  const Case cases[] = {
      {"Ollo", {"v1.0"}, ""},
      {"Dump", {"dump"}, ""},                     // .html is listed in place
      {"Scripted", {}, "tools/script.htm?id=2"},  // script.htm goes to the browser
      {"Upper", {}, "tools/UPPER.HTM"},           // the test is case-sensitive
      {"Ollo zip", {}, "files/ollo.zip"},         // a download
  };
  for (const Case& c : cases) {
    MarkRow(c.row);
    const auto before = list_.Rows();
    opener_.opened.clear();
    ActivateRow(Context());
    if (c.namesAfter.empty()) {
      EXPECT_EQ(list_.Rows(), before) << c.row;
    } else {
      EXPECT_EQ(Names(), c.namesAfter) << c.row;
    }
    if (c.opened.empty()) {
      EXPECT_TRUE(opener_.opened.empty()) << c.row;
    } else {
      EXPECT_EQ(opener_.opened, std::vector<std::string>{root_ + c.opened}) << c.row;
    }
  }
}

TEST_F(BrowsingTest, NoMarkedRowOpensNothing) {
  RequestList(0, Context());
  list_.SetSelectionMark(-1);
  ActivateRow(Context());
  EXPECT_TRUE(opener_.opened.empty());
  EXPECT_EQ(list_.GetItemCount(), 5);
}

TEST_F(BrowsingTest, OnlyAddressesUnderTheRootAreOpened) {
  list_.InsertItem(0, "elsewhere");
  list_.SetItemAddress(0, "http://elsewhere.example/tool.zip");
  list_.SetSelectionMark(0);
  ActivateRow(Context());
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(BrowsingTest, TheMarkDecidesNotTheOtherSelectedRows) {
  // A window may have several rows selected; only the most recently selected one counts.
  MarkRow("Scripted");
  list_.SetSelectionMark(4);
  ActivateRow(Context());
  EXPECT_EQ(opener_.opened, std::vector<std::string>{root_ + "files/ollo.zip"});
}

TEST_F(BrowsingTest, AnErrorStatusFailsAndKeepsTheRows) {
  http_.server().Get("/gone.htm", [](const auto&, auto& res) {
    res.status = 404;
    res.set_content(R"(<table><a href="error-page-link.htm">Not a tool</a>)", "text/html");
  });
  RequestList(0, Context());
  const auto before = list_.Rows();
  try {
    ListPage(root_ + "gone.htm", kDetailMarkers, Context());
    ADD_FAILURE() << "an error page was listed";
  } catch (const CInternetException& e) {
    EXPECT_EQ(e.Failure(), FetchFailure::kHttpStatus);
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_EQ(std::string(e.what()), root_ + "gone.htm: HTTP 404 Not Found");
  }
  EXPECT_EQ(list_.Rows(), before);
}

TEST(OpenOnDesktop, HandsOverPlainAsciiAndNeverANul) {
  struct Case {
    const char* locale;
    std::string target;    // as the list holds it: the locale's charset
    std::string expected;  // empty: nothing is handed over
  };
  const std::string root = "http://127.0.0.1:8936/";
  const Case cases[] = {
      {"zh_CN.UTF-8", "files/a b.zip", root + "files/a%20b.zip"},
      {"zh_CN.UTF-8", "files/x.zip\r\nfile:///etc/passwd",
       root + "files/x.zip%0D%0Afile:///etc/passwd"},
      {"zh_CN.UTF-8", std::string("files/x.zip\0/evil", 17), ""},
      {"zh_CN.UTF-8", "files/中文.zip", root + "files/%E4%B8%AD%E6%96%87.zip"},
      {"zh_CN.GBK", "files/\xD6\xD0\xCE\xC4.zip", root + "files/%E4%B8%AD%E6%96%87.zip"},
      {"zh_CN.GBK", "files/a b\r\n.zip", root + "files/a%20b%0D%0A.zip"},
      {"zh_CN.GBK", std::string("files/\xD6\xD0\0.zip", 13), ""},
      {"zh_HK.BIG5-HKSCS", "files/\x88\x66.zip", root + "files/%C3%8A.zip"},
  };
  CPageFetcher fetcher;
  for (const Case& c : cases) {
    testing::ScopedLocale locale(c.locale);
    MemoryToolList list;
    list.InsertItem(0, "tool");
    list.SetItemAddress(0, root + c.target);
    list.SetSelectionMark(0);
    RecordingOpener opener;
    ActivateRow(BrowsingContext{root, fetcher, list, opener});
    EXPECT_EQ(opener.opened, c.expected.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.expected})
        << c.locale << " " << c.target;
  }
}

// A link the locale's charset cannot hold (GBK has no emoji) and a link of a page in GBK: the
// desktop is handed the page's link, percent-encoded, whether the rows came by a load the caller
// waits for, by the window's loads or by a search; names are the locale's text.
TEST(LocaleRows, TheAddressOpenedIsThePagesLinkInEveryLocale) {
  testing::HttpServer http;
  http.Page("/debuggers.htm",
            "<table><a href=\"files/x\xF0\x9F\x98\x80.zip\">x\xE4\xB8\xAD</a>"
            "<a href=\"files/plain.zip\">plain</a>");
  http.server().Get("/packers.htm", [](const auto&, auto& res) {
    res.set_content("<table><a href=\"files/\xD6\xD0 1.zip\">\xD6\xD0</a>",
                    "text/html; charset=gbk");
  });
  http.Start();
  const std::string root = http.Root();
  struct Case {
    const char* locale;
    std::string zhong;  // 中 in the locale's charset
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "\xE4\xB8\xAD"}, {"zh_CN.GBK", "\xD6\xD0"}, {"zh_HK.BIG5-HKSCS", "\xA4\xA4"}};
  enum class Way { kWaited, kWindow, kSearch };
  for (const Case& c : cases) {
    testing::ScopedLocale locale(c.locale);
    for (const Way way : {Way::kWaited, Way::kWindow, Way::kSearch}) {
      CPageFetcher fetcher;
      MemoryToolList list;
      RecordingOpener opener;
      const BrowsingContext context{root, fetcher, list, opener};
      const auto open = [&](int kind, const std::string& name) {
        opener.opened.clear();
        if (way == Way::kWaited) {
          RequestList(kind, context);
        } else if (way == Way::kWindow) {
          SyncBrowser(context).RequestList(kind);
        } else {
          SyncBrowser(context).Search(kind == 0 ? "x" : "1.zip");
        }
        const auto rows = list.Rows();
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const ToolRow& r) { return r.name == name; });
        if (row == rows.end()) {
          ADD_FAILURE() << c.locale << " " << static_cast<int>(way) << ": no row " << name;
          return std::string();
        }
        list.SetSelectionMark(static_cast<int>(row - rows.begin()));
        ActivateRow(context);
        return opener.opened.size() == 1 ? opener.opened[0] : std::string("(none)");
      };
      EXPECT_EQ(open(0, "x" + c.zhong), root + "files/x%F0%9F%98%80.zip")
          << c.locale << " " << static_cast<int>(way);
      EXPECT_EQ(open(6, c.zhong), root + "files/%E4%B8%AD%201.zip")
          << c.locale << " " << static_cast<int>(way);
    }
  }
}

TEST_F(BrowsingTest, AFailedFetchKeepsTheRows) {
  RequestList(0, Context());
  const auto before = list_.Rows();
  http_.Stop();
  EXPECT_THROW(RequestList(6, Context()), CInternetException);
  EXPECT_EQ(list_.Rows(), before);
  list_.SetSelectionMark(0);
  EXPECT_THROW(ActivateRow(Context()), CInternetException);
  EXPECT_EQ(list_.Rows(), before);
  EXPECT_TRUE(opener_.opened.empty());
}

}  // namespace
}  // namespace toolcatalog

namespace toolcatalog {
namespace {

// The lists shown, as a browser keeps them: each step of a walk is an action and the list on
// screen after it.
TEST_F(BrowsingTest, HistoryWalks) {
  // While `down`, every page fails.
  std::atomic<bool> down{false};
  http_.server().set_pre_routing_handler([&down](const auto&, auto& res) {
    if (!down) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 503;
    return httplib::Server::HandlerResponse::Handled;
  });
  SyncBrowser browser(Context());
  EXPECT_EQ(browser.Current(), nullptr);
  EXPECT_EQ(browser.Title(), "工具目录");
  EXPECT_FALSE(browser.Back());

  enum class Step { kList, kActivate, kBack, kForward, kServerDown, kServerUp };
  struct Case {
    Step step;
    int argument;                     // the kind to list, or the row to activate
    bool fails;                       // the step throws
    std::string address;              // the list on screen afterwards (after the root)
    std::vector<std::string> places;  // every list in the history (after the root)
    int kind;                         // the drop-down's kind
    std::string title;
  };
  const std::vector<std::string> kindThenTool{"debuggers.htm", "tools/ollo.htm"};
  const Case walk[] = {
      {Step::kList, 0, false, "debuggers.htm", {"debuggers.htm"}, 0, "工具目录 — 调试器 (5)"},
      {Step::kActivate, 0, false, "tools/ollo.htm", kindThenTool, 0, "工具目录 — ollo.htm (1)"},
      {Step::kBack, 0, false, "debuggers.htm", kindThenTool, 0, "工具目录 — 调试器 (5)"},
      {Step::kForward, 0, false, "tools/ollo.htm", kindThenTool, 0, "工具目录 — ollo.htm (1)"},
      {Step::kForward, 0, false, "tools/ollo.htm", kindThenTool, 0, "工具目录 — ollo.htm (1)"},
      {Step::kBack, 0, false, "debuggers.htm", kindThenTool, 0, "工具目录 — 调试器 (5)"},
      // A new list after going back drops what was forward.
      {Step::kList,
       6,
       false,
       "packers.htm",
       {"debuggers.htm", "packers.htm"},
       6,
       "工具目录 — 加密工具 (1)"},
      // A failed fetch on the way back leaves the rows and the history.
      {Step::kServerDown, 0, false, "packers.htm", {"debuggers.htm", "packers.htm"}, 6, ""},
      {Step::kBack,
       0,
       true,
       "packers.htm",
       {"debuggers.htm", "packers.htm"},
       6,
       "工具目录 — 加密工具 (1)"},
      {Step::kServerUp, 0, false, "packers.htm", {"debuggers.htm", "packers.htm"}, 6, ""},
      {Step::kBack,
       0,
       false,
       "debuggers.htm",
       {"debuggers.htm", "packers.htm"},
       0,
       "工具目录 — 调试器 (5)"},
      // A failed new list leaves everything too.
      {Step::kServerDown, 0, false, "", {}, 0, ""},
      {Step::kList,
       3,
       true,
       "debuggers.htm",
       {"debuggers.htm", "packers.htm"},
       0,
       "工具目录 — 调试器 (5)"},
      {Step::kServerUp, 0, false, "", {}, 0, ""},
      // No kind: the root page, and the drop-down shows none.
      {Step::kList, -1, false, "", {"debuggers.htm", ""}, -1, "工具目录 — 127.0.0.1:"},
  };
  for (std::size_t i = 0; i < std::size(walk); ++i) {
    const Case& c = walk[i];
    const auto rowsBefore = list_.Rows();
    try {
      switch (c.step) {
        case Step::kList:
          browser.RequestList(c.argument);
          break;
        case Step::kActivate:
          list_.SetSelectionMark(c.argument);
          browser.ActivateRow();
          break;
        case Step::kBack:
          browser.Back();
          break;
        case Step::kForward:
          browser.Forward();
          break;
        case Step::kServerDown:
          down = true;
          break;
        case Step::kServerUp:
          down = false;
          break;
      }
      EXPECT_FALSE(c.fails) << "step " << i;
    } catch (const CInternetException&) {
      EXPECT_TRUE(c.fails) << "step " << i;
      EXPECT_EQ(list_.Rows(), rowsBefore) << "step " << i;
    }
    if (c.step == Step::kServerDown || c.step == Step::kServerUp) continue;
    ASSERT_NE(browser.Current(), nullptr);
    const std::string root =
        browser.Current()->address.substr(0, browser.Current()->address.find('/', 7) + 1);
    EXPECT_EQ(browser.Current()->address, root + c.address) << "step " << i;
    std::vector<std::string> places;
    for (const ListPlace& place : browser.Places())
      places.push_back(place.address.substr(root.size()));
    EXPECT_EQ(places, c.places) << "step " << i;
    EXPECT_EQ(browser.Current()->kind, c.kind) << "step " << i;
    EXPECT_EQ(browser.Title().rfind(c.title, 0), 0u) << "step " << i << ": " << browser.Title();
  }
}

TEST_F(BrowsingTest, GoingBackRestoresTheSelectedRowAndTheScrollPosition) {
  SyncBrowser browser(Context());
  browser.RequestList(0);
  list_.RestoreViewState({3, 2});  // the user scrolled and selected a row
  list_.SetSelectionMark(0);       // then chose the tool
  list_.RestoreViewState({0, 2});
  browser.ActivateRow();
  EXPECT_EQ(list_.ViewState(), (ListViewState{-1, 0}));
  browser.Back();
  EXPECT_EQ(list_.ViewState(), (ListViewState{0, 2}));
  browser.Forward();
  EXPECT_EQ(list_.ViewState(), (ListViewState{-1, 0}));
}

TEST(BrowserKinds, WhoseKindAnAddressIs) {
  const std::string root = "http://catalog.test/";
  struct Case {
    std::string address;
    int otherwise, kind;
  };
  const Case cases[] = {
      {root + "packers.htm", 3, 6},
      {root + "0day.htm", 3, 13},
      {root, 3, -1},
      {root + "index.htm", 3, -1},
      {root + "tools/a.htm", 3, 3},
      {"http://other.test/packers.htm", 5, 5},
      {root + "packers.htm?x", 2, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Browser::KindOf(c.address, root, c.otherwise), c.kind) << c.address;
}

}  // namespace
}  // namespace toolcatalog

namespace toolcatalog {
namespace {

// A site with every kind's page, for searches: three kinds hold "Ollo" tools. A kind may be made
// to fail.
class BrowserSearch : public ::testing::Test {
 protected:
  enum class Fault { kNone, kStatus, kCutAfterAMatch };

  void SetUp() override {
    const std::map<std::string, std::string> pages{
        {"debuggers.htm",
         "<table><tr><td><a href=\"tools/ollo.htm\">Ollo</a></td></tr>"
         "<tr><td><a href=\"tools/windbg.htm\">WinDbg</a></td></tr>"
         "<tr><td><a href=\"files/ollo.zip\">debugger zip</a></td></tr>"},
        {"packers.htm", "<table><tr><td><a href=\"tools/ollopack.htm\">Ollo Packer</a></td></tr>"},
        {"0day.htm", "<table><tr><td><a href=\"tools/x.htm\">an OLLO exploit</a></td></tr>"},
        {"cryptography.htm",
         "<table><tr><td><a href=\"tools/vault.htm\"><b>Vault Protector</b></a></td></tr>"
         "<tr><td><a href=\"tools/tj.htm\">Tom &amp; Jerry</a></td></tr>"},
    };
    for (const CategoryEntry& kind : kCategories) {
      const std::string page(kind.page);
      const auto found = pages.find(page);
      const std::string html =
          found != pages.end() ? found->second : "<table><tr><td><a href=\"t.htm\">x</a>";
      http_.server().Get("/" + page, [this, html, index = kind.index](const auto&, auto& res) {
        ++requests_[index];
        switch (faults_[index].load()) {
          case Fault::kNone:
            res.set_content(html, "text/html; charset=utf-8");
            break;
          case Fault::kStatus:
            res.status = 503;
            res.set_content(html, "text/html; charset=utf-8");  // an error page's links
            break;
          case Fault::kCutAfterAMatch:
            // The kind's own rows first, then the connection goes before the page ends.
            res.set_chunked_content_provider("text/html", [html](std::size_t, auto& sink) {
              sink.write(html.data(), html.size());
              return false;
            });
            break;
        }
      });
    }
    http_.Page("/tools/ollopack.htm", "<table><td><a href=\"files/ollopack.zip\">zip</a>");
    http_.Start();
    root_ = http_.Root();
  }

  BrowsingContext Context(IFetchObserver* observer = nullptr) {
    return {root_, fetcher_, list_, opener_, observer};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& row : list_.Rows()) names.push_back(row.name);
    return names;
  }
  void FailAll(Fault fault) {
    for (auto& f : faults_) f = fault;
  }

  testing::HttpServer http_;
  std::string root_;
  std::array<std::atomic<Fault>, kCategoryCount> faults_{};
  std::array<std::atomic<int>, kCategoryCount> requests_{};
  CPageFetcher fetcher_;
  MemoryToolList list_;
  RecordingOpener opener_;
};

TEST_F(BrowserSearch, ASearchIsAnEntryInTheHistory) {
  SyncBrowser browser(Context());
  browser.RequestList(0);
  list_.RestoreViewState({2, 1});
  browser.Search("ollo");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Ollo", "debugger zip", "Ollo Packer", "an OLLO exploit"}));
  EXPECT_EQ(list_.Rows()[2].address, root_ + "tools/ollopack.htm");
  EXPECT_EQ(list_.Kinds(), (std::vector<std::uint8_t>{0, 0, 6, 13}));
  EXPECT_EQ(browser.Title(), "工具目录 — 搜索“ollo” (4)");
  ASSERT_NE(browser.Current(), nullptr);
  EXPECT_EQ(browser.Current()->search, "ollo");
  EXPECT_EQ(browser.Current()->kind, -1);
  EXPECT_TRUE(browser.FailedKinds().empty());

  // A result acts as any row; the tool's page takes the kind of the row it was reached from.
  list_.SetSelectionMark(2);
  EXPECT_EQ(browser.ActivateRow(), RowAction::kListPage);
  EXPECT_EQ(Names(), std::vector<std::string>{"zip"});
  EXPECT_TRUE(list_.Kinds().empty());
  EXPECT_EQ(browser.Current()->kind, 6);
  EXPECT_EQ(browser.Places().size(), 3u);

  struct Step {
    const char* what;
    bool (SyncBrowser::*move)();
    std::size_t rows;
    std::vector<std::uint8_t> kinds;
    ListViewState view;
    std::string title;
  };
  const std::vector<std::uint8_t> found{0, 0, 6, 13};
  const Step steps[] = {
      {"back to the search", &SyncBrowser::Back, 4, found, {2, 0}, "工具目录 — 搜索“ollo” (4)"},
      {"back to the kind", &SyncBrowser::Back, 3, {}, {2, 1}, "工具目录 — 调试器 (3)"},
      {"forward runs the search again",
       &SyncBrowser::Forward,
       4,
       found,
       {2, 0},
       "工具目录 — 搜索“ollo” (4)"},
      {"forward to the tool", &SyncBrowser::Forward, 1, {}, {-1, 0}, "工具目录 — ollopack.htm (1)"},
  };
  for (const Step& step : steps) {
    const int packerRequests = requests_[6];
    EXPECT_TRUE((browser.*step.move)()) << step.what;
    EXPECT_EQ(list_.GetItemCount(), static_cast<int>(step.rows)) << step.what;
    EXPECT_EQ(list_.Kinds(), step.kinds) << step.what;
    EXPECT_EQ(list_.ViewState(), step.view) << step.what;
    EXPECT_EQ(browser.Title(), step.title) << step.what;
    // Nothing is cached: a search asks every kind anew.
    if (!step.kinds.empty()) {
      EXPECT_EQ(requests_[6], packerRequests + 1) << step.what;
    }
  }

  // Empty text searches nothing.
  const auto places = browser.Places();
  browser.Search("");
  EXPECT_EQ(browser.Places(), places);
}

// The window's search finds a name by what it shows, never by its markup; the command line's
// search keeps comparing the rows as written, which it prints.
TEST_F(BrowserSearch, TheWindowMatchesWhatItShowsTheCommandLineWhatIsWritten) {
  class Collect : public ISearchResults {
   public:
    void Row(int, std::string_view name, std::string_view) override { names.emplace_back(name); }
    void Finished(int, const PageEncoding&) override {}
    void Failed(int, const CInternetException&) override {}
    std::vector<std::string> names;
  };
  struct Case {
    const char* text;
    std::vector<std::string> shown;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"vault", {"<b>Vault Protector</b>"}, {"<b>Vault Protector</b>"}},
      {"b>", {}, {"<b>Vault Protector</b>"}},
      {"<b>vault", {}, {"<b>Vault Protector</b>"}},
      {"tom & jerry", {"Tom &amp; Jerry"}, {}},
      {"&amp;", {}, {"Tom &amp; Jerry"}},
  };
  for (const Case& c : cases) {
    SyncBrowser browser(Context());
    browser.Search(c.text);
    EXPECT_EQ(Names(), c.shown) << c.text;
    Collect written;
    SearchCatalogue(c.text, Context(), written);
    EXPECT_EQ(written.names, c.written) << c.text;
  }
}

TEST_F(BrowserSearch, AFailingKindIsLeftOutAndNamed) {
  struct Case {
    const char* what;
    Fault fault;
    FetchFailure failure;
  };
  const Case cases[] = {
      {"an error status, with links on its page", Fault::kStatus, FetchFailure::kHttpStatus},
      {"a page cut short after a match", Fault::kCutAfterAMatch, FetchFailure::kBrokenReply},
  };
  for (const Case& c : cases) {
    SyncBrowser browser(Context());
    faults_[6] = c.fault;
    browser.Search("OLLO");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ollo", "debugger zip", "an OLLO exploit"}))
        << c.what;
    EXPECT_EQ(list_.Kinds(), (std::vector<std::uint8_t>{0, 0, 13})) << c.what;
    ASSERT_EQ(browser.FailedKinds().size(), 1u) << c.what;
    EXPECT_EQ(browser.FailedKinds()[0].kind, 6) << c.what;
    EXPECT_EQ(browser.FailedKinds()[0].error.Failure(), c.failure) << c.what;
    EXPECT_EQ(browser.FailedKinds()[0].error.Url(), root_ + "packers.htm") << c.what;
    faults_[6] = Fault::kNone;
    // Another list says nothing of the failure.
    browser.RequestList(6);
    EXPECT_TRUE(browser.FailedKinds().empty()) << c.what;
  }
}

TEST_F(BrowserSearch, EveryKindFailingFailsLikeALoadAndChangesNothing) {
  SyncBrowser browser(Context());
  browser.RequestList(0);
  faults_[6] = Fault::kStatus;
  browser.Search("ollo");
  const auto places = browser.Places();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::size_t current;  // the entry on screen, before and after
  };
  const Case cases[] = {
      {"a new search", [&] { browser.Search("packer"); }, 1},
      {"a search run again by going forward", [&] { browser.Forward(); }, 0},
  };
  for (const Case& c : cases) {
    FailAll(Fault::kNone);
    faults_[6] = Fault::kStatus;
    if (c.current == 0) browser.Back();
    const auto rows = list_.Rows();
    const auto kinds = list_.Kinds();
    const auto failed = browser.FailedKinds().size();
    FailAll(Fault::kStatus);
    try {
      c.act();
      ADD_FAILURE() << c.what << ": succeeded with every kind failing";
    } catch (const SearchFailed& e) {
      EXPECT_EQ(e.Url(), root_ + "debuggers.htm") << c.what;  // the first kind's error
      EXPECT_EQ(e.ErrorCode(), 503) << c.what;
      // And every kind's, in the kinds' order.
      ASSERT_EQ(e.Failures().size(), static_cast<std::size_t>(kCategoryCount)) << c.what;
      for (int kind = 0; kind < kCategoryCount; ++kind) {
        EXPECT_EQ(e.Failures()[kind].kind, kind) << c.what;
        EXPECT_EQ(e.Failures()[kind].error.ErrorCode(), 503) << c.what;
      }
    } catch (const CInternetException& e) {
      ADD_FAILURE() << c.what << ": only one kind's failure told: " << e.what();
    }
    EXPECT_EQ(list_.Rows(), rows) << c.what;
    EXPECT_EQ(list_.Kinds(), kinds) << c.what;
    EXPECT_EQ(browser.Places(), places) << c.what;
    EXPECT_EQ(browser.Current(), &browser.Places()[c.current]) << c.what;
    // Still what the list on screen left out.
    EXPECT_EQ(browser.FailedKinds().size(), failed) << c.what;
  }
}

// Records a search's reports, and stops it at the first once told to.
class SearchWatch : public IFetchObserver {
 public:
  bool KeepGoing(const FetchProgress& progress) override {
    seen.push_back(progress);
    return !stop;
  }
  std::vector<FetchProgress> seen;
  bool stop = false;
};

TEST_F(BrowserSearch, ASearchReportsItsProgressAsOneLoad) {
  http_.server().set_pre_routing_handler([](const auto& req, auto&) {
    if (req.path == "/spy.htm") std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  SyncBrowser browser(Context());
  browser.Search("ollo");
  const std::vector<FetchProgress>& seen = browser.progress;
  ASSERT_FALSE(seen.empty());
  // The time counts from the search's start (a progress box comes only after a while), the
  // bytes only grow, and the address is a kind's page still coming.
  EXPECT_GE(seen.back().elapsed, std::chrono::milliseconds(250));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const FetchProgress& p = seen[i];
    EXPECT_TRUE(p.url.starts_with(root_) && p.url.ends_with(".htm")) << p.url;
    if (i > 0) {
      EXPECT_GE(p.received, seen[i - 1].received);
      EXPECT_GE(p.elapsed, seen[i - 1].elapsed);
    }
  }
}

// The command line's search, stopped by its observer, ends at once with FetchCancelled.
TEST_F(BrowserSearch, AWaitedSearchTheObserverStopsEndsCancelled) {
  SearchWatch watch;
  watch.stop = true;
  http_.server().set_pre_routing_handler([](const auto&, auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  struct Count : ISearchResults {
    void Row(int, std::string_view, std::string_view) override {}
    void Finished(int, const PageEncoding&) override { ++ended; }
    void Failed(int, const CInternetException&) override { ++ended; }
    int ended = 0;
  } results;
  EXPECT_THROW(SearchCatalogue("ollo", Context(&watch), results), FetchCancelled);
  EXPECT_FALSE(watch.seen.empty());
  EXPECT_LT(results.ended, kCategoryCount);
}

}  // namespace
}  // namespace toolcatalog

namespace toolcatalog {
namespace {

// A fetcher without a network: each load waits for the test to say what comes, and when.
class FakeFetcher : public IPageFetcher {
 public:
  struct Load {
    FetchRequest request;
    std::shared_ptr<IPageLoad> load;
    bool cancelled = false;
    bool begun = false;
    bool ended = false;
  };
  LoadId Start(const FetchRequest& request, std::shared_ptr<IPageLoad> load) override {
    loads.push_back({request, std::move(load)});
    return loads.size();
  }
  void Cancel(LoadId id) override { loads.at(id - 1).cancelled = true; }

  // Bytes of load `i`'s page (0 for the first load started), as the engine hands them on.
  void Send(std::size_t i, std::string_view text) {
    Load& l = loads.at(i);
    if (!l.begun) {
      l.begun = true;
      ResponseHead head;
      head.status = 200;
      head.url = l.request.url;
      l.load->Begin(head);
    }
    l.load->Append(text);
  }
  void Finish(std::size_t i) {
    Load& l = loads.at(i);
    if (!l.begun) Send(i, "");
    l.ended = true;
    l.load->End();
    l.load->Ended(nullptr, {});
  }
  void Fail(std::size_t i, const CInternetException& error) {
    loads.at(i).ended = true;
    loads.at(i).load->Ended(std::make_exception_ptr(error), {});
  }

  std::vector<Load> loads;
};

std::string Rows(const std::vector<std::string>& names) {
  std::string page = "<table>";
  for (const std::string& name : names) {
    page += "<tr><td><a href=\"tools/" + name + ".htm\">" + name + "</a></td></tr>\n";
  }
  return page;
}

// The Browser as the window drives it, over a fetcher the test plays: what the list shows while a
// page arrives, and after it fails, is cancelled or comes whole.
class BrowserLoads : public ::testing::Test, public IBrowserEvents {
 protected:
  void Progress(const FetchProgress&) override {}
  void RowsShown() override { ++rowsShown_; }
  void Ended(LoadEnd end, std::exception_ptr error) override {
    ends_.push_back(end);
    error_ = std::move(error);
  }
  // Runs what the fetcher's side has posted so far.
  void Deliver() {
    queue_->RunUntil([] { return false; }, std::chrono::milliseconds(0));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& row : list_.Rows()) names.push_back(row.name);
    return names;
  }

  const std::string root_ = "http://catalog.test/";
  FakeFetcher fetcher_;
  MemoryToolList list_;
  RecordingOpener opener_;
  std::shared_ptr<TaskQueue> queue_ = std::make_shared<TaskQueue>();
  Browser browser_{BrowsingContext{root_, fetcher_, list_, opener_}, queue_,
                   static_cast<IBrowserEvents&>(*this)};
  int rowsShown_ = 0;
  std::vector<LoadEnd> ends_;
  std::exception_ptr error_;
};

TEST_F(BrowserLoads, RowsShowWhileThePageArrivesAndALoadThatDoesNotEndWholeBringsTheOldOnesBack) {
  enum class End { kFinish, kFailMidPage, kCancel };
  const std::vector<std::string> before{"Old1", "Old2", "Old3"};
  for (const End how : {End::kFinish, End::kFailMidPage, End::kCancel}) {
    SCOPED_TRACE(static_cast<int>(how));
    fetcher_.loads.clear();
    ends_.clear();
    ASSERT_TRUE(browser_.RequestList(0));
    fetcher_.Send(0, Rows(before));
    fetcher_.Finish(0);
    Deliver();
    ASSERT_EQ(Names(), before);
    ends_.clear();
    list_.RestoreViewState({1, 1});
    const std::size_t places = browser_.Places().size();

    ASSERT_TRUE(browser_.RequestList(6));
    fetcher_.Send(1, Rows({"New1"}));
    // Rows go to the list a batch at a time: the next bytes after the batch's time take them.
    std::this_thread::sleep_for(kBatchEvery + std::chrono::milliseconds(10));
    fetcher_.Send(1, "\n");
    Deliver();
    // The first rows are on the list before the page has ended, and titled with their count.
    EXPECT_EQ(Names(), std::vector<std::string>{"New1"});
    EXPECT_EQ(browser_.Title(), "工具目录 — 加密工具 (1)");
    EXPECT_TRUE(browser_.Loading());
    EXPECT_EQ(browser_.Places().size(), places);
    // One load at a time: another list asked for meanwhile starts nothing.
    EXPECT_FALSE(browser_.RequestList(3));
    EXPECT_FALSE(browser_.Back());
    EXPECT_EQ(fetcher_.loads.size(), 2u);

    fetcher_.Send(1, Rows({"New2"}));
    switch (how) {
      case End::kFinish:
        fetcher_.Finish(1);
        Deliver();
        EXPECT_EQ(Names(), (std::vector<std::string>{"New1", "New2"}));
        EXPECT_EQ(browser_.Places().size(), places + 1);
        EXPECT_EQ(ends_, std::vector<LoadEnd>{LoadEnd::kFinished});
        continue;
      case End::kFailMidPage:
        fetcher_.Fail(1, CInternetException(56, FetchFailure::kBrokenReply, root_ + "packers.htm",
                                            "the connection broke"));
        Deliver();
        EXPECT_EQ(ends_, std::vector<LoadEnd>{LoadEnd::kFailed});
        EXPECT_THROW(std::rethrow_exception(error_), CInternetException);
        break;
      case End::kCancel:
        browser_.Cancel();
        EXPECT_TRUE(fetcher_.loads[1].cancelled);
        EXPECT_EQ(ends_, std::vector<LoadEnd>{LoadEnd::kCancelled});
        // What the fetcher's thread had sent before it saw the cancel comes late, even once
        // another load has started: it is dropped, and the new load is not ended by it.
        ASSERT_TRUE(browser_.RequestList(3));
        fetcher_.Send(1, Rows({"Late"}));
        fetcher_.Finish(1);
        Deliver();
        EXPECT_EQ(Names(), before);
        EXPECT_TRUE(browser_.Loading());
        browser_.Cancel();
        EXPECT_EQ(ends_, (std::vector<LoadEnd>{LoadEnd::kCancelled, LoadEnd::kCancelled}));
        break;
    }
    // The rows the user had, where the user was in them, and the history as it was.
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(list_.ViewState(), (ListViewState{1, 1}));
    EXPECT_EQ(browser_.Places().size(), places);
    EXPECT_EQ(browser_.Title(), "工具目录 — 调试器 (3)");
    EXPECT_FALSE(browser_.Loading());
  }
}

// A search lists kind by kind in kind order: a kind's rows show once every kind before it has
// ended, whichever page comes first.
TEST_F(BrowserLoads, ASearchShowsItsKindsInKindOrderAsTheyEnd) {
  ASSERT_TRUE(browser_.Search("zz"));
  ASSERT_EQ(fetcher_.loads.size(), 4u);  // four kinds at a time
  fetcher_.Send(1, Rows({"Twozz", "x"}));
  fetcher_.Finish(1);
  Deliver();
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(rowsShown_, 0);
  fetcher_.Send(0, Rows({"Onezz"}));
  fetcher_.Finish(0);
  Deliver();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Onezz", "Twozz"}));
  EXPECT_EQ(list_.Kinds(), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_TRUE(browser_.Loading());
  for (std::size_t i = 2; i < fetcher_.loads.size(); ++i) {
    if (i == 2) {
      fetcher_.Fail(i, CInternetException(503, FetchFailure::kHttpStatus,
                                          fetcher_.loads[i].request.url, "HTTP 503"));
    } else {
      fetcher_.Send(i, Rows({"Gozz" + std::to_string(i)}));
      fetcher_.Finish(i);
    }
  }
  EXPECT_EQ(fetcher_.loads.size(), static_cast<std::size_t>(kCategoryCount));
  Deliver();
  EXPECT_EQ(ends_, std::vector<LoadEnd>{LoadEnd::kFinished});
  EXPECT_EQ(list_.GetItemCount(), 2 + kCategoryCount - 3);
  EXPECT_EQ(list_.Kinds()[2], 3);
  ASSERT_EQ(browser_.FailedKinds().size(), 1u);
  EXPECT_EQ(browser_.FailedKinds()[0].kind, 2);
  EXPECT_EQ(browser_.Title(), "工具目录 — 搜索“zz” (15)");
}

}  // namespace
}  // namespace toolcatalog
