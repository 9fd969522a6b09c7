// The things a user does: ask for a kind's list, act on a listed row, search every kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog.h"
#include "page_fetcher.h"
#include "tool_list.h"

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
  const CPageFetcher& fetcher;
  IToolList& list;
  IAddressOpener& opener;
  IFetchObserver* observer = nullptr;  // told of a fetch's progress between its slices
};

// The address of the category page of `type`; the root page's for one outside 0..15.
std::string KindAddress(std::int32_t type, std::string_view root);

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

// Receives what a search of every kind finds, while the kinds' pages arrive: the rows of up to
// `parallel` kinds come interleaved, and each kind then ends with Finished (with how its page read
// as UTF-8) or Failed. A failed kind's rows told before its failure are not its list.
class ISearchResults {
 public:
  virtual ~ISearchResults() = default;
  virtual void Row(int kind, std::string_view name, std::string_view address) = 0;
  virtual void Finished(int kind, const PageEncoding& encoding) = 0;
  virtual void Failed(int kind, const CInternetException& error) = 0;
};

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

}  // namespace toolcatalog
