/*
 * Keeps the history of lists and runs at most one load at a time, either a page or a search over
 * all kinds. StartLoad installs the load under a new serial and starts it with a news object,
 * which turns each callback into a task on the owner's thread. There the task is applied only if
 * LoadOf still finds that serial. Rows go into the list as they come, but the history changes only
 * in Commit, when the load has come whole; Abandon puts the earlier rows back. The Browser's own
 * state has no lock, so its methods belong on the owner's thread.
 */
#include "catalog/browser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>

#include "base/text_convert.h"
#include "catalog/display_text.h"

namespace toolcatalog {

namespace {

constexpr std::string_view kProgramTitle = "工具目录";  // the desktop entry's name

using Clock = std::chrono::steady_clock;

// The owner hears of a load's progress a few times a second: more is not read.
constexpr std::chrono::milliseconds kProgressToOwner{250};

// Runs `action` with the Browser on the owner's thread, unless the Browser has gone.
void ToBrowser(IOwnerThread& owner, std::weak_ptr<Browser*> browser,
               std::function<void(Browser&)> action) {
  // The lock is tried when the task runs, not when it is posted, so a Browser destroyed in between
  // is skipped. It keeps only the pointer cell alive, not the Browser, which is why destruction
  // must happen on the owner's thread too.
  owner.Post([browser = std::move(browser), action = std::move(action)] {
    if (const auto alive = browser.lock()) action(**alive);
  });
}

}  // namespace

const ListPlace* Browser::Current() const {
  return places_.empty() ? nullptr : &places_[current_];
}

// Gives -1 for the root page and `otherwise` for an address outside the root or a page that is no
// kind's. The rest after the root must equal a kind's page exactly, so a query after the name also
// yields `otherwise`.
int Browser::KindOf(const std::string& address, const std::string& root, int otherwise) {
  if (!address.starts_with(root)) return otherwise;
  const std::string_view page = std::string_view(address).substr(root.size());
  if (page.empty() || page == "index.htm") return -1;
  for (const CategoryEntry& entry : kCategories) {
    if (page == entry.page) return entry.index;
  }
  return otherwise;
}

// `left` is stored in the entry being left, for a later return to it. With five entries and
// current_ at 2, entries 3 and 4 go, and the new one becomes entry 3 and current.
void Browser::Add(ListPlace place, const ListViewState& left) {
  if (!places_.empty()) {
    places_[current_].view = left;
    places_.resize(current_ + 1);  // what was forward of the current list is dropped
  }
  places_.push_back(std::move(place));
  current_ = places_.size() - 1;
}

// The load under way, as the owner's thread sees it.
struct Browser::Load {
  std::uint64_t serial = 0;
  ListPlace place;
  std::optional<std::size_t> moveTo;  // an entry of the history; else a new one
  ListViewState left;                 // where the user was in the list before
  // Stays 0 for a search; Cancel and the destructor take 0 as no page to cancel.
  LoadId page = 0;
  std::shared_ptr<ISearchRun> search;
  bool shown = false;  // the list shows this load's rows, and `before` what it showed
  ShownRows before;
  PageEncoding encoding;  // a page's, once it has come
  // A search's kinds as they end, shown in kind order: the next one to show, and those ended
  // beyond it.
  struct Kind {
    std::shared_ptr<RowStore> rows;
    std::exception_ptr error;
    PageEncoding encoding;
  };
  // A slot is filled when its kind ends and emptied once KindEnded has dealt with it, so only
  // kinds waiting for an earlier one hold rows here.
  std::array<std::optional<Kind>, kCategoryCount> ended;
  int next = 0;
  // One entry for each row shown, in row order; Commit hands it to kinds_, where ActivateRow looks
  // up a row's kind.
  std::vector<std::uint8_t> kinds;
  std::vector<FailedKind> failed;
  std::vector<MisreadPage> misread;
};

// A page's news, from the fetcher's thread to the owner's.
class Browser::PageNews : public IListingLoad {
 public:
  PageNews(std::shared_ptr<IOwnerThread> owner, std::weak_ptr<Browser*> browser,
           std::uint64_t serial)
      : owner_(std::move(owner)), browser_(std::move(browser)), serial_(serial) {}
  void Rows(RowStore rows) override {
    // std::function needs a closure it can copy; the shared pointer lets it do so without copying
    // the rows, which are moved out once on the owner's thread.
    auto batch = std::make_shared<RowStore>(std::move(rows));
    ToBrowser(*owner_, browser_, [serial = serial_, batch](Browser& b) {
      if (b.LoadOf(serial) != nullptr) b.ShowRows(std::move(*batch), -1);
    });
  }
  void Progress(const FetchProgress& progress) override {
    const auto now = Clock::now();
    // A report that comes too early is dropped, not kept for later: after one sent at 0 ms, one at
    // 100 ms is lost and one at 260 ms goes through.
    if (now - lastProgress_ < kProgressToOwner) return;
    lastProgress_ = now;
    ToBrowser(*owner_, browser_, [serial = serial_, progress](Browser& b) {
      if (b.LoadOf(serial) != nullptr) b.events_.Progress(progress);
    });
  }
  void Ended(std::exception_ptr error, const PageEncoding& encoding) override {
    ToBrowser(*owner_, browser_, [serial = serial_, error, encoding](Browser& b) {
      b.PageEnded(serial, error, encoding);
    });
  }

 private:
  std::shared_ptr<IOwnerThread> owner_;
  std::weak_ptr<Browser*> browser_;
  std::uint64_t serial_;
  Clock::time_point lastProgress_{};
};

// A search's news: each kind's rows kept on the fetcher's thread until the kind ends, then sent
// whole.
class Browser::SearchNews : public ISearchResults {
 public:
  SearchNews(std::shared_ptr<IOwnerThread> owner, std::weak_ptr<Browser*> browser,
             std::uint64_t serial)
      : owner_(std::move(owner)), browser_(std::move(browser)), serial_(serial) {}
  void Row(int kind, std::string_view name, std::string_view address) override {
    // A list for each kind keeps the rows apart even when the kinds' rows arrive interleaved.
    MemoryToolList& found = found_.at(static_cast<std::size_t>(kind));
    found.SetItemAddress(found.InsertItem(-1, name), address);
  }
  void Finished(int kind, const PageEncoding& encoding) override {
    Send(kind, std::make_shared<RowStore>(found_.at(static_cast<std::size_t>(kind)).TakeRows()),
         nullptr, encoding);
  }
  void Failed(int kind, const CInternetException& error) override {
    found_.at(static_cast<std::size_t>(kind)).DeleteAllItems();  // not the kind's list
    // The error is copied as a CInternetException, the one type KindEnded catches when it rethrows
    // it.
    Send(kind, std::make_shared<RowStore>(), std::make_exception_ptr(error), {});
  }
  void Progress(const FetchProgress& progress) override {
    const auto now = Clock::now();
    if (now - lastProgress_ < kProgressToOwner) return;
    lastProgress_ = now;
    ToBrowser(*owner_, browser_, [serial = serial_, progress](Browser& b) {
      if (b.LoadOf(serial) != nullptr) b.events_.Progress(progress);
    });
  }
  void Ended(std::exception_ptr error) override {
    ToBrowser(*owner_, browser_,
              [serial = serial_, error](Browser& b) { b.SearchEnded(serial, error); });
  }

 private:
  void Send(int kind, std::shared_ptr<RowStore> rows, std::exception_ptr error,
            const PageEncoding& encoding) {
    ToBrowser(*owner_, browser_, [serial = serial_, kind, rows, error, encoding](Browser& b) {
      b.KindEnded(serial, kind, std::move(*rows), error, encoding);
    });
  }

  std::shared_ptr<IOwnerThread> owner_;
  std::weak_ptr<Browser*> browser_;
  std::uint64_t serial_;
  std::array<MemoryToolList, kCategoryCount> found_;
  Clock::time_point lastProgress_{};
};

// self_ is the sole lasting owner of the pointer cell; news objects get weak references, so
// resetting it cuts them all off.
Browser::Browser(const BrowsingContext& context, std::shared_ptr<IOwnerThread> owner,
                 IBrowserEvents& events)
    : context_(context),
      owner_(std::move(owner)),
      events_(events),
      self_(std::make_shared<Browser*>(this)) {}

// Unlike Cancel, this neither restores the earlier rows nor sends Ended.
Browser::~Browser() {
  self_.reset();  // news still on its way finds nobody
  if (load_ != nullptr) {
    if (load_->search) load_->search->Cancel();
    if (load_->page != 0) context_.fetcher.Cancel(load_->page);
  }
}

// Null means the news is stale: if load 3 was cancelled and load 4 has begun, a late task carrying
// 3 finds nothing and must do nothing.
Browser::Load* Browser::LoadOf(std::uint64_t serial) {
  return load_ != nullptr && load_->serial == serial ? load_.get() : nullptr;
}

// Returns false, changing nothing, while another load is under way; an exception from starting the
// load passes to the caller after load_ is cleared.
bool Browser::StartLoad(ListPlace place, std::optional<std::size_t> moveTo) {
  if (load_ != nullptr) return false;
  auto load = std::make_unique<Load>();
  load->serial = ++serial_;
  // Taken before any row is replaced; by the time Commit stores it, the list may already show the
  // new rows.
  load->left = context_.list.ViewState();
  load->moveTo = moveTo;
  load->place = std::move(place);
  Load& l = *load;
  load_ = std::move(load);
  try {
    if (!l.place.search.empty()) {
      l.search = StartSearch(l.place.search, context_,
                             std::make_shared<SearchNews>(owner_, self_, l.serial),
                             SearchCompares::kShownText);
    } else {
      l.page = StartListing(l.place.address, l.place.detail ? kDetailMarkers : kCategoryMarkers,
                            context_, std::make_shared<PageNews>(owner_, self_, l.serial));
    }
  } catch (...) {
    load_.reset();  // refused before it began: nothing to undo
    throw;
  }
  return true;
}

// Needs a load under way, which callers check through LoadOf. A `kind` of -1 marks a page's rows,
// which carry no kinds.
void Browser::ShowRows(RowStore rows, int kind) {
  Load& l = *load_;
  if (!l.shown) {
    // The rows the user had are kept aside, to come back if the load does not come whole.
    std::vector<std::uint8_t> kinds;
    if (kind >= 0) kinds.assign(rows.Size(), static_cast<std::uint8_t>(kind));
    l.before = context_.list.ExchangeRows({std::move(rows), std::move(kinds), {}});
    l.shown = true;
  } else {
    context_.list.AppendRows(rows, kind);
  }
  events_.RowsShown();
}

void Browser::PageEnded(std::uint64_t serial, std::exception_ptr error,
                        const PageEncoding& encoding) {
  Load* l = LoadOf(serial);
  if (l == nullptr) return;
  if (!error) {
    l->encoding = encoding;
    Commit();
    return;
  }
  // Rethrowing is how the exception's type is told: a cancelled fetch ends without an error,
  // anything else is passed on as the failure.
  try {
    std::rethrow_exception(error);
  } catch (const FetchCancelled&) {
    Abandon(LoadEnd::kCancelled, nullptr);
  } catch (...) {
    Abandon(LoadEnd::kFailed, error);
  }
}

// If kinds end in the order 2, 0, 1, then kind 2 waits, kind 0 is shown at once, and the end of
// kind 1 releases both 1 and 2.
void Browser::KindEnded(std::uint64_t serial, int kind, RowStore rows, std::exception_ptr error,
                        const PageEncoding& encoding) {
  Load* l = LoadOf(serial);
  if (l == nullptr) return;
  l->ended.at(static_cast<std::size_t>(kind)) =
      Load::Kind{std::make_shared<RowStore>(std::move(rows)), error, encoding};
  // The list shows the kinds in kind order: each once those before it have ended.
  while (l->next < kCategoryCount && l->ended[l->next]) {
    Load::Kind& k = *l->ended[l->next];
    if (k.error) {
      try {
        std::rethrow_exception(k.error);
      } catch (const CInternetException& e) {
        l->failed.push_back({l->next, e});
      }
    } else {
      if (k.encoding.doubt != EncodingDoubt::kNone) l->misread.push_back({l->next, k.encoding});
      // A kind without matches does not touch the list, so the earlier rows stay until some kind
      // has a row or the search is committed.
      if (k.rows->Size() > 0) {
        // The size must be read before the next line moves the rows away.
        l->kinds.insert(l->kinds.end(), k.rows->Size(), static_cast<std::uint8_t>(l->next));
        ShowRows(std::move(*k.rows), l->next);
      }
    }
    l->ended[l->next].reset();
    ++l->next;
  }
}

void Browser::SearchEnded(std::uint64_t serial, std::exception_ptr error) {
  Load* l = LoadOf(serial);
  if (l == nullptr) return;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const FetchCancelled&) {
      Abandon(LoadEnd::kCancelled, nullptr);
    } catch (...) {
      Abandon(LoadEnd::kFailed, error);
    }
    return;
  }
  // A search fails only if every kind failed; with even one kind read, matches or not, it is
  // committed and the failed kinds are kept in failed_.
  if (l->failed.size() == kCategoryCount) {
    Abandon(LoadEnd::kFailed, std::make_exception_ptr(SearchFailed(std::move(l->failed))));
    return;
  }
  Commit();
}

void Browser::Commit() {
  // load_ is emptied before the events go out, so a handler of Ended sees no load under way and
  // may start another.
  std::unique_ptr<Load> l = std::move(load_);
  // A page without a row still replaces the list.
  if (!l->shown) context_.list.ExchangeRows({});
  if (l->place.search.empty()) {
    kinds_.clear();
    failed_.clear();
    misread_.clear();
    if (l->encoding.doubt != EncodingDoubt::kNone) misread_.push_back({-1, l->encoding});
  } else {
    kinds_ = std::move(l->kinds);
    failed_ = std::move(l->failed);
    misread_ = std::move(l->misread);
  }
  if (l->moveTo) {
    // Saving comes before restoring because a reload has moveTo equal to current_: the view just
    // saved is the one restored, and the user keeps their place.
    places_[current_].view = l->left;
    current_ = *l->moveTo;
    context_.list.RestoreViewState(places_[current_].view);
  } else {
    Add(std::move(l->place), l->left);
  }
  events_.Ended(LoadEnd::kFinished, nullptr);
}

// The history, kinds_, failed_ and misread_ still describe the earlier list, since only Commit
// changes them; restoring the rows is enough.
void Browser::Abandon(LoadEnd end, std::exception_ptr error) {
  std::unique_ptr<Load> l = std::move(load_);
  if (l->shown) context_.list.ExchangeRows(std::move(l->before));
  events_.Ended(end, std::move(error));
}

// Ends the load at once without waiting for the fetcher, whose later news no longer matches a
// load.
void Browser::Cancel() {
  if (load_ == nullptr) return;
  if (load_->search) load_->search->Cancel();
  if (load_->page != 0) context_.fetcher.Cancel(load_->page);
  Abandon(LoadEnd::kCancelled, nullptr);
}

bool Browser::RequestList(int type) {
  // A type outside the kinds is still requested, with -1 as its kind.
  const bool isKind = type >= 0 && type < kCategoryCount;
  return StartLoad({KindAddress(type, context_.root), false, isKind ? type : -1, {}, {}},
                   std::nullopt);
}

RowAction Browser::ActivateRow() {
  // A tool's page keeps the kind it was reached from: the list's, or in a search the row's.
  int from = Current() ? Current()->kind : -1;
  const int mark = context_.list.GetSelectionMark();
  // kinds_ matches the rows of the last committed load. During a load the list may hold other
  // rows, so the lookup is skipped.
  if (load_ == nullptr && mark >= 0 && static_cast<std::size_t>(mark) < kinds_.size()) {
    from = kinds_[mark];
  }
  const std::string address = context_.list.GetItemAddress(mark);
  const RowAction action = DecideRowAction(address, context_.root);
  switch (action) {
    case RowAction::kListPage: {
      const int kind = KindOf(address, context_.root, from);  // the root page shows no kind
      // While a load is under way StartLoad refuses, and the caller is told nothing happened;
      // opening on the desktop still works then.
      return StartLoad({address, true, kind, {}, {}}, std::nullopt) ? action : RowAction::kNothing;
    }
    case RowAction::kOpenInBrowser:
    case RowAction::kOpen:
      OpenOnDesktop(address, context_);
      break;
    case RowAction::kNothing:
      break;
  }
  return action;
}

bool Browser::Search(const std::string& text) {
  // An empty search text in a ListPlace means a page, so it cannot be started as a search.
  if (text.empty()) return false;
  return StartLoad({{}, false, -1, text, {}}, std::nullopt);
}

bool Browser::Back() {
  // StartLoad gets a copy of the entry and its index; current_ moves only in Commit, so a failed
  // or cancelled step leaves the user where they were.
  return CanGoBack() && StartLoad(places_[current_ - 1], current_ - 1);
}

bool Browser::Forward() {
  return CanGoForward() && StartLoad(places_[current_ + 1], current_ + 1);
}

bool Browser::Reload() {
  return !places_.empty() && StartLoad(places_[current_], current_);
}

const ListPlace* Browser::Shown() const {
  // Once a load's rows are in the list, its place is named although it is not yet in the history.
  if (load_ != nullptr && load_->shown) return &load_->place;
  return Current();
}

std::string Browser::Title() const {
  const ListPlace* place = Shown();
  if (place == nullptr) return std::string(kProgramTitle);
  std::string what;
  if (!place->search.empty()) {
    what = "搜索“" +
           DisplayText(place->search, LocaleCharset(), DisplayColumn::kAddress, {40, 4096}) + "”";
  } else if (!place->detail && place->kind >= 0) {
    what = std::string(kCategories[place->kind].label);
  } else {
    // The page's file name: the last step of its path, without a query; the site's host and
    // port for its root page.
    std::string_view path = place->address;
    // The query goes first, so that a slash inside it is not taken for a path step:
    // "tools/a.htm?x=b/c" gives "a.htm".
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t scheme = path.find("://");
    if (scheme != std::string_view::npos) path.remove_prefix(scheme + 3);
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) name = path.substr(0, path.find('/'));
    what = DisplayText(name, LocaleCharset(), DisplayColumn::kAddress);
  }
  // Counts the rows in the list now, so during a load the number grows with each batch.
  return TitleOf(what, context_.list.GetItemCount());
}

std::string Browser::TitleOf(std::string_view what, int rows) {
  return std::string(kProgramTitle) + " — " + std::string(what) + " (" + std::to_string(rows) + ")";
}

}  // namespace toolcatalog
