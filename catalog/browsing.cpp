#include "browsing.h"

namespace toolcatalog {

void RequestList(std::int32_t type, const BrowsingContext& context) {
  std::string page;
  PageForCategory(static_cast<std::uint32_t>(type), page);
  const std::string address = std::string(context.root) + page;
  std::string html;
  context.fetcher.FetchPage(address, true, html);
  ScanLinks(html, kCategoryMarkers, context.root, context.list);
}

void ListDetailPage(const std::string& address, std::string_view root, const CPageFetcher& fetcher,
                    IToolList& list) {
  std::string html;
  fetcher.FetchPage(address, true, html);
  ScanLinks(html, kDetailMarkers, root, list);
}

void ActivateRow(const BrowsingContext& context) {
  const std::string target = context.list.GetItemAddress(context.list.GetSelectionMark());
  // "script.htm" is tested first: such an address contains ".htm" too.
  if (target.find("script.htm") == std::string::npos && target.find(".htm") != std::string::npos) {
    ListDetailPage(target, context.root, context.fetcher, context.list);
    return;
  }
  // Every listed address begins with the root; anything else (no marked row gives an empty
  // address) is not handed to the desktop.
  if (target.empty() || !target.starts_with(context.root)) return;
  context.opener.Open(target);
}

}  // namespace toolcatalog
