// A 64 MiB kind page (about 490k links) from a loopback server, in one run: toolcatalog-cli
// against the bare download and against the curl | grep pipeline a user would type instead, in
// alternating runs with every output drained through a pipe, and its processor time against
// that of curl | cat; FetchPage against curl; peak memory
// of each in a process of its own; how soon the first row is out when the page comes slowly; and
// pages whose one name is 64 MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fetch/page_fetcher.h"
#include "tests/support/child_process.h"
#include "tests/support/fetch_page.h"
#include "tests/support/generated_page.h"
#include "tests/support/loopback.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kPageBytes = std::size_t{64} << 20;
constexpr std::size_t kLinks = 500'000;

using testing::RunDrained;

struct Site {
  Site()
      : dir(testing::WriteSite("packers.htm", kPageBytes, kLinks)),
        server(TOOLCATALOG_SITE_SERVER, dir.string()) {}
  ~Site() { std::filesystem::remove_all(dir); }
  std::string Url() const { return server.Root() + "packers.htm"; }
  std::filesystem::path dir;
  testing::ServedSite server;
};

Site* g_site = nullptr;
std::string g_self;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double PageRatio(long kib) {
  return static_cast<double>(kib) * 1024 / static_cast<double>(kPageBytes);
}

// The three in turn, so that a slow moment of the machine falls on all of them alike.
void BM_CliAgainstBaselines(benchmark::State& state) {
  const std::string pipeline =
      "curl -s '" + g_site->Url() + "' | LC_ALL=C grep -o 'href=\"[^\"]*\"'";
  // The least a program that reads the whole page costs the processor: the download, and a
  // reader that does nothing with it.
  const std::string cat = "curl -s '" + g_site->Url() + "' | cat > /dev/null";
  std::vector<double> bare, grep, cli, cliCpu, catCpu;
  long peak = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    bare.push_back(RunDrained({"curl", "-s", "-o", "/dev/null", g_site->Url()}).seconds);
    grep.push_back(RunDrained({"sh", "-c", pipeline}).seconds);
    const auto run = RunDrained({TOOLCATALOG_CLI, "--root", g_site->server.Root(), "list", "6"});
    if (run.status != 0) state.SkipWithError("toolcatalog-cli failed");
    cli.push_back(run.seconds);
    cliCpu.push_back(run.cpuSeconds);
    catCpu.push_back(RunDrained({"sh", "-c", cat}).cpuSeconds);
    peak = std::max(peak, run.maxRssKiB);
    rows = run.outBytes;
  }
  state.counters["bare_ms"] = Median(bare) * 1000;
  state.counters["curl_grep_ms"] = Median(grep) * 1000;
  state.counters["cli_ms"] = Median(cli) * 1000;
  state.counters["cli_x_bare"] = Median(cli) / Median(bare);
  state.counters["cli_x_curl_grep"] = Median(cli) / Median(grep);
  state.counters["cli_cpu_ms"] = Median(cliCpu) * 1000;
  state.counters["curl_cat_cpu_ms"] = Median(catCpu) * 1000;
  state.counters["cli_cpu_x_curl_cat"] = Median(cliCpu) / Median(catCpu);
  state.counters["cli_peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["cli_peak_x_page"] = PageRatio(peak);
  state.counters["cli_out_MiB"] = static_cast<double>(rows) / (1 << 20);
}
BENCHMARK(BM_CliAgainstBaselines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

void BM_FetchPageAgainstCurl(benchmark::State& state) {
  std::vector<double> curl, fetch;
  std::string text;
  for (auto _ : state) {
    curl.push_back(RunDrained({"curl", "-s", "-o", "/dev/null", g_site->Url()}).seconds);
    const auto start = std::chrono::steady_clock::now();
    testing::FetchPage(g_pageFetcher, g_site->Url(), true, text);
    fetch.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const long peak = RunDrained({g_self, "--fetch-once", g_site->Url()}).maxRssKiB;
  state.counters["curl_ms"] = Median(curl) * 1000;
  state.counters["fetch_ms"] = Median(fetch) * 1000;
  state.counters["fetch_x_curl"] = Median(fetch) / Median(curl);
  state.counters["fetch_peak_x_page"] = PageRatio(peak);
}
BENCHMARK(BM_FetchPageAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

// The page in 1 MiB pieces 100 ms apart: from the first piece handed to the network to the first
// row read from toolcatalog-cli's output.
void BM_FirstRowLatency(benchmark::State& state) {
  static const std::string page = testing::GeneratePage(kPageBytes, kLinks);
  std::atomic<std::int64_t> firstSentNs{0};
  testing::RawServer slow([&](int fd, const std::string&) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    if (!testing::RawServer::Send(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n")) {
      return;
    }
    for (std::size_t at = 0; at < page.size(); at += kPiece) {
      if (!testing::RawServer::Send(fd, std::string_view(page).substr(at, kPiece))) return;
      if (at == 0) {
        firstSentNs = std::chrono::steady_clock::now().time_since_epoch().count();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<double> latencies;
  for (auto _ : state) {
    firstSentNs = 0;
    testing::PipedProcess cli({TOOLCATALOG_CLI, "--root", slow.Root(), "list", "6"});
    if (!cli.ReadLine(10)) state.SkipWithError("no row came");
    const std::int64_t read = std::chrono::steady_clock::now().time_since_epoch().count();
    latencies.push_back(static_cast<double>(read - firstSentNs.load()) / 1e6);
  }
  state.counters["first_row_after_its_bytes_ms"] = Median(latencies);
}
BENCHMARK(BM_FirstRowLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One name of 64 MiB, of plain letters, of line feeds (which the page's lines turn into CR LF,
// and the output into \r\n) and of control bytes (each written as \xHH): toolcatalog-cli's
// peak memory against the name's size, and its time against the bare download.
void BM_CliOneHugeName(benchmark::State& state) {
  constexpr std::size_t kName = std::size_t{64} << 20;
  const struct {
    const char* label;
    char fill;
  } kinds[] = {{"letters", 'n'}, {"line_feeds", '\n'}, {"controls", '\x01'}};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("toolcatalog_bench_name_" + std::to_string(getpid()));
  for (const auto& kind : kinds) {
    std::filesystem::create_directories(dir / kind.label);
    std::ofstream(dir / kind.label / "packers.htm", std::ios::binary)
        << "<table><a href=\"tools/a.htm\">" << std::string(kName, kind.fill)
        << "</a><a href=\"tools/b.htm\">B</a>\n";
  }
  {
    testing::ServedSite server(TOOLCATALOG_SITE_SERVER, dir.string());
    for (auto _ : state) {
      for (const auto& kind : kinds) {
        const std::string page = server.Root() + kind.label + "/packers.htm";
        const double bare = RunDrained({"curl", "-s", "-o", "/dev/null", page}).seconds;
        const auto run = RunDrained({TOOLCATALOG_CLI, "page", page});
        if (run.status != 0) state.SkipWithError("toolcatalog-cli failed");
        state.counters[std::string(kind.label) + "_peak_x_name"] =
            static_cast<double>(run.maxRssKiB) * 1024 / static_cast<double>(kName);
        state.counters[std::string(kind.label) + "_x_bare"] = run.seconds / bare;
      }
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CliOneHugeName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace toolcatalog

int main(int argc, char** argv) {
  using namespace toolcatalog;
  const CurlProcess curl;
  // The process measured for FetchPage's peak memory: one fetch, nothing else.
  if (argc == 3 && std::strcmp(argv[1], "--fetch-once") == 0) {
    std::string text;
    testing::FetchPage(g_pageFetcher, argv[2], true, text);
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
