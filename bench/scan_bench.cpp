// The link scanner on a 64 MiB page with about 500k links, against the floor of one memchr pass.
#include <benchmark/benchmark.h>

#include <cstring>

#include "catalog.h"
#include "generated_page.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kPageBytes = std::size_t{64} << 20;
constexpr std::size_t kLinks = 500'000;
constexpr std::string_view kRoot = "http://127.0.0.1:8936/";

const std::string& Page() {
  static const std::string page = testing::GeneratePage(kPageBytes, kLinks);
  return page;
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
  CountingList list;
  for (auto _ : state) ScanLinks(page, kCategoryMarkers, kRoot, list);
  state.counters["rows"] = list.GetItemCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanRowsDiscarded)->Unit(benchmark::kMillisecond);

void BM_ScanIntoMemoryList(benchmark::State& state) {
  const std::string& page = Page();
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
BENCHMARK(BM_ScanIntoMemoryList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace toolcatalog

BENCHMARK_MAIN();
