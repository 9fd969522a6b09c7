#include "catalog/browsing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "base/ascii.h"
#include "base/text_convert.h"
#include "base/vector_paths.h"
#include "catalog/display_text.h"
#include "catalog/link_scanner.h"
#include "catalog/own_server.h"
#include "catalog/row_find.h"

namespace toolcatalog {

namespace {

// In a locale whose charset is not UTF-8, the page's text is scanned as UTF-8 and each row is
// converted here: the name to the locale's charset, the address kept exact (ListedAddress). A
// whole page converted first would have lost what the charset lacks from its links too.
class LocaleRows : public IToolList {
 public:
  LocaleRows(IToolList& list, std::string charset)
      : list_(list), charset_(std::move(charset)), toLocale_(charset_) {}

  void DeleteAllItems() override { list_.DeleteAllItems(); }
  int GetItemCount() const override { return list_.GetItemCount(); }
  int InsertItem(int index, std::string_view name) override {
    // Most names are ASCII, the same text in every charset a locale may have.
    if (AsciiPrefix(name) == name.size()) return list_.InsertItem(index, name);
    name_.clear();
    toLocale_.Convert(name, name_);
    toLocale_.Finish(name_);
    return list_.InsertItem(index, name_);
  }
  void SetItemAddress(int index, std::string_view address) override {
    // The root is the locale's text already, and most links are plain ASCII: kept as they are.
    const std::string_view rest =
        address.starts_with(root_) ? address.substr(root_.size()) : address;
    if (IsPlainRequestTarget(rest)) {
      list_.SetItemAddress(index, address);
    } else {
      list_.SetItemAddress(index, ListedAddress(address, root_, charset_));
    }
  }
  void SetRoot(std::string_view root) override {
    root_.assign(root);
    list_.SetRoot(root);
  }
  int GetSelectionMark() const override { return list_.GetSelectionMark(); }
  std::string GetItemAddress(int index) const override { return list_.GetItemAddress(index); }
  bool TakesRowsWhileArriving() const override { return list_.TakesRowsWhileArriving(); }

 private:
  IToolList& list_;
  std::string charset_;
  Utf8Converter toLocale_;
  std::string root_, name_;
};

// How a listing's page reaches its rows: converted to the locale's charset on the way where that
// is UTF-8 (a page's text is kept whole, no row is touched again), else as UTF-8 (a list that
// takes UTF-8 rows itself, or LocaleRows).
struct ListingCharset {
  explicit ListingCharset(bool listTakesUtf8 = false)
      : charset(LocaleCharset()),
        convertPage(IsUtf8Charset(charset)),
        perRow(!convertPage && !listTakesUtf8) {}
  std::string charset;
  bool convertPage;
  bool perRow;
};

// Lists a page's links while it arrives. An error page is refused before its first byte: its
// links are not the kind's.
class ListingSink : public IPageSink {
 public:
  ListingSink(const MarkerSet& markers, std::string_view root, IToolList& list)
      : markers_(markers), root_(root), list_(list) {
    if (const ListingCharset how(list.TakesUtf8Rows()); how.perRow) {
      converting_.emplace(list, how.charset);
    }
  }

  void Begin(const ResponseHead& head) override {
    if (head.status >= 400) {
      throw CInternetException(static_cast<int>(head.status), FetchFailure::kHttpStatus, head.url,
                               head.statusLine);
    }
    scanner_.emplace(markers_, root_, converting_ ? *converting_ : list_);
  }
  void Append(std::string_view text) override { scanner_->Feed(text); }
  void End() override { scanner_->Finish(); }

 private:
  MarkerSet markers_;
  std::string_view root_;
  IToolList& list_;
  std::optional<LocaleRows> converting_;
  std::optional<LinkScanner> scanner_;
};

class CatalogueSearch;

// Passes on the rows of one kind that a search asks for, converted to the locale's charset;
// texts are matched in UTF-8, where folding ASCII letters cannot touch a byte of another
// character.
class MatchingList : public IToolList {
 public:
  MatchingList(CatalogueSearch& search, int kind) : search_(search), kind_(kind) {}

  void DeleteAllItems() override { count_ = 0; }
  int GetItemCount() const override { return count_; }
  int InsertItem(int, std::string_view name) override {
    name_.assign(name);
    return count_++;
  }
  void SetItemAddress(int, std::string_view address) override {
    if (!Holds(name_, DisplayColumn::kName) && !Holds(address, DisplayColumn::kAddress)) return;
    Pass(name_, address);
  }
  int GetSelectionMark() const override { return -1; }
  std::string GetItemAddress(int) const override { return {}; }
  bool TakesRowsWhileArriving() const override { return true; }
  // Rows are matched in UTF-8 and only those passed on are converted.
  bool TakesUtf8Rows() const override { return true; }

 private:
  bool Holds(std::string_view text, DisplayColumn column);
  void Pass(std::string_view name, std::string_view address);

  CatalogueSearch& search_;
  int kind_;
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
  const FetchRequest request{address, ListingCharset(context.list.TakesUtf8Rows()).convertPage,
                             context.root};
  ProcessOwnServer().Check(address);
  if (context.list.TakesRowsWhileArriving()) {
    ListingSink sink(markers, context.root, context.list);
    return FetchAndWait(context.fetcher, request, sink, context.observer);
  }
  // Collected aside, so that the list changes only once the whole page has come.
  MemoryToolList staged;
  ListingSink sink(markers, context.root, staged);
  const PageEncoding encoding = FetchAndWait(context.fetcher, request, sink, context.observer);
  context.list.ReplaceRows(staged.TakeRows());
  return encoding;
}

namespace {

// A listing's page as the fetcher tells it: rows gathered into a batch, handed on every
// kBatchEvery from the load's start, and the rest at the end.
class BatchingLoad : public IPageLoad {
 public:
  BatchingLoad(const MarkerSet& markers, std::string root, std::shared_ptr<IListingLoad> load)
      : root_(std::move(root)), sink_(markers, root_, batch_), load_(std::move(load)) {}

  void Begin(const ResponseHead& head) override { sink_.Begin(head); }
  void Append(std::string_view text) override {
    sink_.Append(text);
    HandOn(false);
  }
  void End() override { sink_.End(); }
  void Progress(const FetchProgress& progress) override {
    HandOn(false);
    load_->Progress(progress);
  }
  void Ended(std::exception_ptr error, const PageEncoding& encoding) override {
    if (!error) HandOn(true);
    load_->Ended(std::move(error), encoding);
  }

 private:
  void HandOn(bool all) {
    if (batch_.GetItemCount() == 0) return;
    // The first batch too waits its turn: a page that comes whole within it goes as one batch,
    // which the list takes over without a copy.
    const auto now = std::chrono::steady_clock::now();
    if (!all && now - lastBatch_ < kBatchEvery) return;
    lastBatch_ = now;
    load_->Rows(batch_.TakeRows());
    batch_.SetRoot(root_);  // the next batch keeps its addresses as compactly
  }

  std::string root_;
  MemoryToolList batch_;
  ListingSink sink_;
  std::shared_ptr<IListingLoad> load_;
  std::chrono::steady_clock::time_point lastBatch_ = std::chrono::steady_clock::now();
};

}  // namespace

LoadId StartListing(const std::string& address, const MarkerSet& markers,
                    const BrowsingContext& context, std::shared_ptr<IListingLoad> load) {
  ProcessOwnServer().Check(address);
  return context.fetcher.Start(
      FetchRequest{address, ListingCharset().convertPage, context.root},
      std::make_shared<BatchingLoad>(markers, context.root, std::move(load)));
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

namespace {

// A search of every kind on the fetcher: up to `parallel` kinds' pages at a time, in kind order,
// each next one started from the end of one before. Told only on the fetcher's thread, but
// cancelled from any.
class CatalogueSearch : public ISearchRun, public std::enable_shared_from_this<CatalogueSearch> {
 public:
  CatalogueSearch(std::string needle, SearchCompares compares, const BrowsingContext& context,
                  std::shared_ptr<ISearchResults> results, int parallel)
      : needle_(std::move(needle)),
        compares_(compares),
        root_(context.root),
        fetcher_(context.fetcher),
        results_(std::move(results)),
        parallel_(std::max(1, parallel)),
        charset_(LocaleCharset()),
        begun_(std::chrono::steady_clock::now()) {}

  void Begin() {
    const std::lock_guard lock(mutex_);
    StartKinds();
  }

  void Cancel() override {
    const std::lock_guard lock(mutex_);
    Stop(std::make_exception_ptr(FetchCancelled()));
  }

  // One kind's page, told by the fetcher.
  class KindLoad : public IPageLoad {
   public:
    KindLoad(std::shared_ptr<CatalogueSearch> search, int kind)
        : search_(std::move(search)),
          kind_(kind),
          list_(*search_, kind),
          sink_(kCategoryMarkers, search_->root_, list_) {}
    void Begin(const ResponseHead& head) override { sink_.Begin(head); }
    void Append(std::string_view text) override { sink_.Append(text); }
    void End() override { sink_.End(); }
    void Progress(const FetchProgress& progress) override {
      search_->KindProgress(kind_, progress);
    }
    void Ended(std::exception_ptr error, const PageEncoding& encoding) override {
      search_->KindEnded(kind_, std::move(error), encoding);
    }

   private:
    std::shared_ptr<CatalogueSearch> search_;
    int kind_;
    MatchingList list_;
    ListingSink sink_;
  };

 private:
  friend class MatchingList;

  bool Over() const { return over_.load(); }

  void StartKinds() {
    while (!Over() && started_ < kCategoryCount && started_ - ended_ < parallel_) {
      const int kind = started_++;
      ++running_;
      kinds_[kind].id = fetcher_.Start(FetchRequest{KindAddress(kind, root_), false, root_},
                                       std::make_shared<KindLoad>(shared_from_this(), kind));
    }
  }

  void Stop(std::exception_ptr why) {
    if (Over()) return;
    over_ = true;
    why_ = std::move(why);
    for (int kind = 0; kind < started_; ++kind) {
      if (!kinds_[kind].ended) fetcher_.Cancel(kinds_[kind].id);
    }
    if (running_ == 0) Tell();
  }

  void Tell() {
    if (told_) return;
    told_ = true;
    try {
      results_->Ended(why_);
    } catch (...) {
    }
  }

  void KindProgress(int kind, const FetchProgress& progress) {
    const std::lock_guard lock(mutex_);
    kinds_[kind].received = progress.received;
    const auto now = std::chrono::steady_clock::now();
    if (Over() || now - lastProgress_ < kProgressEvery) return;
    lastProgress_ = now;
    FetchProgress all;
    all.elapsed = now - begun_;
    for (int k = 0; k < started_; ++k) {
      all.received += kinds_[k].received;
      if (!kinds_[k].ended && all.url.empty()) all.url = KindAddress(k, root_);
    }
    results_->Progress(all);  // may throw: the kind, and so the search, ends with it
  }

  void KindEnded(int kind, std::exception_ptr error, const PageEncoding& encoding) {
    const std::lock_guard lock(mutex_);
    kinds_[kind].ended = true;
    ++ended_;
    --running_;
    if (!Over()) {
      try {
        if (error) std::rethrow_exception(error);
        results_->Finished(kind, encoding);
      } catch (const CInternetException& e) {
        results_->Failed(kind, e);  // the others still are searched
      } catch (...) {
        Stop(std::current_exception());  // cancelled, or refused by the results
      }
    }
    if (Over()) {
      if (running_ == 0) Tell();
      return;
    }
    if (ended_ == kCategoryCount) {
      over_ = true;
      Tell();
      return;
    }
    StartKinds();
  }

  struct Kind {
    LoadId id = 0;
    bool ended = false;
    std::uint64_t received = 0;
  };

  std::string needle_;
  SearchCompares compares_;
  std::string root_;
  IPageFetcher& fetcher_;
  std::shared_ptr<ISearchResults> results_;
  int parallel_;
  std::string charset_;
  std::chrono::steady_clock::time_point begun_;
  std::chrono::steady_clock::time_point lastProgress_{};
  // A fake fetcher tells a load before Start returns, on the same thread.
  std::recursive_mutex mutex_;
  std::atomic<bool> over_{false};
  bool told_ = false;
  std::exception_ptr why_;
  int started_ = 0;
  int ended_ = 0;
  int running_ = 0;
  std::array<Kind, kCategoryCount> kinds_{};
};

bool MatchingList::Holds(std::string_view text, DisplayColumn column) {
  if (search_.compares_ == SearchCompares::kShownText)
    text = SearchableText(text, "UTF-8", column, shown_);
  return ContainsIgnoringAsciiCase(text, search_.needle_);
}

// A search's rows, for the search that asks for them: none once it is over.
void MatchingList::Pass(std::string_view name, std::string_view address) {
  if (search_.Over()) return;
  const std::string listed = ListedAddress(address, search_.root_, search_.charset_);
  if (search_.results_->TakesUtf8Names()) {
    search_.results_->Row(kind_, name, listed);
  } else {
    search_.results_->Row(kind_, ConvertUtf8(name, search_.charset_), listed);
  }
}

// The results of a search whose caller waits.
class WaitedSearch : public ISearchResults {
 public:
  WaitedSearch(ISearchResults& results, IFetchObserver* observer)
      : results_(results), observer_(observer) {}
  void Row(int kind, std::string_view name, std::string_view address) override {
    results_.Row(kind, name, address);
  }
  bool TakesUtf8Names() const override { return results_.TakesUtf8Names(); }
  void Finished(int kind, const PageEncoding& encoding) override {
    results_.Finished(kind, encoding);
  }
  void Failed(int kind, const CInternetException& error) override { results_.Failed(kind, error); }
  void Progress(const FetchProgress& progress) override {
    if (observer_ != nullptr && !observer_->KeepGoing(progress)) throw FetchCancelled();
  }
  void Ended(std::exception_ptr error) override {
    const std::lock_guard lock(mutex_);
    error_ = std::move(error);
    ended_ = true;
    endedSignal_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    endedSignal_.wait(lock, [this] { return ended_; });
    if (error_) std::rethrow_exception(error_);
  }

 private:
  ISearchResults& results_;
  IFetchObserver* observer_;
  std::mutex mutex_;
  std::condition_variable endedSignal_;
  bool ended_ = false;
  std::exception_ptr error_;
};

}  // namespace

std::shared_ptr<ISearchRun> StartSearch(std::string_view text, const BrowsingContext& context,
                                        std::shared_ptr<ISearchResults> results,
                                        SearchCompares compares, int parallel) {
  ProcessOwnServer().Check(context.root);
  const std::string needle = AsciiLower(ToUtf8(text, LocaleCharset(), InvalidBytes::kKeep));
  auto search =
      std::make_shared<CatalogueSearch>(needle, compares, context, std::move(results), parallel);
  search->Begin();
  return search;
}

void SearchCatalogue(std::string_view text, const BrowsingContext& context, ISearchResults& results,
                     SearchCompares compares, int parallel) {
  const auto waited = std::make_shared<WaitedSearch>(results, context.observer);
  StartSearch(text, context, waited, compares, parallel);
  waited->Wait();
}

void TaskQueue::Post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_one();
}

bool TaskQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, end, [this] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  return true;
}

}  // namespace toolcatalog
