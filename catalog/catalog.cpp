#include "catalog.h"

#include <cstring>

namespace toolcatalog {

namespace {

// How common a byte is in HTML; the scanner looks for a marker's least common byte first.
int Commonness(char c) {
  switch (c) {
    case '=':
      return 1;
    case '"':
      return 2;
    case '/':
      return 3;
    case '<':
    case '>':
      return 4;
    case ' ':
      return 6;
    default:
      return 5;
  }
}

// A marker and the position of its rarest byte. A page holds several tags per link ("<td>",
// "</tr>" ...) but one '=' in "<a href=\"": memchr for that byte makes far fewer calls than memchr
// for '<', and each candidate it finds is checked around it.
struct Marker {
  explicit Marker(std::string_view text) : text(text) {
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (Commonness(text[i]) < Commonness(text[anchor])) anchor = i;
    }
  }
  std::string_view text;
  std::size_t anchor = 0;
};

// The first occurrence of `marker` at or after `from`, or npos: candidates are found by their
// anchor byte in increasing order, so the first full match is the first occurrence.
std::size_t Find(std::string_view page, const Marker& marker, std::size_t from) {
  const std::string_view text = marker.text;
  const std::size_t n = text.size();
  if (n == 0) return from <= page.size() ? from : std::string_view::npos;
  if (from >= page.size() || page.size() - from < n) return std::string_view::npos;
  const char* const data = page.data();
  const std::size_t k = marker.anchor;
  const char* q = data + from + k;
  const char* const last = data + page.size() - n + k;  // the last place the anchor can be
  while (q <= last) {
    q = static_cast<const char*>(std::memchr(q, text[k], static_cast<std::size_t>(last - q) + 1));
    if (q == nullptr) return std::string_view::npos;
    const char* const p = q - k;
    std::size_t i = 0;
    while (i < n && p[i] == text[i]) ++i;
    if (i == n) return static_cast<std::size_t>(p - data);
    ++q;
  }
  return std::string_view::npos;
}

}  // namespace

void PageForCategory(std::uint32_t index, std::string& page) {
  if (index >= kCategories.size()) return;
  page.assign(kCategories[index].page);
}

void ScanLinks(std::string_view page, std::string_view startMarker,
               std::string_view targetEndMarker, std::string_view nameEndMarker,
               std::string_view root, IToolList& list) {
  constexpr std::string_view kAbsolute = "http://";
  constexpr auto npos = std::string_view::npos;

  const Marker start(startMarker), targetEnd(targetEndMarker), nameEnd(nameEndMarker);
  list.DeleteAllItems();
  const std::size_t table = Find(page, Marker(kTableAnchor), 0);
  if (table == npos) return;

  std::string address(root);  // the root stays in place; each row only replaces the target
  std::size_t p = Find(page, start, table);
  while (p != npos) {
    const int idx = list.GetItemCount();
    const std::size_t s = p + startMarker.size();
    const std::size_t e = Find(page, targetEnd, s);
    if (e == npos) return;
    const std::string_view target = page.substr(s, e - s);
    const std::size_t n = e + targetEndMarker.size();
    const std::size_t t = Find(page, nameEnd, n);
    const std::string_view name = t == npos ? std::string_view{} : page.substr(n, t - n);

    if (target.find(kAbsolute) == npos) {
      list.InsertItem(idx, name);
      address.resize(root.size());
      address.append(target);
      list.SetItemAddress(idx, address);
    }
    if (t == npos) return;
    p = Find(page, start, t);
  }
}

}  // namespace toolcatalog
