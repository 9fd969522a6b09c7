// The two things a user does: ask for a kind's list, and act on a listed row.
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
  virtual void Open(const std::string& address) = 0;
};

// What the commands work with; the window, the command line and the tests each supply their own.
struct BrowsingContext {
  std::string root;  // the site root, SITE_ROOT_URL in the program
  const CPageFetcher& fetcher;
  IToolList& list;
  IAddressOpener& opener;
};

// Lists the links of the category page of `type` (the drop-down's selected index; one outside
// 0..15 asks for the root page itself). A failed fetch throws and leaves the rows as they were.
void RequestList(std::int32_t type, const BrowsingContext& context);

// Acts on the address of the row of the list's selection mark: a "script.htm" page goes to the
// browser, another ".htm" page is fetched and its links replace the list, anything else is opened
// (a download). Only addresses under the site root are opened; no marked row opens nothing.
void ActivateRow(const BrowsingContext& context);

// Fetches `address` and lists its links with the detail markers.
void ListDetailPage(const std::string& address, std::string_view root, const CPageFetcher& fetcher,
                    IToolList& list);

}  // namespace toolcatalog
