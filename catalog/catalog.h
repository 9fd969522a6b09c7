// The catalogue of tool kinds, the site root, and the scanner that turns a page into tool rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/tool_list.h"
#include "config/site_root.h"

namespace toolcatalog {

// One kind of tool: its position in the drop-down list, its label (UTF-8) and its page on the site.
struct CategoryEntry {
  int index;
  std::string_view label;
  std::string_view page;
};

inline constexpr int kCategoryCount = 16;

// Labels and pages are tied by position; the window's drop-down list is filled from this table,
// in this order.
inline constexpr std::array<CategoryEntry, kCategoryCount> kCategories{{
    {0, "调试器", "debuggers.htm"},
    {1, "反汇编", "disassemblers.htm"},
    {2, "反编译", "decompilers.htm"},
    {3, "编译器", "compilers.htm"},
    {4, "PE工具", "petools.htm"},
    {5, "编辑器", "editors.htm"},
    {6, "加密工具", "packers.htm"},
    {7, "脱壳工具", "unpacker.htm"},
    {8, "补丁工具", "patchers.htm"},
    {9, "监视软件", "spy.htm"},
    {10, "代码计算", "code.htm"},
    {11, "密码学", "cryptography.htm"},
    {12, ".NET平台", "dotnet.htm"},
    {13, "漏洞分析", "0day.htm"},
    {14, "Web安全", "websec.htm"},
    {15, "其他工具", "other.htm"},
}};

// Replaces `page` with the page name of kind `index`; any index outside 0..15 (so also -1, which
// arrives here as 4294967295) leaves `page` as the caller gave it.
void PageForCategory(std::uint32_t index, std::string& page);

// The three texts that delimit a link for the scanner.
struct MarkerSet {
  std::string_view start;
  std::string_view targetEnd;
  std::string_view nameEnd;
};

// Nothing before the first table tag of a page is listed.
inline constexpr std::string_view kTableAnchor = "<table>";
// Links of a category page.
inline constexpr MarkerSet kCategoryMarkers{"<a href=\"", "\">", "</a>"};
// Links of a detail page: only anchors written directly after a '>'.
inline constexpr MarkerSet kDetailMarkers{"><a href=\"", "\">", "</a>"};

// Replaces the content of `list` with one row per link found after the page's first table tag:
// column 0 the link text, column 1 `root` followed by the link target, both verbatim. Links whose
// target contains "http://" are skipped.
void ScanLinks(std::string_view page, std::string_view startMarker,
               std::string_view targetEndMarker, std::string_view nameEndMarker,
               std::string_view root, IToolList& list);

inline void ScanLinks(std::string_view page, const MarkerSet& markers, std::string_view root,
                      IToolList& list) {
  ScanLinks(page, markers.start, markers.targetEnd, markers.nameEnd, root, list);
}

}  // namespace toolcatalog
