// toolcatalog-cli's search of sixteen kind pages whose one matching name is 40 MiB each, from a
// loopback server, with all kinds fast and with a slow first kind (so that the other fifteen
// finish while it waits): peak memory against the pages in flight, and time against curl
// downloading the same sixteen pages, every output drained through a pipe. And the window's
// search (the history's, into the in-memory list) of 490k matching rows against the command
// line's search of the same pages.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "catalog/browser.h"
#include "catalog/catalog.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kName = std::size_t{40} << 20;

using testing::RunDrained;

void BM_SearchOfHugeNames(benchmark::State& state) {
  const bool slowFirst = state.range(0) != 0;
  const std::string page =
      "<table><a href=\"tools/a.htm\">tool " + std::string(kName, 'n') + "</a>\n";
  std::atomic<bool> stopping{false};
  testing::HttpServer http;
  for (const CategoryEntry& entry : kCategories) {
    const bool slow = slowFirst && entry.index == 0;
    http.server().Get("/" + std::string(entry.page), [&, slow](const auto&, auto& res) {
      if (slow) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stopping && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      // Streamed from the one copy: the server's memory is not what is measured.
      res.set_content_provider(
          page.size(), "text/html", [&page](std::size_t offset, std::size_t length, auto& sink) {
            return sink.write(page.data() + offset, std::min<std::size_t>(length, 1 << 20));
          });
    });
  }
  http.Start();
  std::vector<std::string> curl{"curl", "-s"};
  for (const CategoryEntry& entry : kCategories)
    curl.push_back(http.Root() + std::string(entry.page));
  for (auto _ : state) {
    const auto baseline = RunDrained(curl);
    const auto run = RunDrained({TOOLCATALOG_CLI, "--root", http.Root(), "search", "tool"});
    if (run.status != 0 || run.outBytes < kCategoryCount * kName) {
      state.SkipWithError("the search failed");
    }
    const double peakMiB = static_cast<double>(run.maxRssKiB) / 1024;
    state.counters["peak_MiB"] = peakMiB;
    // The bound: four pages in flight and 64 MiB.
    state.counters["peak_over_4_pages_MiB"] = peakMiB - 4.0 * static_cast<double>(kName >> 20);
    state.counters["out_MiB"] = static_cast<double>(run.outBytes) / (1 << 20);
    state.counters["cli_s"] = run.seconds;
    state.counters["curl_s"] = baseline.seconds;
  }
  stopping = true;
}
BENCHMARK(BM_SearchOfHugeNames)
    ->ArgName("slow_first")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

class NoOpener : public IAddressOpener {
 public:
  void Open(const std::string&) override {}
};

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every row of every kind matches: the rows are collected kind by kind, then listed in one go.
void BM_WindowSearchOfManyMatches(benchmark::State& state) {
  constexpr int kRowsPerKind = 30'625;  // 490,000 rows in all
  std::string page = "<table>\n";
  for (int i = 0; i < kRowsPerKind; ++i) {
    const std::string n = std::to_string(i);
    page += "<tr><td><a href=\"tools/t" + n + ".htm\">tool " + n + "</a></td></tr>\n";
  }
  testing::HttpServer http;
  for (const CategoryEntry& entry : kCategories) {
    http.server().Get("/" + std::string(entry.page), [&page](const auto&, auto& res) {
      res.set_content_provider(
          page.size(), "text/html", [&page](std::size_t offset, std::size_t length, auto& sink) {
            return sink.write(page.data() + offset, std::min<std::size_t>(length, 1 << 20));
          });
    });
  }
  http.Start();
  CPageFetcher fetcher;
  NoOpener opener;
  for (auto _ : state) {
    const auto cli = RunDrained({TOOLCATALOG_CLI, "--root", http.Root(), "search", "tool"});
    MemoryToolList list;
    const long before = PeakRssKiB();
    const auto start = std::chrono::steady_clock::now();
    // As the window runs it: the load's news on the owner's queue, run until its end.
    struct Ends : IBrowserEvents {
      void Ended(LoadEnd, std::exception_ptr) override { ended = true; }
      bool ended = false;
    } ends;
    const auto queue = std::make_shared<TaskQueue>();
    Browser browser(BrowsingContext{http.Root(), fetcher, list, opener}, queue, ends);
    browser.Search("tool");
    queue->RunUntil([&ends] { return ends.ended; }, std::chrono::minutes(5));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cli.status != 0 || list.GetItemCount() != kCategoryCount * kRowsPerKind) {
      state.SkipWithError("a search failed");
    }
    state.counters["rows"] = list.GetItemCount();
    state.counters["pages_MiB"] = kCategoryCount * static_cast<double>(page.size()) / (1 << 20);
    state.counters["window_s"] = seconds;
    state.counters["cli_s"] = cli.seconds;
    state.counters["window_over_cli"] = seconds / cli.seconds;
    // Only the first run's growth is seen: the peak of a process never comes down.
    state.counters["window_peak_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024;
    state.counters["cli_peak_MiB"] = static_cast<double>(cli.maxRssKiB) / 1024;
  }
}
BENCHMARK(BM_WindowSearchOfManyMatches)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace toolcatalog

int main(int argc, char** argv) {
  const toolcatalog::CurlProcess curl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
