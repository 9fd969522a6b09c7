// The things a user does: ask for a kind's list, act on a listed row, search every kind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/tool_list.h"
#include "fetch/page_fetcher.h"

namespace toolcatalog {

// Hands an address to the desktop: the browser, or the program registered for the file.
class IAddressOpener {
 public:
  virtual ~IAddressOpener() = default;
  // `address` is plain ASCII (see WireAddress).
  virtual void Open(const std::string& address) = 0;
  // `address` (plain ASCII, as Open would have had it) was not handed over: the server on its
  // port is no longer this user's own (`why`, a CInternetException's reason).
  virtual void Refused(const std::string& address, const std::string& why) {
    (void)address;
    (void)why;
  }
};

// What the commands work with; the window, the command line and the tests each supply their own.
struct BrowsingContext {
  std::string root;  // the site root, SITE_ROOT_URL in the program
  IPageFetcher& fetcher;
  IToolList& list;
  IAddressOpener& opener;
  // The commands that wait for their page (below): told of its progress while they wait.
  IFetchObserver* observer = nullptr;
};

// The thread a list belongs to, as news from the fetcher's thread reaches it: a window's own event
// loop (an event posted to it), a command line's or a test's queue.
class IOwnerThread {
 public:
  virtual ~IOwnerThread() = default;
  // Runs `task` on the owner's thread, later (never inside this call), in the order posted; safe
  // from any thread. A task posted once the owner has gone is dropped.
  virtual void Post(std::function<void()> task) = 0;
};

// An owner thread of the simplest kind: tasks wait until the owner runs them.
class TaskQueue : public IOwnerThread {
 public:
  void Post(std::function<void()> task) override;
  // Runs the tasks posted, waiting for more, until `done()` holds (true) or `timeout` has passed
  // (false).
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

// The address of the category page of `type`; the root page's for one outside 0..15.
std::string KindAddress(std::int32_t type, std::string_view root);

// The commands that wait for their page (the command line's): the list is told on the fetcher's
// thread while the caller waits.

// Lists the links of the category page of `type` (the drop-down's selected index; one outside
// 0..15 asks for the root page itself). A failed fetch throws and leaves the rows as they were.
// Returns how the page read as UTF-8 (see ListPage).
PageEncoding RequestList(std::int32_t type, const BrowsingContext& context);

// What activating a row does with its address.
enum class RowAction {
  kNothing,        // no address, or one that is not the site's
  kListPage,       // a page of the site: its links replace the list
  kOpenInBrowser,  // a "script.htm" page: for the browser
  kOpen,           // anything else, a download: for the desktop
};
RowAction DecideRowAction(std::string_view address, std::string_view root);

// What activating a row did, and with which address.
struct Activation {
  RowAction action = RowAction::kNothing;
  std::string address;
  PageEncoding encoding;  // kListPage: how the page listed read as UTF-8
};
// Acts on the address of the row of the list's selection mark, as DecideRowAction says.
Activation ActivateRow(const BrowsingContext& context);

// Hands `address` to the desktop whatever it is, when it is the site's and holds no NUL byte.
// Returns whether it was handed over.
bool OpenOnDesktop(const std::string& address, const BrowsingContext& context);

// Fetches `address` and lists the links its page holds by `markers` in place of the list's rows.
// A final HTTP status of 400 or more fails like a failed connection. A list on screen keeps its
// rows when the fetch fails; one that takes rows while they arrive keeps those that came.
// Returns how the page read as UTF-8: a doubt in it is for the caller to tell the user, the rows
// being listed all the same.
PageEncoding ListPage(const std::string& address, const MarkerSet& markers,
                      const BrowsingContext& context);

// Receives what a search of every kind finds, while the kinds' pages arrive, on the fetcher's
// thread: the rows of up to `parallel` kinds come interleaved, and each kind then ends with
// Finished (with how its page read as UTF-8) or Failed. A failed kind's rows told before its
// failure are not its list.
class ISearchResults {
 public:
  virtual ~ISearchResults() = default;
  // `name` is the locale's text, or the page's UTF-8 where TakesUtf8Names says so; `address` is
  // as ListedAddress keeps it.
  virtual void Row(int kind, std::string_view name, std::string_view address) = 0;
  // Whether the names are taken as the page's UTF-8 text, converted by the taker itself.
  virtual bool TakesUtf8Names() const { return false; }
  virtual void Finished(int kind, const PageEncoding& encoding) = 0;
  virtual void Failed(int kind, const CInternetException& error) = 0;
  // The search as one load: its time, the bytes of every kind's page so far, the address of the
  // first kind still coming; at most every kProgressEvery. May throw to end the search with that
  // error.
  virtual void Progress(const FetchProgress& progress) { (void)progress; }
  // Told once, and last: null when every kind has ended; else why the search stopped before
  // (FetchCancelled, or what Progress threw). Kinds still running then are told nothing more.
  virtual void Ended(std::exception_ptr error) { (void)error; }
};

// A search under way.
class ISearchRun {
 public:
  virtual ~ISearchRun() = default;
  // Stops the search: the kinds running are cancelled, and the results are told Ended with
  // FetchCancelled once they have stopped.
  virtual void Cancel() = 0;
};

// Receives a listing's rows in batches while its page arrives (StartListing), on the fetcher's
// thread: at most every kBatchEvery from the load's start, and the rest at the end; never a row
// at a time.
class IListingLoad {
 public:
  virtual ~IListingLoad() = default;
  virtual void Rows(RowStore rows) = 0;
  // About every kProgressEvery.
  virtual void Progress(const FetchProgress& progress) { (void)progress; }
  // Told once, and last, after every row: as IPageLoad::Ended.
  virtual void Ended(std::exception_ptr error, const PageEncoding& encoding) = 0;
};
inline constexpr std::chrono::milliseconds kBatchEvery{80};

// Starts listing the links `address`'s page holds by `markers`, as ListPage does, without
// waiting: the rows go to `load`. The context's list and observer are not used.
LoadId StartListing(const std::string& address, const MarkerSet& markers,
                    const BrowsingContext& context, std::shared_ptr<IListingLoad> load);

// What a search compares its text with: the rows as written in the page, which the command line
// prints, or as the window draws them (tags removed, references decoded), so that a name in bold
// is found by its letters and markup nobody sees finds nothing.
enum class SearchCompares { kWrittenText, kShownText };

// Fetches the sixteen kind pages, at most `parallel` at a time and in kind order, and reports the
// rows whose name or address contains `text` (ASCII letters without regard to case), compared as
// `compares` says. A kind that
// fails is reported and the others still are. Nothing is held here: rows go on as they are
// found. The observer ending the search (or throwing) ends it at once, with the kinds then
// running told nothing more. The context's list is not touched.
void SearchCatalogue(std::string_view text, const BrowsingContext& context, ISearchResults& results,
                     SearchCompares compares = SearchCompares::kWrittenText, int parallel = 4);

// The same search without waiting: it runs on the fetcher, and `results` is told all of it on the
// fetcher's thread (Ended last). The context's list and observer are not used.
std::shared_ptr<ISearchRun> StartSearch(std::string_view text, const BrowsingContext& context,
                                        std::shared_ptr<ISearchResults> results,
                                        SearchCompares compares = SearchCompares::kWrittenText,
                                        int parallel = 4);

}  // namespace toolcatalog
