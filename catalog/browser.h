// Browsing as people do in a web browser: the lists shown in this run, back and forward.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/browsing.h"

namespace toolcatalog {

// One list shown: enough to fetch it again, and where the user was in it.
struct ListPlace {
  std::string address;  // empty for a search
  bool detail = false;  // read with the detail markers, else with the kind markers
  int kind = -1;        // the kind the drop-down shows with it; -1 for none (the root page)
  // Not empty: the list is what a search of every kind found for this text (the locale's
  // charset). It has no kind of its own: a window's drop-down keeps what it shows.
  std::string search;
  ListViewState view;
  bool operator==(const ListPlace&) const = default;
};

// A kind left out of a search because its page could not be read.
struct FailedKind {
  int kind;
  CInternetException error;
};

// A search whose every kind failed: the first kind's failure, as a single list's would be, and
// every kind's, for whoever words it.
class SearchFailed : public CInternetException {
 public:
  explicit SearchFailed(std::vector<FailedKind> failed)
      : CInternetException(failed.front().error), failed_(std::move(failed)) {}
  const std::vector<FailedKind>& Failures() const { return failed_; }

 private:
  std::vector<FailedKind> failed_;
};

// A page of the list on screen that was read as UTF-8 though it may be in another encoding.
struct MisreadPage {
  int kind;  // in a search, the kind whose page it is (0..15); else -1
  PageEncoding encoding;
};

// How a load ended.
enum class LoadEnd {
  kFinished,   // the list and the history show its place
  kFailed,     // the rows, and the history, are as they were before it
  kCancelled,  // the same, and nothing to report
};

// What a Browser tells its owner, on the owner's thread.
class IBrowserEvents {
 public:
  virtual ~IBrowserEvents() = default;
  // The load under way: its progress, at most every kProgressEvery.
  virtual void Progress(const FetchProgress& progress) { (void)progress; }
  // Rows of the load under way went onto the list, the first of them in place of the rows there
  // were.
  virtual void RowsShown() {}
  // The load under way ended; `error` says why one failed (a CInternetException, mostly).
  virtual void Ended(LoadEnd end, std::exception_ptr error) = 0;
};

// The list request, row activation, back and forward over one context, with the history of the
// lists shown. Each command that loads a page starts the load and returns; the page is fetched on
// the context's fetcher and its rows shown on the list, on the owner's thread, while they arrive;
// then the events hear its end. One load at a time: a command that would load a page while one
// is under way does nothing. Going back or forward fetches the page again (nothing is cached); a
// load that fails or is cancelled leaves the rows and the history as they were (rows shown while
// it arrived are taken away, and the old ones brought back). Nothing outlives the run.
class Browser {
 public:
  Browser(const BrowsingContext& context, std::shared_ptr<IOwnerThread> owner,
          IBrowserEvents& events);
  // Cancels a load under way; nothing more of it reaches the list or the events.
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // 确定: lists kind `type` as a new entry after the current one; what was forward is dropped.
  // False when a load is under way (nothing starts).
  bool RequestList(int type);
  // A double click: what the row of the selection mark does. A page listed in place is a new
  // entry, loaded as any; while a load is under way such a row does nothing (kNothing).
  RowAction ActivateRow();
  // 搜索: lists the rows of every kind whose name or address holds `text` (the locale's charset;
  // ASCII letters in any case) as a new entry, kind by kind in kind order (each kind once it and
  // those before it have ended), each row with its kind. A kind whose page fails is left out and
  // named by FailedKinds(); when every kind fails, the load fails with the first kind's error.
  // Empty text, or a load under way: nothing (false).
  bool Search(const std::string& text);
  // The kinds left out of the list on screen, a search, because their pages failed; empty when
  // every kind was read, and for any other list.
  const std::vector<FailedKind>& FailedKinds() const { return failed_; }
  // The pages of the list on screen with a doubt about their encoding (EncodingDoubt): for a
  // search, each such kind's, in kind order; else the list's page, when it has one. Empty when
  // every page read as UTF-8.
  const std::vector<MisreadPage>& MisreadPages() const { return misread_; }

  // The list before, or after, the current one, loaded again; false when there is none or a load
  // is under way. A search is run again.
  bool Back();
  bool Forward();
  bool CanGoBack() const { return current_ > 0; }
  bool CanGoForward() const { return current_ + 1 < places_.size(); }
  // The list on screen fetched again, where the user was in it kept; false before the first or
  // while a load is under way.
  bool Reload();

  // Whether a load is under way, and ending it: the rows as they were, the events told kCancelled
  // before this returns.
  bool Loading() const { return load_ != nullptr; }
  void Cancel();

  // The list in the history that is current; null before the first.
  const ListPlace* Current() const;
  // The place whose rows the list shows: the load's once its first rows show, else Current().
  const ListPlace* Shown() const;
  const std::vector<ListPlace>& Places() const { return places_; }
  // The window's title for the list shown (UTF-8): "工具目录 — 加密工具 (12)" for a kind,
  // "工具目录 — 搜索“TEXT” (3)" for a search, the page's file name for another page, "工具目录"
  // before the first list.
  std::string Title() const;
  // "工具目录 — WHAT (ROWS)": a title for a list of `rows` rows named `what` (UTF-8).
  static std::string TitleOf(std::string_view what, int rows);

  // Whose kind an address is: 0..15 for a kind's page, -1 for the site's root page, and
  // `otherwise` for any other page.
  static int KindOf(const std::string& address, const std::string& root, int otherwise);

 private:
  struct Load;
  class PageNews;
  class SearchNews;

  // Starts loading `place`: a new entry after the current one, or the history's entry `moveTo`.
  bool StartLoad(ListPlace place, std::optional<std::size_t> moveTo);
  // News of the load numbered `serial`, on the owner's thread; dropped for any other load.
  Load* LoadOf(std::uint64_t serial);
  void ShowRows(RowStore rows, int kind);
  void PageEnded(std::uint64_t serial, std::exception_ptr error, const PageEncoding& encoding);
  void KindEnded(std::uint64_t serial, int kind, RowStore rows, std::exception_ptr error,
                 const PageEncoding& encoding);
  void SearchEnded(std::uint64_t serial, std::exception_ptr error);
  // The load has come: its place is the current one.
  void Commit();
  // The load ends without changing anything: the rows there were come back.
  void Abandon(LoadEnd end, std::exception_ptr error);
  void Add(ListPlace place, const ListViewState& left);

  BrowsingContext context_;
  std::shared_ptr<IOwnerThread> owner_;
  IBrowserEvents& events_;
  // What the news of a load reaches: nothing once this Browser is gone.
  std::shared_ptr<Browser*> self_;
  std::vector<ListPlace> places_;
  std::size_t current_ = 0;          // meaningful once places_ has an entry
  std::vector<std::uint8_t> kinds_;  // while a search is on screen: each row's kind
  std::vector<FailedKind> failed_;
  std::vector<MisreadPage> misread_;
  std::unique_ptr<Load> load_;
  std::uint64_t serial_ = 0;  // of the last load started
};

}  // namespace toolcatalog
