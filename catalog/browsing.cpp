#include "browsing.h"

#include "site_choice.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "ascii.h"
#include "display_text.h"
#include "fetch_loop.h"
#include "link_scanner.h"
#include "row_find.h"
#include "site_choice.h"
#include "text_convert.h"

namespace toolcatalog {

namespace {

// Lists a page's links while it arrives. An error page is refused before its first byte: its
// links are not the kind's.
class ListingSink : public IPageSink {
 public:
  ListingSink(const MarkerSet& markers, std::string_view root, IToolList& list)
      : markers_(markers), root_(root), list_(list) {}

  void Begin(const ResponseHead& head) override {
    if (head.status >= 400) {
      throw CInternetException(static_cast<int>(head.status), FetchFailure::kHttpStatus, head.url,
                               head.statusLine);
    }
    scanner_.emplace(markers_, root_, list_);
  }
  void Append(std::string_view text) override { scanner_->Feed(text); }
  void End() override { scanner_->Finish(); }

 private:
  MarkerSet markers_;
  std::string_view root_;
  IToolList& list_;
  std::optional<LinkScanner> scanner_;
};

// Passes on the rows of one kind that a search asks for, converted to the locale's charset;
// texts are matched in UTF-8, where folding ASCII letters cannot touch a byte of another
// character.
class MatchingList : public IToolList {
 public:
  MatchingList(std::string_view lowerNeedle, SearchCompares compares, int kind,
               const std::string& charset, ISearchResults& results)
      : needle_(lowerNeedle),
        compares_(compares),
        kind_(kind),
        charset_(charset),
        results_(results) {}

  void DeleteAllItems() override { count_ = 0; }
  int GetItemCount() const override { return count_; }
  int InsertItem(int, std::string_view name) override {
    name_.assign(name);
    return count_++;
  }
  void SetItemAddress(int, std::string_view address) override {
    if (!Holds(name_, DisplayColumn::kName) && !Holds(address, DisplayColumn::kAddress)) return;
    results_.Row(kind_, ConvertUtf8(name_, charset_), ConvertUtf8(address, charset_));
  }
  int GetSelectionMark() const override { return -1; }
  std::string GetItemAddress(int) const override { return {}; }
  bool TakesRowsWhileArriving() const override { return true; }

 private:
  bool Holds(std::string_view text, DisplayColumn column) {
    if (compares_ == SearchCompares::kShownText)
      text = SearchableText(text, "UTF-8", column, shown_);
    return ContainsIgnoringAsciiCase(text, needle_);
  }

  std::string needle_;
  SearchCompares compares_;
  int kind_;
  const std::string& charset_;
  ISearchResults& results_;
  std::string name_;
  std::string shown_;
  int count_ = 0;
};

}  // namespace

std::string KindAddress(std::int32_t type, std::string_view root) {
  std::string page;
  PageForCategory(static_cast<std::uint32_t>(type), page);
  return std::string(root) + page;
}

PageEncoding ListPage(const std::string& address, const MarkerSet& markers,
                      const BrowsingContext& context) {
  const FetchRequest request{address, true, context.root};
  ProcessOwnServer().Check(address);
  if (context.list.TakesRowsWhileArriving()) {
    ListingSink sink(markers, context.root, context.list);
    return context.fetcher.Fetch(request, sink, context.observer);
  }
  // Collected aside, so that the list changes only once the whole page has come.
  MemoryToolList staged;
  ListingSink sink(markers, context.root, staged);
  const PageEncoding encoding = context.fetcher.Fetch(request, sink, context.observer);
  context.list.ReplaceRows(staged.TakeRows());
  return encoding;
}

PageEncoding RequestList(std::int32_t type, const BrowsingContext& context) {
  return ListPage(KindAddress(type, context.root), kCategoryMarkers, context);
}

RowAction DecideRowAction(std::string_view address, std::string_view root) {
  // Every listed address begins with the root; anything else (no marked row gives an empty
  // address) is left alone.
  if (address.empty() || !address.starts_with(root)) return RowAction::kNothing;
  // "script.htm" is tested first: such an address contains ".htm" too.
  if (address.find("script.htm") != std::string_view::npos) return RowAction::kOpenInBrowser;
  if (address.find(".htm") != std::string_view::npos) return RowAction::kListPage;
  return RowAction::kOpen;
}

bool OpenOnDesktop(const std::string& address, const BrowsingContext& context) {
  if (address.empty() || !address.starts_with(context.root)) return false;
  // What follows a NUL would be lost on the way to the desktop, which would open another address
  // than the one shown.
  if (address.find('\0') != std::string::npos) return false;
  // A download or a page handed to the desktop is fetched from the port, so the port must still
  // be this user's own server, as for a load.
  const std::string wire = WireAddress(address, LocaleCharset());
  try {
    ProcessOwnServer().Check(address);
  } catch (const CInternetException& e) {
    context.opener.Refused(wire, e.Reason());
    return false;
  }
  context.opener.Open(wire);
  return true;
}

Activation ActivateRow(const BrowsingContext& context) {
  Activation done;
  done.address = context.list.GetItemAddress(context.list.GetSelectionMark());
  done.action = DecideRowAction(done.address, context.root);
  switch (done.action) {
    case RowAction::kListPage:
      done.encoding = ListPage(done.address, kDetailMarkers, context);
      break;
    case RowAction::kOpenInBrowser:
    case RowAction::kOpen:
      OpenOnDesktop(done.address, context);
      break;
    case RowAction::kNothing:
      break;
  }
  return done;
}

void SearchCatalogue(std::string_view text, const BrowsingContext& context, ISearchResults& results,
                     SearchCompares compares, int parallel) {
  ProcessOwnServer().Check(context.root);
  const std::string charset = LocaleCharset();
  const std::string needle = AsciiLower(ToUtf8(text, charset, InvalidBytes::kKeep));

  // Pages are read as UTF-8 and only the rows found are converted to the locale's charset.
  struct Kind {
    std::unique_ptr<MatchingList> list;
    std::unique_ptr<ListingSink> sink;
    int id = -1;
    bool ended = false;
  };
  std::array<Kind, kCategoryCount> kinds;
  FetchLoop loop(context.fetcher.limits);
  const auto begun = std::chrono::steady_clock::now();
  int started = 0;
  int ended = 0;
  while (ended < kCategoryCount) {
    for (; started < kCategoryCount && started - ended < parallel; ++started) {
      Kind& kind = kinds[started];
      kind.list = std::make_unique<MatchingList>(needle, compares, started, charset, results);
      kind.sink = std::make_unique<ListingSink>(kCategoryMarkers, context.root, *kind.list);
      kind.id = loop.Start(FetchRequest{KindAddress(started, context.root), false, context.root},
                           *kind.sink);
    }
    loop.Run(std::chrono::milliseconds(20), context.observer != nullptr
                                                ? context.observer->WakeDescriptors()
                                                : std::vector<int>{});
    for (int k = 0; k < started; ++k) {
      Kind& kind = kinds[k];
      if (kind.ended || loop.Running(kind.id)) continue;
      kind.ended = true;
      ++ended;
      if (const std::exception_ptr error = loop.Error(kind.id)) {
        try {
          std::rethrow_exception(error);
        } catch (const CInternetException& e) {
          results.Failed(k, e);
        }
      } else {
        results.Finished(k, loop.Encoding(kind.id));
      }
      kind.sink.reset();
      kind.list.reset();
    }
    if (context.observer != nullptr && ended < kCategoryCount) {
      // The search as one load: its time, every byte received so far, and the first kind's page
      // still coming (a window's progress box shows only a load that has taken a while).
      FetchProgress progress;
      progress.elapsed = std::chrono::steady_clock::now() - begun;
      for (int k = 0; k < started; ++k) {
        const FetchProgress kind = loop.Progress(kinds[k].id);
        progress.received += kind.received;
        if (!kinds[k].ended && progress.url.empty()) progress.url = kind.url;
      }
      // Every kind started has ended: the next one starts at once.
      if (progress.url.empty()) progress.url = KindAddress(started, context.root);
      if (!context.observer->KeepGoing(progress)) throw FetchCancelled();
    }
  }
}

}  // namespace toolcatalog
