// Browsing as people do in a web browser: the lists shown in this run, back and forward.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browsing.h"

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

// The list request, row activation, back and forward over one context, with the history of the
// lists shown. Going back or forward fetches the page again (nothing is cached); a fetch that
// fails leaves the rows and the history as they were. Nothing outlives the run.
class Browser {
 public:
  explicit Browser(const BrowsingContext& context) : context_(context) {}

  // 确定: lists kind `type` as a new entry after the current one; what was forward is dropped.
  void RequestList(int type);
  // A double click: what the row of the selection mark does. A page listed in place is a new
  // entry.
  RowAction ActivateRow();
  // 搜索: lists the rows of every kind whose name or address holds `text` (the locale's charset;
  // ASCII letters in any case) as a new entry, kind by kind in kind order, each row with its
  // kind. A kind whose page fails is left out and named by FailedKinds(); when every kind fails,
  // the first kind's error is thrown and nothing changes. Empty text does nothing.
  void Search(const std::string& text);
  // The kinds left out of the list on screen, a search, because their pages failed; empty when
  // every kind was read, and for any other list.
  const std::vector<FailedKind>& FailedKinds() const { return failed_; }
  // The pages of the list on screen with a doubt about their encoding (EncodingDoubt): for a
  // search, each such kind's, in kind order; else the list's page, when it has one. Empty when
  // every page read as UTF-8.
  const std::vector<MisreadPage>& MisreadPages() const { return misread_; }

  // The list before, or after, the current one; false when there is none. A search is run
  // again.
  bool Back();
  bool Forward();
  bool CanGoBack() const { return current_ > 0; }
  bool CanGoForward() const { return current_ + 1 < places_.size(); }
  // The list on screen fetched again, where the user was in it kept; false before the first.
  bool Reload();

  // The list on screen; null before the first.
  const ListPlace* Current() const;
  const std::vector<ListPlace>& Places() const { return places_; }
  // The window's title for the list on screen (UTF-8): "工具目录 — 加密工具 (12)" for a kind,
  // "工具目录 — 搜索“TEXT” (3)" for a search, the page's file name for another page, "工具目录"
  // before the first list.
  std::string Title() const;
  // "工具目录 — WHAT (ROWS)": a title for a list of `rows` rows named `what` (UTF-8).
  static std::string TitleOf(std::string_view what, int rows);

  // Whose kind an address is: 0..15 for a kind's page, -1 for the site's root page, and
  // `otherwise` for any other page.
  static int KindOf(const std::string& address, const std::string& root, int otherwise);

 private:
  bool Move(std::size_t to);
  void Add(ListPlace place, const ListViewState& left);
  // Searches every kind and lists what was found, or throws and changes nothing.
  void ListSearch(const std::string& text);
  // A list that is no search is on screen now, read from a page that read as `encoding`.
  void EndSearch(const PageEncoding& encoding);

  BrowsingContext context_;
  std::vector<ListPlace> places_;
  std::size_t current_ = 0;          // meaningful once places_ has an entry
  std::vector<std::uint8_t> kinds_;  // while a search is on screen: each row's kind
  std::vector<FailedKind> failed_;
  std::vector<MisreadPage> misread_;
};

}  // namespace toolcatalog
