// The link scanner on a 64 MiB page with about 500k links, whole and in the pieces it arrives in,
// the UTF-8 check of the page and the escaping of its rows for output, each on every vector path,
// against the floor of one memchr pass; and one step of the window's find over 500k rows.
#include <benchmark/benchmark.h>

#include <cstring>

#include "base/text_convert.h"
#include "base/vector_paths.h"
#include "catalog/catalog.h"
#include "catalog/link_scanner.h"
#include "catalog/row_find.h"
#include "cli/row_writer.h"
#include "tests/support/generated_page.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kPageBytes = std::size_t{64} << 20;
constexpr std::size_t kLinks = 500'000;
constexpr std::string_view kRoot = "http://127.0.0.1:8936/";

const std::string& Page() {
  static const std::string page = testing::GeneratePage(kPageBytes, kLinks);
  return page;
}

// Puts in use the vector path the benchmark's argument names (0 plain, 1 SSE2, 2 AVX2); false,
// with the benchmark skipped, when the processor lacks it.
bool UsePath(benchmark::State& state) {
  const auto path = static_cast<VectorPath>(state.range(0));
  if (!SetVectorPath(path)) {
    state.SkipWithError("the processor lacks this path");
    return false;
  }
  state.SetLabel(VectorPathName(path));
  return true;
}

// Counts rows without keeping them: what the scan costs by itself.
class CountingList : public IToolList {
 public:
  void DeleteAllItems() override { count_ = 0; }
  int GetItemCount() const override { return count_; }
  int InsertItem(int, std::string_view name) override {
    benchmark::DoNotOptimize(name.data());
    return count_++;
  }
  void SetItemAddress(int, std::string_view address) override {
    benchmark::DoNotOptimize(address.data());
  }
  int GetSelectionMark() const override { return -1; }
  std::string GetItemAddress(int) const override { return {}; }

 private:
  int count_ = 0;
};

void BM_MemchrFloor(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    std::size_t count = 0;
    const char* p = page.data();
    const char* const end = p + page.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', end - p))) != nullptr) {
      ++count;
      ++p;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMillisecond);

void BM_ScanRowsDiscarded(benchmark::State& state) {
  const std::string& page = Page();
  if (!UsePath(state)) return;
  CountingList list;
  for (auto _ : state) ScanLinks(page, kCategoryMarkers, kRoot, list);
  state.counters["rows"] = list.GetItemCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanRowsDiscarded)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ScanIntoMemoryList(benchmark::State& state) {
  const std::string& page = Page();
  if (!UsePath(state)) return;
  for (auto _ : state) {
    MemoryToolList list;
    ScanLinks(page, kCategoryMarkers, kRoot, list);
    state.counters["rows"] = list.GetItemCount();
    state.PauseTiming();  // freeing half a million rows is not the scan's cost
    { MemoryToolList gone = std::move(list); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanIntoMemoryList)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same page in the 512 KiB pieces a fetch hands on: what resuming costs.
void BM_ScanInPieces(benchmark::State& state) {
  const std::string& page = Page();
  if (!UsePath(state)) return;
  CountingList list;
  constexpr std::size_t kPiece = 512 * 1024;
  for (auto _ : state) {
    LinkScanner scanner(kCategoryMarkers, kRoot, list);
    for (std::size_t at = 0; at < page.size(); at += kPiece) {
      scanner.Feed(std::string_view(page).substr(at, kPiece));
    }
    scanner.Finish();
  }
  state.counters["rows"] = list.GetItemCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanInPieces)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The UTF-8 check of the whole page, which is well formed (a view of it comes out).
void BM_Utf8Check(benchmark::State& state) {
  const std::string& page = Page();
  if (!UsePath(state)) return;
  std::string scratch;
  for (auto _ : state) {
    Utf8Converter converter("UTF-8");
    const std::string_view text = converter.ConvertedView(page, scratch);
    if (text.size() != page.size()) state.SkipWithError("the page was changed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Utf8Check)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Every row's name and address escaped for the command line's output, a megabyte at a time.
void BM_EscapeRows(benchmark::State& state) {
  static const MemoryToolList rows = [] {
    MemoryToolList list;
    ScanLinks(Page(), kCategoryMarkers, kRoot, list);
    return list;
  }();
  if (!UsePath(state)) return;
  const FieldEscaper escaper("UTF-8");
  std::string out;
  out.reserve(2 << 20);
  std::size_t bytes = 0;
  std::string address;
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.Store().Size(); ++i) {
      escaper.Append(rows.Store().Name(i), out);
      escaper.Append(rows.Store().Address(i, address), out);
      if (out.size() >= (1 << 20)) {
        bytes += out.size();
        out.clear();
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["rows"] = static_cast<double>(rows.Store().Size());
}
BENCHMARK(BM_EscapeRows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One find step over 500k rows: the next match far away (half the list), and none at all (the
// whole list), in UTF-8 and GBK.
void BM_FindStep(benchmark::State& state) {
  static const MemoryToolList rows = [] {
    MemoryToolList list;
    ScanLinks(Page(), kCategoryMarkers, kRoot, list);
    return list;
  }();
  const bool found = state.range(0) == 1;
  const std::string charset = state.range(1) == 1 ? "GBK" : "UTF-8";
  const std::string needle = found ? "TOOL-0250000" : "no such tool";
  int row = -1;
  for (auto _ : state) {
    row = FindRow(rows.Store(), needle, 0, true, charset);
    benchmark::DoNotOptimize(row);
  }
  if ((row >= 0) != found) state.SkipWithError("wrong result");
  state.counters["rows"] = static_cast<double>(rows.Store().Size());
}
BENCHMARK(BM_FindStep)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace toolcatalog

BENCHMARK_MAIN();
