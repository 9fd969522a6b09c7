// The kinds table, the page rule and the link scanner.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/text_buffer.h"
#include "base/text_convert.h"
#include "catalog/catalog.h"
#include "catalog/display_text.h"
#include "catalog/link_scanner.h"
#include "catalog/row_find.h"
#include "catalog/tool_list.h"
#include "tests/support/each_vector_path.h"

namespace toolcatalog {
namespace {

using namespace std::string_literals;

constexpr std::string_view kRoot = "http://catalog.test/";

TEST(PageForCategory, MapsEachKindAndLeavesOthersAlone) {
  struct Case {
    std::uint32_t index;
    std::string expected;
  };
  const Case cases[] = {
      {0, "debuggers.htm"},
      {6, "packers.htm"},
      {7, "unpacker.htm"},
      {13, "0day.htm"},
      {15, "other.htm"},
      {16, "caller's"},
      {static_cast<std::uint32_t>(-1), "caller's"},
      {0x7fffffff, "caller's"},
  };
  for (const Case& c : cases) {
    std::string page = "caller's";
    PageForCategory(c.index, page);
    EXPECT_EQ(page, c.expected) << "index " << c.index;
  }
}

TEST(PageForCategory, TableIsCompleteAndInOrder) {
  std::set<std::string_view> pages, labels;
  for (int i = 0; i < kCategoryCount; ++i) {
    EXPECT_EQ(kCategories[i].index, i);
    std::string page;
    PageForCategory(i, page);
    EXPECT_EQ(page, kCategories[i].page);
    EXPECT_TRUE(page.ends_with(".htm"));
    pages.insert(kCategories[i].page);
    labels.insert(kCategories[i].label);
  }
  EXPECT_EQ(pages.size(), 16u);
  EXPECT_EQ(labels.size(), 16u);
  EXPECT_EQ(kCategories[6].label, "加密工具");
  EXPECT_EQ(std::string(kRoot) + std::string(kCategories[13].page), "http://catalog.test/0day.htm");
}

TEST(SiteRoot, HasTheFormSchemeHostSlash) {
  const std::string_view root = SITE_ROOT_URL;
  EXPECT_TRUE(root.starts_with("http://"));
  EXPECT_TRUE(root.ends_with("/"));
  EXPECT_GT(root.size(), std::string_view("http:///").size());
}

std::vector<ToolRow> Scan(std::string_view page, const MarkerSet& markers) {
  MemoryToolList list;
  ScanLinks(page, markers, kRoot, list);
  return list.Rows();
}

// The same page fed to the scanner in pieces, cut at each of `cuts` (in increasing order).
std::vector<ToolRow> ScanInPieces(std::string_view page, const MarkerSet& markers,
                                  const std::vector<std::size_t>& cuts) {
  MemoryToolList list;
  LinkScanner scanner(markers, kRoot, list);
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    scanner.Feed(page.substr(from, cut - from));
    from = cut;
  }
  scanner.Feed(page.substr(from));
  scanner.Finish();
  return list.Rows();
}

ToolRow Row(std::string name, std::string target) {
  return {std::move(name), std::string(kRoot) + std::move(target)};
}

TEST(ScanLinks, Cases) {
  struct Case {
    const char* what;
    std::string page;
    MarkerSet markers;
    std::vector<ToolRow> expected;
  };
  const Case cases[] = {
      {"no table: nothing listed, even with links",
       R"(<p><a href="a.htm">A</a></p>)",
       kCategoryMarkers,
       {}},
      {"one link",
       R"(<table><tr><td><a href="a/b.htm">Tool B</a></td></tr></table>)",
       kCategoryMarkers,
       {Row("Tool B", "a/b.htm")}},
      {"links before the table ignored, links after its end listed",
       R"(<a href="before.htm">Before</a><table><a href="in.htm">In</a></table><a href="after.htm">After</a>)",
       kCategoryMarkers,
       {Row("In", "in.htm"), Row("After", "after.htm")}},
      {"absolute http link skipped without a gap",
       R"(<table><a href="one.htm">One</a><a href="http://other.example/x.htm">Far</a><a href="two.zip">Two</a>)",
       kCategoryMarkers,
       {Row("One", "one.htm"), Row("Two", "two.zip")}},
      {"http:// anywhere in the target skips it",
       R"(<table><a href="go.htm?to=http://x">Go</a><a href="ok.htm">Ok</a>)",
       kCategoryMarkers,
       {Row("Ok", "ok.htm")}},
      {"https target kept as root + target",
       R"(<table><a href="https://x.example/t">T</a>)",
       kCategoryMarkers,
       {Row("T", "https://x.example/t")}},
      {"capital A HREF is not a link",
       R"(<table><A HREF="up.htm">Up</A><a href="lo.htm">lo</a>)",
       kCategoryMarkers,
       {Row("lo", "lo.htm")}},
      {"detail set: after a cell tag counts, after a blank does not",
       R"(<table><tr><td><a href="d1.zip">D1</a></td><td> <a href="d2.zip">D2</a></td></tr>)",
       kDetailMarkers,
       {Row("D1", "d1.zip")}},
      {"detail set: an anchor right after another's </a> counts",
       R"(<table><tr><td><a href="x.zip">X</a><a href="y.zip">Y</a> <a href="z.zip">Z</a>)",
       kDetailMarkers,
       {Row("X", "x.zip"), Row("Y", "y.zip")}},
      {"detail set: right after the table tag counts",
       R"(<table><a href="t.zip">T</a>)",
       kDetailMarkers,
       {Row("T", "t.zip")}},
      {"empty target gives the root",
       R"(<table><a href="">Home</a>)",
       kCategoryMarkers,
       {Row("Home", "")}},
      {"leading slash kept as written",
       R"(<table><a href="/abs.htm">Abs</a>)",
       kCategoryMarkers,
       {Row("Abs", "/abs.htm")}},
      {"parent steps kept as written",
       R"(<table><a href="../up.htm">Up</a>)",
       kCategoryMarkers,
       {Row("Up", "../up.htm")}},
      {"last link without </a>: empty name, scan ends",
       R"(<table><a href="a.htm">A</a><a href="b.htm">B <a href="c.htm">C)",
       kCategoryMarkers,
       {Row("A", "a.htm"), Row("", "b.htm")}},
      {"start marker without target end ends the scan",
       R"(<table><a href="a.htm">A</a><a href="broken.htm'>B</a>)",
       kCategoryMarkers,
       {Row("A", "a.htm")}},
      {"start marker inside link text is not a new link",
       R"(<table><a href="a.htm">see <a href="x.htm">x</a><a href="b.htm">B</a>)",
       kCategoryMarkers,
       {Row("see <a href=\"x.htm\">x", "a.htm"), Row("B", "b.htm")}},
      {"CR LF inside a link kept",
       "<table>\r\n<a href=\"a.htm\">Tool\r\nTwo</a>",
       kCategoryMarkers,
       {Row("Tool\r\nTwo", "a.htm")}},
      {"bold tags and entities kept verbatim",
       R"(<table><a href="b.htm"><b>Bold</b> &amp; co</a>)",
       kCategoryMarkers,
       {Row("<b>Bold</b> &amp; co", "b.htm")}},
      {"first table counts, not a later one",
       R"(<table><a href="1.htm">1</a></table><table><a href="2.htm">2</a>)",
       kCategoryMarkers,
       {Row("1", "1.htm"), Row("2", "2.htm")}},
      {"table tag with attributes is not the anchor",
       R"(<table border="1"><a href="a.htm">A</a>)",
       kCategoryMarkers,
       {}},
      {"bytes outside ASCII pass through",
       "<table><a href=\"\xe5\x8a\xa0.htm\">\xe5\x8a\xa0\xe5\xaf\x86</a>",
       kCategoryMarkers,
       {Row("\xe5\x8a\xa0\xe5\xaf\x86", "\xe5\x8a\xa0.htm")}},
      {"NUL bytes do not end the page",
       std::string("<table>\0<a href=\"n.htm\">N</a>", 29),
       kCategoryMarkers,
       {Row("N", "n.htm")}},
  };
  // Every vector path the processor has finds the same rows.
  testing::ForEachVectorPath([&] {
    for (const Case& c : cases) {
      EXPECT_EQ(Scan(c.page, c.markers), c.expected) << c.what;
      // A page arrives split anywhere: inside a marker, a UTF-8 sequence or a CR LF, in a name.
      // Every split gives the same rows.
      for (std::size_t cut = 0; cut <= c.page.size(); ++cut) {
        EXPECT_EQ(ScanInPieces(c.page, c.markers, {cut}), c.expected)
            << c.what << ", cut at " << cut;
      }
      std::vector<std::size_t> everyByte(c.page.size());
      for (std::size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = i;
      EXPECT_EQ(ScanInPieces(c.page, c.markers, everyByte), c.expected) << c.what << ", bytewise";
    }
  });
}

// Names of megabytes read across many pieces, which the list keeps in the scanner's memory: the
// rows are the same as for the whole text, whatever comes after them and wherever the end marker
// is cut.
TEST(ScanLinks, LongNamesAcrossPieces) {
  const std::string name(3 << 20, 'n');
  const std::string page = "<table><a href=\"a.htm\">" + name +
                           "</a><a href=\"http://far.example/\">" + name +
                           "</a><a href=\"b.htm\">B</a><a href=\"c.htm\">" + name;
  const std::vector<ToolRow> expected = {Row(name, "a.htm"), Row("B", "b.htm"), Row("", "c.htm")};
  const std::size_t firstEnd = page.find("</a>");
  testing::ForEachVectorPath([&] {
    for (const std::size_t seam : {firstEnd, firstEnd + 1, firstEnd + 3, firstEnd + 4}) {
      std::vector<std::size_t> cuts = {seam};
      for (std::size_t at = 1 << 16; at < page.size(); at += 1 << 16) cuts.push_back(at);
      std::sort(cuts.begin(), cuts.end());
      cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      EXPECT_EQ(ScanInPieces(page, kCategoryMarkers, cuts), expected) << "seam at " << seam;
    }
  });
}

// A dense page (a link every few bytes, where the search keeps the places it found ahead) fed
// in pieces that each take the same memory, as a reused receive buffer hands them on: the rows
// are the whole page's.
TEST(ScanLinks, DensePiecesInOneBufferGiveTheWholePagesRows) {
  std::string page = "<table>";
  for (int i = 0; i < 3000; ++i) {
    page += "<a href=\"" + std::to_string(i % 7 == 0 ? i : i % 3) + "\">" +
            std::string(static_cast<std::size_t>(i % 5), 'x') + "</a>";
  }
  MemoryToolList whole;
  ScanLinks(page, kCategoryMarkers, kRoot, whole);
  ASSERT_EQ(whole.Rows().size(), 3000u);
  testing::ForEachVectorPath([&] {
    for (const std::size_t size : {97, 200, 333}) {
      MemoryToolList list;
      LinkScanner scanner(kCategoryMarkers, kRoot, list);
      std::string buffer;
      for (std::size_t from = 0; from < page.size(); from += size) {
        buffer.assign(page, from, size);
        scanner.Feed(buffer);
      }
      scanner.Finish();
      EXPECT_EQ(list.Rows(), whole.Rows()) << "pieces of " << size;
    }
  });
}

TEST(ScanLinks, ReplacesTheListAndResetsTheMark) {
  MemoryToolList list;
  list.InsertItem(0, "old");
  list.SetItemAddress(0, "http://catalog.test/old.htm");
  list.SetSelectionMark(0);
  ScanLinks(R"(<table><a href="new.htm">New</a>)", kCategoryMarkers, kRoot, list);
  EXPECT_EQ(list.Rows(), std::vector<ToolRow>{Row("New", "new.htm")});
  EXPECT_EQ(list.GetSelectionMark(), -1);

  ScanLinks("no table here", kCategoryMarkers, kRoot, list);
  EXPECT_TRUE(list.Rows().empty());
}

TEST(ScanLinks, MarkersAreTheProgramsOwn) {
  EXPECT_EQ(kTableAnchor, "<table>");
  EXPECT_EQ(kCategoryMarkers.start, "<a href=\"");
  EXPECT_EQ(kDetailMarkers.start, "><a href=\"");
  for (const MarkerSet& m : {kCategoryMarkers, kDetailMarkers}) {
    EXPECT_EQ(m.targetEnd, "\">");
    EXPECT_EQ(m.nameEnd, "</a>");
  }
}

TEST(DisplayText, AnyNameDrawsShortOnOneLineAsWhatItHolds) {
  struct Case {
    const char* what;
    std::string raw, charset;
    DisplayColumn column;
    std::string drawn;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"20 MB name", std::string(20'000'000, 'x'), "UTF-8", DisplayColumn::kName,
       std::string(1000, 'x') + "…"},
      {"exactly the limit", std::string(1000, 'y'), "UTF-8", DisplayColumn::kName,
       std::string(1000, 'y')},
      {"NUL does not end it", std::string("a\0b", 3), "UTF-8", DisplayColumn::kName, "a␀b"},
      {"CR LF never splits the row", "ShellX\r\nPacker", "UTF-8", DisplayColumn::kName,
       "ShellX Packer"},
      {"right-to-left override left out", "\u202Etxt.exe", "UTF-8", DisplayColumn::kName,
       "txt.exe"},
      {"isolates and marks left out", "a\u2067b\u2069\u200Fc\u061C", "UTF-8", DisplayColumn::kName,
       "abc"},
      {"tags removed", "<b>Vault Protector</b>", "UTF-8", DisplayColumn::kName, "Vault Protector"},
      {"a < that opens no tag stays", "1<2 and a < b <", "UTF-8", DisplayColumn::kName,
       "1<2 and a < b <"},
      {"references decoded", "Tom &amp; Jerry &lt;3 &#x4E2D;&#25991; &copy;&nbsp;&bogus; &#0;",
       "UTF-8", DisplayColumn::kName, "Tom & Jerry <3 中文 ©\u00A0&bogus; " + fffd},
      {"a decoded control is a control", "&#x202E;evil&#10;&#10;line&#27;", "UTF-8",
       DisplayColumn::kName, "evil line␛"},
      {"terminal sequences visible", "\x1B[2J\x07\x7F", "UTF-8", DisplayColumn::kName, "␛[2J␇␡"},
      {"C1 controls visible",
       "a\xC2\x9B"
       "b\xC2\x85",
       "UTF-8", DisplayColumn::kName, "a" + fffd + "b" + fffd},
      {"invalid bytes", "bad\xFF\xE4\xB8", "UTF-8", DisplayColumn::kName, "bad" + fffd + fffd},
      {"blanks collapse and trim", "  a \t\t b \r\n ", "UTF-8", DisplayColumn::kName, "a b"},
      {"addresses keep tags and references", "http://h/<b>&amp;x", "UTF-8", DisplayColumn::kAddress,
       "http://h/<b>&amp;x"},
      {"addresses show controls too", "http://h/x.zip\r\n\x1B", "UTF-8", DisplayColumn::kAddress,
       "http://h/x.zip ␛"},
      {"GBK text", "\xD6\xD0\xCE\xC4 <i>\xB9\xA4\xBE\xDF</i>", "GBK", DisplayColumn::kName,
       "中文 工具"},
      {"a huge tag that never closes", "<" + std::string(100'000, 'a'), "UTF-8",
       DisplayColumn::kName, "<" + std::string(999, 'a') + "…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayText(c.raw, c.charset, c.column), c.drawn) << c.what;
  }
}

// Stores grow through the sizes where their memory changes hands (malloc, then pages of their
// own, remapped as they grow) and keep every row; one moved from is empty.
TEST(RowStore, KeepsEveryRowAsItGrowsAndMoves) {
  RowStore rows;
  constexpr std::size_t kRows = 100'000;  // 3.2 MB of records
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::size_t at = rows.Insert(i, "tool " + std::to_string(i));
    rows.SetAddress(at, "http://catalog.test/" + std::to_string(i));
  }
  rows.Insert(1, "second");
  rows.SetAddress(1, "http://catalog.test/second");
  rows.SetAddress(kRows, std::string(3 << 20, 'a'));  // a 3 MB address, a block of its own
  RowStore moved = std::move(rows);
  EXPECT_EQ(rows.Size(), 0u);
  ASSERT_EQ(moved.Size(), kRows + 1);
  EXPECT_EQ(moved.Name(0), "tool 0");
  EXPECT_EQ(moved.Name(1), "second");
  EXPECT_EQ(moved.Address(1), "http://catalog.test/second");
  EXPECT_EQ(moved.Name(2), "tool 1");
  EXPECT_EQ(moved.Name(kRows), "tool 99999");
  EXPECT_EQ(moved.Address(kRows).size(), std::size_t{3} << 20);
  moved.Clear();
  EXPECT_EQ(moved.Size(), 0u);
}

// A long name handed over in its TextBuffer stays where it was read, through moves; a short one
// is copied. Either way the buffer is left empty.
TEST(RowStore, KeepsALongNameWhereItWasRead) {
  RowStore rows;
  TextBuffer text;
  text.Append("short</a>");
  EXPECT_EQ(rows.InsertTaking(0, text, 5), 0u);
  EXPECT_TRUE(text.Empty());
  const std::string name(2 << 20, 'n');
  text.Append(name);
  text.Append("</a>");
  const char* const where = text.View().data();
  EXPECT_EQ(rows.InsertTaking(0, text, name.size()), 0u);
  EXPECT_TRUE(text.Empty());
  rows.SetAddress(0, "http://catalog.test/long.htm");
  text.Append("again");  // the buffer is usable after it gave its memory away
  RowStore moved = std::move(rows);
  ASSERT_EQ(moved.Size(), 2u);
  EXPECT_EQ(moved.Name(0).data(), where);
  EXPECT_EQ(moved.Name(0), name);
  EXPECT_EQ(moved.Address(0), "http://catalog.test/long.htm");
  EXPECT_EQ(moved.Name(1), "short");
  EXPECT_EQ(text.View(), "again");
  moved.Clear();
  EXPECT_EQ(moved.Size(), 0u);
}

// Rows keep the root once and each address's rest; an address reads back as it was set, the
// root and the target joined, whatever its form. The scanner's resolution is plain joining.
TEST(RowStore, ResolvesEachAddressAsItWasSet) {
  const std::string root(kRoot);
  struct Case {
    std::string what;
    std::string name;
    std::string address;  // as the scanner sets it: root + target, or set directly
  };
  const Case cases[] = {
      {"relative target", "Tool", root + "tools/a.zip"},
      {"rooted target", "Rooted", root + "/x"},
      {"empty target", "Empty", root},
      {"target with a query", "Query", root + "t.htm?a=b&c"},
      {"absolute address set directly", "Elsewhere", "https://elsewhere.example/x.zip"},
      {"the root without its slash", "Short", "http://catalog.test"},
      {"empty address", "", ""},
      {"empty name, relative target", "", root + "n.htm"},
      {"control bytes and NUL kept", "N\0ul"s, root + "a\tb\0c"s},
  };
  RowStore rows;
  rows.SetRoot(kRoot);
  for (const Case& c : cases) rows.SetAddress(rows.Insert(rows.Size(), c.name), c.address);
  // Set out of order, and twice: the name moves along with its new address.
  rows.SetAddress(0, root + "tools/b.zip");
  rows.SetAddress(0, cases[0].address);
  std::string scratch;
  ASSERT_EQ(rows.Size(), std::size(cases));
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(rows.Name(i), c.name) << c.what;
    EXPECT_EQ(rows.Address(i), c.address) << c.what;
    EXPECT_EQ(rows.Address(i, scratch), c.address) << c.what;
    const RowStore::AddressParts parts = rows.Parts(i);
    EXPECT_EQ(std::string(parts.root) + std::string(parts.rest), c.address) << c.what;
    // Only the rest is kept a row, when the address begins with the root.
    EXPECT_EQ(parts.root.empty(), !c.address.starts_with(root) || c.address.empty()) << c.what;
  }
  // Another root from now on: the rows kept against the old one read back unchanged.
  rows.SetRoot("http://mirror.test/");
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    EXPECT_EQ(rows.Address(i), cases[i].address) << "after the root changed: " << cases[i].what;
  }
  // A name or an address read from the store itself, while the store grows.
  for (int i = 0; i < 2000; ++i) {
    const std::size_t at = rows.Insert(rows.Size(), rows.Name(0));
    rows.SetAddress(at, rows.Address(0, scratch));
  }
  EXPECT_EQ(rows.Name(rows.Size() - 1), cases[0].name);
  EXPECT_EQ(rows.Address(rows.Size() - 1), cases[0].address);
}

// A batch appended to a store reads back as it read in the batch, whatever the two roots, with
// names taken whole, big enough that the text grows into pages of its own; the rows already
// there are unchanged, and rows on either side of the join can still be given new addresses.
TEST(RowStore, AppendedBatchesReadBackAsTheyWereKept) {
  const std::string root(kRoot);
  struct Case {
    std::string what;
    std::string listRoot;
    std::string batchRoot;
    std::size_t listRows;
    std::size_t batchRows;
    bool takenName;
  };
  const Case cases[] = {
      {"same root", root, root, 3, 60'000, false},
      {"into an empty store", root, root, 0, 5, false},
      {"no root on either side", "", "", 40'000, 40'000, false},
      {"another root in the batch", root, "http://mirror.test/", 7, 2'000, false},
      {"a name taken whole in the batch", root, root, 4, 3, true},
      {"an empty batch", root, root, 5, 0, false},
  };
  const auto fill = [](RowStore& store, const std::string& storeRoot, std::size_t count,
                       const std::string& tag) {
    store.SetRoot(storeRoot);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = store.Insert(store.Size(), tag + " tool " + std::to_string(i));
      // Every third address is kept whole: it does not begin with the root.
      store.SetAddress(at, (i % 3 == 0 ? std::string("https://elsewhere.example/")
                                       : (storeRoot.empty() ? std::string(kRoot) : storeRoot)) +
                               tag + std::to_string(i) + ".htm");
    }
  };
  for (const Case& c : cases) {
    RowStore list;
    RowStore batch;
    fill(list, c.listRoot, c.listRows, "old");
    fill(batch, c.batchRoot, c.batchRows, "new");
    const std::string longName(2 << 20, 'n');
    if (c.takenName) {
      TextBuffer text;
      text.Append(longName);
      batch.SetAddress(batch.InsertTaking(1, text, longName.size()), root + "long.htm");
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const RowStore* store : {&list, &batch}) {
      for (std::size_t i = 0; i < store->Size(); ++i) {
        expected.emplace_back(store->Name(i), store->Address(i));
      }
    }
    list.Append(batch);
    ASSERT_EQ(list.Size(), expected.size()) << c.what;
    std::string scratch;
    for (std::size_t i = 0; i < list.Size(); ++i) {
      ASSERT_EQ(list.Name(i), expected[i].first) << c.what << ", row " << i;
      ASSERT_EQ(list.Address(i), expected[i].second) << c.what << ", row " << i;
      ASSERT_EQ(list.Address(i, scratch), expected[i].second) << c.what << ", row " << i;
    }
    EXPECT_EQ(list.Root(), c.listRoot) << c.what;
    if (list.Size() == 0) continue;
    // The last row before the join and the last after it take new addresses.
    const std::size_t before = c.listRows == 0 ? 0 : c.listRows - 1;
    const std::size_t last = list.Size() - 1;
    list.SetAddress(before, root + "before.htm");
    if (last != before) list.SetAddress(last, "https://elsewhere.example/last.htm");
    EXPECT_EQ(list.Name(before), expected[before].first) << c.what;
    EXPECT_EQ(list.Address(before), root + "before.htm") << c.what;
    EXPECT_EQ(list.Name(last), expected[last].first) << c.what;
    if (last != before) {
      EXPECT_EQ(list.Address(last), "https://elsewhere.example/last.htm") << c.what;
    }
    if (last > before + 1) {
      EXPECT_EQ(list.Address(before + 1), expected[before + 1].second) << c.what;
    }
  }
}

// What the scanner resolves reaches a list without a store (the command line's) as the joined
// address; a MemoryToolList reads the same rows back, a name taken whole included, and so does a
// list that is given the store afterwards (the window's).
TEST(RowStore, ScannedRowsReadBackAsTheScannerResolvedThem) {
  class Recorder : public IToolList {
   public:
    void DeleteAllItems() override { rows.clear(); }
    int GetItemCount() const override { return static_cast<int>(rows.size()); }
    int InsertItem(int, std::string_view name) override {
      rows.push_back({std::string(name), {}});
      return GetItemCount() - 1;
    }
    void SetItemAddress(int index, std::string_view address) override {
      rows[static_cast<std::size_t>(index)].address = address;
    }
    int GetSelectionMark() const override { return -1; }
    std::string GetItemAddress(int) const override { return {}; }
    std::vector<ToolRow> rows;
  };
  const std::string longName(3 << 20, 'L');
  const std::string page =
      "<table><a href=\"a.zip\">A</a><a href=\"/x\">Rooted</a>"
      "<a href=\"\">x</a><a href=\"t.htm?a=b&c\">Q</a>"
      "<a href=\"http://other.example/\">skipped</a>"
      "<a href=\"long.htm\">" +
      longName + "</a><a href=\"tail.zip\">unended";
  const std::vector<ToolRow> expected = {{"A", "http://catalog.test/a.zip"},
                                         {"Rooted", "http://catalog.test//x"},
                                         {"x", "http://catalog.test/"},
                                         {"Q", "http://catalog.test/t.htm?a=b&c"},
                                         {longName, "http://catalog.test/long.htm"},
                                         {"", "http://catalog.test/tail.zip"}};
  Recorder recorder;
  ScanLinks(page, kCategoryMarkers, kRoot, recorder);
  EXPECT_EQ(recorder.rows, expected);
  MemoryToolList list;
  // In pieces, so the long name is read across them and taken over whole.
  LinkScanner scanner(kCategoryMarkers, kRoot, list);
  for (std::size_t at = 0; at < page.size(); at += 64 << 10) {
    scanner.Feed(std::string_view(page).substr(at, 64 << 10));
  }
  scanner.Finish();
  EXPECT_EQ(list.Rows(), expected);
  Recorder copied;
  copied.ReplaceRows(list.TakeRows());  // the default: row by row through the six operations
  EXPECT_EQ(copied.rows, expected);
}

// Many rows: each row costs its twelve-byte record beside its text, and every address still
// reads back joined.
TEST(RowStore, HoldsMillionsOfRowsAtTwelveBytesBesideTheirText) {
  RowStore rows;
  rows.SetRoot(kRoot);
  constexpr std::size_t kRows = 1'000'000;
  std::size_t text = 0;
  std::string address(kRoot);
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string target = std::to_string(i);
    address.resize(kRoot.size());
    address.append(target);
    rows.SetAddress(rows.Insert(i, "x"), address);
    text += 1 + target.size();
  }
  rows.ShrinkToFit();
  ASSERT_EQ(rows.Size(), kRows);
  for (const std::size_t i : {std::size_t{0}, std::size_t{123'456}, kRows - 1}) {
    EXPECT_EQ(rows.Address(i), std::string(kRoot) + std::to_string(i));
  }
  // Records and text, each rounded up to whole 2 MiB pages at most.
  EXPECT_LE(rows.HeldBytes(), 12 * kRows + text + 2 * (std::size_t{2} << 20) + kRoot.size());
}

TEST(MemoryToolList, OperationsOutOfRange) {
  MemoryToolList list;
  EXPECT_EQ(list.GetItemAddress(-1), "");
  EXPECT_EQ(list.GetItemAddress(0), "");
  EXPECT_EQ(list.InsertItem(5, "b"), 0);  // past the end appends
  EXPECT_EQ(list.InsertItem(0, "a"), 0);
  list.SetItemAddress(7, "ignored");
  list.SetItemAddress(1, "addr-b");
  EXPECT_EQ(list.Rows(), (std::vector<ToolRow>{{"a", ""}, {"b", "addr-b"}}));
}

// The find step over rows: ASCII letters in any case, a match anywhere in a name or an address
// (its very end too), going round the end from the row after `from`.
TEST(FindRow, FindsAnywhereInAnyCaseAndGoesRound) {
  MemoryToolList list;
  const std::pair<std::string, std::string> rows[] = {
      {"Tool A", "http://x/a.htm"},
      {"Finder", "http://x/t59.HTM"},
      {"Path finder", "http://x/p.htm"},
      {"Box", "http://x/files/BOX.zip"},
  };
  for (const auto& [name, address] : rows) {
    const int index = list.InsertItem(list.GetItemCount(), name);
    list.SetItemAddress(index, address);
  }
  struct Case {
    std::string needle;
    int from;
    bool forward;
    int expected;
  };
  const Case cases[] = {
      {"finder", -1, true, 1}, {"FINDER", 1, true, 2},       {"finder", 2, true, 1},
      {"finder", 1, false, 2}, {"finder", 0, false, 2},      {"T59.htm", -1, true, 1},
      {"ZIP", -1, true, 3},    {"tool a", 3, true, 0},       {"x", 0, true, 1},
      {"box.zip", 3, true, 3}, {"", -1, true, -1},           {"nowhere", -1, true, -1},
      {"finder", 99, true, 1}, {"finder.htm", -1, true, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindRow(list.Store(), c.needle, c.from, c.forward, "UTF-8"), c.expected)
        << c.needle << " from " << c.from << (c.forward ? " on" : " back");
  }
  EXPECT_EQ(FindRow(MemoryToolList().Store(), "a", -1, true, "UTF-8"), -1);
}

// Addresses kept as the root and a rest are found as whole ones: a needle in the root, in the
// rest, across the seam between them, or in an address kept whole; in UTF-8 and in GBK alike.
TEST(FindRow, FindsAcrossTheRootAndTheRest) {
  MemoryToolList list;
  list.SetRoot(kRoot);
  const std::string root(kRoot);
  for (const auto& [name, address] : {std::pair<std::string, std::string>{"One", root + "a.htm"},
                                      {"Two", "https://other.example/b.zip"},
                                      {"Three", root + "c/d.zip"},
                                      {"Four", root}}) {
    list.SetItemAddress(list.InsertItem(list.GetItemCount(), name), address);
  }
  struct Case {
    std::string needle;
    int from;
    int expected;
  };
  const Case cases[] = {
      {"CATALOG.TEST/", -1, 0},
      {"catalog.test/", 0, 2},
      {"catalog.test/", 2, 3},
      {"test/C", -1, 2},
      {"st/a.h", 1, 0},
      {"/b.zip", -1, 1},
      {"example/b", -1, 1},
      {"test/b", -1, -1},
      {"http://catalog.test/c/d.zip", 0, 2},
      {"catalog.test/x", -1, -1},
      {"https://catalog", -1, -1},
      {"/a", -1, 0},
  };
  for (const std::string charset : {"UTF-8", "GBK"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(FindRow(list.Store(), c.needle, c.from, true, charset), c.expected)
          << c.needle << " from " << c.from << " in " << charset;
    }
  }
}

// Rows are found by what the window draws: a name in bold by its letters, never by its tags; a
// reference as the character it stands for; blanks and controls as shown. Plain rows keep the
// fast path through the root and the rest, which must agree.
TEST(FindRow, MatchesTheTextAsDrawn) {
  MemoryToolList list;
  list.SetRoot(kRoot);
  const std::string root(kRoot);
  for (const auto& [name, address] :
       {std::pair<std::string, std::string>{"<b>Vault Protector</b>", root + "v.htm"},
        {"Tom &amp; Jerry", root + "t.htm"},
        {"two  blanks\tand a tab", root + "b.htm"},
        {"plain", root + "dir\tname/p.zip"},
        {"<i>x</i>", root + "x&amp;y.zip"}}) {
    list.SetItemAddress(list.InsertItem(list.GetItemCount(), name), address);
  }
  struct Case {
    std::string needle;
    int expected;
  };
  const Case cases[] = {
      {"vault", 0},      {"VAULT PROTECTOR", 0},
      {"<b>", -1},       {"b>", -1},
      {"</b", -1},       {"tom & jerry", 1},
      {"&amp;", 4},      {"amp;", 4},
      {"two blanks", 2}, {"two  blanks", -1},
      {"blanks and", 2}, {"dir name", 3},
      {"x&amp;y", 4},    {"<i>", -1},
      {"test/v.h", 0},   {"Protector</b>", -1},
  };
  for (const std::string charset : {"UTF-8", "GBK"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(FindRow(list.Store(), c.needle, -1, true, charset), c.expected)
          << c.needle << " in " << charset;
    }
  }
}

// Matching takes a text as it is written whenever it is drawn so: for every text said to be, the
// drawn form is the same bytes; the rest are drawn otherwise.
TEST(ShownAsWritten, OnlyWhatIsDrawnByteForByte) {
  struct Case {
    std::string text;
    bool shown;
  };
  const Case cases[] = {
      {"Vault Protector", true},
      {"\xe5\xb7\xa5\xe5\x85\xb7 Tool 0000123", true},  // 工具
      {"\xf0\x9f\x94\x92 lock", true},                  // a four-byte character
      {"", true},
      {"two  blanks", false},
      {" lead", false},
      {"trail ", false},
      {"<b>bold</b>", false},
      {"a &amp; b", false},
      {"tab\there", false},
      {"del\x7f", false},
      {"c1 \xc2\x85", false},             // NEL
      {"bidi \xe2\x80\xae", false},       // RIGHT-TO-LEFT OVERRIDE
      {"isolate \xe2\x81\xa6", false},    // LEFT-TO-RIGHT ISOLATE
      {"arabic mark \xd8\x9c", false},    // U+061C
      {"separator \xe2\x80\xa8", false},  // LINE SEPARATOR
      {"cut \xe5\xb7", false},            // a character cut short
      {"overlong \xe0\x80\xaf", false},
      {"surrogate \xed\xa0\x80", false},
      {"beyond \xf4\x90\x80\x80", false},
      {"stray \x80", false},
  };
  const DisplayLimits whole{64 * 1024, 64 * 1024};
  for (const Case& c : cases) {
    EXPECT_EQ(ShownAsWritten(c.text, DisplayColumn::kName, true), c.shown) << c.text;
    EXPECT_EQ(DisplayText(c.text, "UTF-8", DisplayColumn::kName, whole) == c.text, c.shown)
        << c.text;
    // In another charset only ASCII is taken as written.
    if (c.shown) {
      const bool ascii = std::all_of(c.text.begin(), c.text.end(),
                                     [](char b) { return static_cast<unsigned char>(b) < 0x80; });
      EXPECT_EQ(ShownAsWritten(c.text, DisplayColumn::kName, false), ascii) << c.text;
    }
  }
  // An address keeps its '<' and '&': only names lose tags and references.
  EXPECT_TRUE(ShownAsWritten("http://x/a&b<c", DisplayColumn::kAddress, true));
}

// Type-ahead: the first row from where it starts whose drawn name begins with what was typed.
TEST(FindRowBeginningWith, MatchesTheNameAsDrawn) {
  MemoryToolList list;
  for (const std::string name : {"Alpha", "<b>Vault Protector</b>", "vault two", "&lt;angle",
                                 "\xe8\xb0\x83\xe8\xaf\x95 tool"}) {
    list.SetItemAddress(list.InsertItem(list.GetItemCount(), name), "http://x/a.htm");
  }
  struct Case {
    std::string typed;
    int start;
    int expected;
  };
  const Case cases[] = {
      {"v", 0, 1},     {"V", 2, 2}, {"vault p", 0, 1}, {"vault t", 0, 2}, {"<", 0, 3},
      {"<b", 0, -1},   {"a", 1, 0}, {"alpha", 99, 0},  {"", 0, -1},       {"\xe8\xb0\x83", 0, 4},
      {"lpha", 0, -1},
  };
  for (const std::string charset : {"UTF-8", "GBK"}) {
    // In GBK the rows are GBK text; what was typed is UTF-8 all the same.
    MemoryToolList rows;
    for (const ToolRow& row : list.Rows()) {
      const std::string name = charset == "UTF-8" ? row.name : ConvertUtf8(row.name, charset);
      rows.SetItemAddress(rows.InsertItem(rows.GetItemCount(), name), row.address);
    }
    for (const Case& c : cases) {
      EXPECT_EQ(FindRowBeginningWith(rows.Store(), c.typed, c.start, false, charset), c.expected)
          << c.typed << " from " << c.start << " in " << charset;
    }
  }
}

// In GBK a character's second byte may be an ASCII letter: 乀 is 81 61, "a".
TEST(FindRow, NeverMatchesHalfACharacter) {
  MemoryToolList list;
  list.InsertItem(0, "\x81\x61");
  list.SetItemAddress(0, "http://x/1.htm");
  list.InsertItem(1, "\x81\x61 a");
  list.SetItemAddress(1, "http://x/2.htm");
  EXPECT_EQ(FindRow(list.Store(), "A", -1, true, "GBK"), 1);
  EXPECT_EQ(FindRow(list.Store(), "\x81\x61", 0, true, "GBK"), 1);
  EXPECT_EQ(FindRow(list.Store(), "\x81\x61", 1, true, "GBK"), 0);
}

// Type-ahead: a name's beginning, ASCII letters in either case, from a row or from the one after
// it, going round the end; in GBK a character whose second byte looks like a letter is not taken
// for another one (丄 is 0x81 0x41, 乤 is 0x81 0x61).
TEST(FindRowBeginningWith, FindsANamesStartFromARowOrTheOneAfter) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* charset;
    std::string typed;  // UTF-8
    long from;
    bool after;
    long expected;
  };
  const Case cases[] = {
      {"either case", {"alpha", "Tool 3", "tool 40"}, "UTF-8", "TOOL 4", 0, false, 2},
      {"the row itself", {"b1", "a1", "b2"}, "UTF-8", "b", 0, false, 0},
      {"the one after", {"b1", "a1", "b2"}, "UTF-8", "b", 0, true, 2},
      {"round the end", {"b1", "a1", "b2"}, "UTF-8", "b", 2, true, 0},
      {"no row focused", {"a", "b"}, "UTF-8", "b", -1, false, 1},
      {"within a name only", {"ab", "xab"}, "UTF-8", "ab", 1, false, 0},
      {"none", {"a", "b"}, "UTF-8", "c", 0, false, -1},
      {"longer than every name", {"a"}, "UTF-8", "ab", 0, false, -1},
      {"no rows", {}, "UTF-8", "a", 0, false, -1},
      {"GBK", {"x", "\x81\x61\xBC\xD7", "\x81\x41\xD2\xD2"}, "GBK", "丄", 0, false, 2},
  };
  for (const Case& c : cases) {
    RowStore rows;
    for (const std::string& name : c.names) rows.Insert(rows.Size(), name);
    EXPECT_EQ(FindRowBeginningWith(rows, c.typed, c.from, c.after, c.charset), c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace toolcatalog
