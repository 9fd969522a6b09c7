// Fetching and listing a 64 MiB catalogue page (about 500k links) from a loopback server, in one
// run: FetchPage against curl, and toolcatalog-cli against the curl | grep pipeline a user would
// type instead. Peak memory is measured on separate processes, so nothing else counts in it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "generated_page.h"
#include "page_fetcher.h"
#include "site_process.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kPageBytes = std::size_t{64} << 20;
constexpr std::size_t kLinks = 500'000;

using testing::RunQuietly;

struct Site {
  Site()
      : dir(testing::WriteSite("packers.htm", kPageBytes, kLinks)),
        server(TOOLCATALOG_SITE_SERVER, dir.string()) {}
  ~Site() { std::filesystem::remove_all(dir); }
  std::string Url() const { return server.Root() + "packers.htm"; }
  std::filesystem::path dir;
  testing::SiteProcess server;
};

Site* g_site = nullptr;
std::string g_self;

void ReportPeak(benchmark::State& state, long maxRssKiB) {
  state.counters["peak_MiB"] = static_cast<double>(maxRssKiB) / 1024;
  state.counters["peak_x_page"] =
      static_cast<double>(maxRssKiB) * 1024 / static_cast<double>(kPageBytes);
}

void BM_Curl(benchmark::State& state) {
  for (auto _ : state) RunQuietly({"curl", "-s", "-o", "/dev/null", g_site->Url()});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
}
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FetchPage(benchmark::State& state) {
  std::string text;
  for (auto _ : state) g_pageFetcher.FetchPage(g_site->Url(), true, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
  ReportPeak(state, RunQuietly({g_self, "--fetch-once", g_site->Url()}).maxRssKiB);
}
BENCHMARK(BM_FetchPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlGrepPipeline(benchmark::State& state) {
  const std::string pipeline =
      "curl -s '" + g_site->Url() + "' | LC_ALL=C grep -o 'href=\"[^\"]*\"'";
  for (auto _ : state) RunQuietly({"sh", "-c", pipeline});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
}
BENCHMARK(BM_CurlGrepPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CliList(benchmark::State& state) {
  long peak = 0;
  for (auto _ : state) {
    const auto run = RunQuietly({TOOLCATALOG_CLI, "--root", g_site->server.Root(), "list", "6"});
    if (run.status != 0) state.SkipWithError("toolcatalog-cli failed");
    peak = std::max(peak, run.maxRssKiB);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
  ReportPeak(state, peak);
}
BENCHMARK(BM_CliList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace toolcatalog

int main(int argc, char** argv) {
  using namespace toolcatalog;
  // The process measured for FetchPage's peak memory: one fetch, nothing else.
  if (argc == 3 && std::strcmp(argv[1], "--fetch-once") == 0) {
    std::string text;
    g_pageFetcher.FetchPage(argv[2], true, text);
    return text.empty() ? 1 : 0;
  }
  g_self = std::filesystem::read_symlink("/proc/self/exe");
  benchmark::Initialize(&argc, argv);
  Site site;
  if (site.server.Root().empty()) {
    std::fprintf(stderr, "the site server did not start\n");
    return 1;
  }
  g_site = &site;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
