// The list request and row activation, against a loopback site, the in-memory list and a
// recording opener.
#include <gtest/gtest.h>

#include "browsing.h"
#include "loopback.h"
#include "scoped_locale.h"

namespace toolcatalog {
namespace {

// Keeps the addresses in the order they are handed over and starts no program, so a test can
// compare the whole vector, or see that it stayed empty.
class RecordingOpener : public IAddressOpener {
 public:
  void Open(const std::string& address) override { opened.push_back(address); }
  std::vector<std::string> opened;
};

class BrowsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.Page("/", R"(<table><a href="debuggers.htm">调试器</a>)");
    // One row for each way an address can end: .htm, a query after .htm, .html, upper-case .HTM
    // and .zip. The order matters, since tests below rely on there being five rows and on "Ollo
    // zip" being row 4.
    http_.Page("/debuggers.htm",
               "<table>\n<tr><td><a href=\"tools/ollo.htm\">Ollo</a></td></tr>\n"
               "<tr><td><a href=\"tools/script.htm?id=2\">Scripted</a></td></tr>\n"
               "<tr><td><a href=\"tools/dump.html\">Dump</a></td></tr>\n"
               "<tr><td><a href=\"tools/UPPER.HTM\">Upper</a></td></tr>\n"
               "<tr><td><a href=\"files/ollo.zip\">Ollo zip</a></td></tr>\n</table>");
    http_.Page("/packers.htm", R"(<table><a href="p.htm">Packer</a>)");
    // The second link has a blank between its cell tag and the anchor. RowActivation expects
    // "v1.0" alone from this page, so that link must not become a row.
    http_.Page("/tools/ollo.htm",
               "<table><tr><td><a href=\"files/ollo-1.0.zip\">v1.0</a></td>"
               "<td> <a href=\"files/skip.zip\">blank before</a></td></tr>");
    http_.Page("/tools/dump.html", "<table><tr><td><a href=\"files/dump.7z\">dump</a></td></tr>");
    http_.Start();
    root_ = http_.Root();
  }

  // Built afresh for each call around the same fixture members; the effects of a call are then
  // read back from list_ and opener_.
  BrowsingContext Context() { return {root_, fetcher_, list_, opener_}; }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& row : list_.Rows()) names.push_back(row.name);
    return names;
  }

  // Lists debuggers.htm and marks the row called `name`.
  void MarkRow(const std::string& name) {
    // Loading the page again puts back the five rows, even when an earlier activation replaced
    // them with a tool's page.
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

  // Another kind replaces the rows instead of adding to them: after type 6 the five earlier names
  // are gone and "Packer" stands alone.
  RequestList(6, Context());
  EXPECT_EQ(Names(), std::vector<std::string>{"Packer"});
}

TEST_F(BrowsingTest, NoKindSelectedListsTheRootPage) {
  // One value below the kinds and one above: both must fall back to "/", whose only link is 调试器.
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
    // Taken after MarkRow has reloaded the list, so a difference can come only from ActivateRow.
    // The opener outlives each case and is cleared for the same reason.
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
  // The row is put in by hand because the address has to lie outside root_, and the pages served
  // here hold only relative links.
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
  // The error page holds a link in the form the list accepts, so rows that stay unchanged show
  // that the status, not a lack of links, kept the page out.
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
  // The same name in two charsets must give one result: D6 D0 CE C4 in GBK and 中文 in UTF-8 both
  // become %E4%B8%AD%E6%96%87. In the Big5-HKSCS row, 66 is also ASCII "f", yet 88 66 is a single
  // character, sent as %C3%8A. Line breaks turn into %0D%0A, which keeps the text after them
  // inside the one address. The lengths 17 and 13 count the NUL and what follows it; without them
  // the string would end at the NUL.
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
    // Set before the activation, as the bytes of the target are to be read in this locale's
    // charset. The list and opener are new for each case, so row 0 is the case's own row.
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

TEST_F(BrowsingTest, AFailedFetchKeepsTheRows) {
  RequestList(0, Context());
  const auto before = list_.Rows();
  // With the server gone a fetch fails without any HTTP status, unlike the 404 case above.
  http_.Stop();
  EXPECT_THROW(RequestList(6, Context()), CInternetException);
  EXPECT_EQ(list_.Rows(), before);
  // Row 0 is "Ollo", a .htm page that is listed in place, so activating it needs a fetch too. The
  // failure must reach the caller, leave the rows alone and not fall back to the opener.
  list_.SetSelectionMark(0);
  EXPECT_THROW(ActivateRow(Context()), CInternetException);
  EXPECT_EQ(list_.Rows(), before);
  EXPECT_TRUE(opener_.opened.empty());
}

}  // namespace
}  // namespace toolcatalog
