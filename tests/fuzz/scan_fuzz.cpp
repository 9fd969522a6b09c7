// Fuzz target: the link scanner with both marker sets, checked against a plain reading of its
// rules written with string_view::find, and fed in pieces split where the input says, against
// the whole text; on every vector path the processor has, each against the plain path.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/vector_paths.h"
#include "catalog/catalog.h"
#include "catalog/link_scanner.h"

namespace {

using namespace toolcatalog;

constexpr std::string_view kRoot = "http://catalog.test/";

// The scanning rules, step by step, without any of the scanner's shortcuts.
std::vector<ToolRow> Reference(std::string_view page, const MarkerSet& m) {
  std::vector<ToolRow> rows;
  const auto npos = std::string_view::npos;
  const std::size_t table = page.find(kTableAnchor);
  if (table == npos) return rows;
  std::size_t p = page.find(m.start, table);
  while (p != npos) {
    const std::size_t s = p + m.start.size();
    const std::size_t e = page.find(m.targetEnd, s);
    if (e == npos) break;
    const std::string_view target = page.substr(s, e - s);
    const std::size_t n = e + m.targetEnd.size();
    const std::size_t t = page.find(m.nameEnd, n);
    const std::string_view name = t == npos ? std::string_view{} : page.substr(n, t - n);
    if (target.find("http://") == npos) {
      rows.push_back({std::string(name), std::string(kRoot) + std::string(target)});
    }
    if (t == npos) break;
    p = page.find(m.start, t);
  }
  return rows;
}

// The rows of the input, whole and in pieces, checked; on the vector path in use.
std::vector<ToolRow> Rows(const std::uint8_t* data, std::size_t size) {
  const MarkerSet& markers = data[0] & 1 ? kDetailMarkers : kCategoryMarkers;
  const std::string_view page(reinterpret_cast<const char*>(data) + 4, size - 4);
  MemoryToolList list;
  list.InsertItem(0, "stale row");
  ScanLinks(page, markers, kRoot, list);
  const std::vector<ToolRow> whole = list.Rows();
  if (whole != Reference(page, markers)) std::abort();

  // Up to three cuts, placed by the next bytes; a run of tiny pieces when the first byte says so.
  std::vector<std::size_t> cuts;
  for (int i = 1; i < 4; ++i) cuts.push_back(page.empty() ? 0 : data[i] * page.size() / 255);
  std::sort(cuts.begin(), cuts.end());
  MemoryToolList pieces;
  LinkScanner scanner(markers, kRoot, pieces);
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    if (data[0] & 2) {
      for (; from < cut; ++from) scanner.Feed(page.substr(from, 1));
    }
    scanner.Feed(page.substr(from, cut - from));
    from = cut;
  }
  scanner.Feed(page.substr(from));
  scanner.Finish();
  if (pieces.Rows() != whole) std::abort();
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  SetVectorPath(VectorPath::kPlain);
  const std::vector<ToolRow> plain = Rows(data, size);
  for (const VectorPath path : SupportedVectorPaths()) {
    SetVectorPath(path);
    if (Rows(data, size) != plain) std::abort();
  }
  return 0;
}
