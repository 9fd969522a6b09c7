#include "catalog.h"

namespace toolcatalog {

void PageForCategory(std::uint32_t index, std::string& page) {
  if (index >= kCategories.size()) return;
  page.assign(kCategories[index].page);
}

void ScanLinks(std::string_view page, std::string_view startMarker,
               std::string_view targetEndMarker, std::string_view nameEndMarker,
               std::string_view root, IToolList& list) {
  constexpr std::string_view kAbsolute = "http://";
  constexpr auto npos = std::string_view::npos;

  list.DeleteAllItems();
  const std::size_t table = page.find(kTableAnchor);
  if (table == npos) return;

  std::string address;  // reused, so a row costs no allocation of its own here
  std::size_t p = page.find(startMarker, table);
  while (p != npos) {
    const int idx = list.GetItemCount();
    const std::size_t s = p + startMarker.size();
    const std::size_t e = page.find(targetEndMarker, s);
    if (e == npos) return;
    const std::string_view target = page.substr(s, e - s);
    const std::size_t n = e + targetEndMarker.size();
    const std::size_t t = page.find(nameEndMarker, n);
    const std::string_view name = t == npos ? std::string_view{} : page.substr(n, t - n);

    if (target.find(kAbsolute) == npos) {
      list.InsertItem(idx, name);
      address.assign(root);
      address.append(target);
      list.SetItemAddress(idx, address);
    }
    if (t == npos) return;
    p = page.find(startMarker, t);
  }
}

}  // namespace toolcatalog
