// What the rows of a page cost in the row store beyond their own text (names and targets), and
// how long scanning a page into it takes: the 64 MiB page with 490k listed rows, and the densest
// page, 64 MiB of `<a href="">x</a>` (4.2 million rows of one byte of text each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "catalog/catalog.h"
#include "catalog/link_scanner.h"
#include "catalog/tool_list.h"
#include "tests/support/generated_page.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kPageBytes = std::size_t{64} << 20;
constexpr std::string_view kRoot = "http://127.0.0.1:8936/";
constexpr double kMiB = 1024.0 * 1024.0;

const std::string& Page(std::int64_t which) {
  if (which == 0) {
    static const std::string wide = testing::GeneratePage(kPageBytes, 500'000);
    return wide;
  }
  static const std::string densest = testing::GenerateDensestPage(kPageBytes);
  return densest;
}

// The process's resident memory, in bytes.
std::size_t Resident() {
  std::FILE* const statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The rows' own text: each name, and each address as the page wrote its target (without the
// root) or whole where it does not begin with the root.
std::size_t TextBytes(const RowStore& rows) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const std::string address(rows.Address(i));
    bytes += rows.Name(i).size() + address.size() -
             (address.starts_with(kRoot) ? kRoot.size() : std::size_t{0});
  }
  return bytes;
}

// The page is scanned into an in-memory list, which is then given up complete, as the window's
// list receives it. Timed: the scan and the storing. Counted, per row beyond the text: the bytes
// the store holds (its own accounting) and the growth of resident memory while it is kept.
void BM_StoreRows(benchmark::State& state) {
  const std::string& page = Page(state.range(0));
  state.SetLabel(state.range(0) == 0 ? "490k-row page" : "densest page");
  std::size_t rowCount = 0;
  std::size_t text = 0;
  std::size_t held = 0;
  std::size_t resident = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t before = Resident();
    state.ResumeTiming();
    MemoryToolList list;
    ScanLinks(page, kCategoryMarkers, kRoot, list);
    RowStore rows = list.TakeRows();
    state.PauseTiming();
    resident = Resident() - before;
    rowCount = rows.Size();
    text = TextBytes(rows);
    held = rows.HeldBytes();
    { RowStore gone = std::move(rows); }  // freeing the rows is not the scan's cost
    state.ResumeTiming();
  }
  const auto perRow = [&](std::size_t bytes) {
    return rowCount == 0 ? 0.0
                         : (static_cast<double>(bytes) - static_cast<double>(text)) /
                               static_cast<double>(rowCount);
  };
  state.counters["rows"] = static_cast<double>(rowCount);
  state.counters["text_MiB"] = static_cast<double>(text) / kMiB;
  state.counters["store_MiB"] = static_cast<double>(held) / kMiB;
  state.counters["resident_MiB"] = static_cast<double>(resident) / kMiB;
  state.counters["held_B_per_row"] = perRow(held);  // the goal: at most 16
  state.counters["resident_B_per_row"] = perRow(resident);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_StoreRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace toolcatalog

BENCHMARK_MAIN();
