// The command line against what the machine allows, in one run: on the 64 MiB page and on the
// densest page (64 MiB of `<a href="">x</a>`, 4.2 million rows), served by toolcatalog-site on
// loopback, toolcatalog-cli against the bare download, a minimal one-process reader
// (minimal_reader.c), the drained `curl | grep -o` a user would type, and `curl | cat` for
// processor time; each round runs all of them in turn, so that a slow moment of the machine falls
// on all alike. Prints medians, the ratios of the medians and the range of the ratios of each
// round, and the machine's load before and after; then the search of the sixteen kinds against
// the same pages through `curl | grep -iF`, four at a time. OTHER_CLI=path adds another build of
// the command line to every round (a "before"). ROUNDS=9 by default.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "tests/support/child_process.h"
#include "tests/support/generated_page.h"

namespace {

using toolcatalog::testing::RunDrained;
using toolcatalog::testing::RunResult;

constexpr std::size_t kPageBytes = std::size_t{64} << 20;
constexpr std::size_t kLinks = 500'000;

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Series {
  Series(std::string label, std::vector<std::string> argv, bool cpu = false)
      : label(std::move(label)), argv(std::move(argv)), cpu(cpu) {}
  std::string label;
  std::vector<std::string> argv;
  bool cpu;  // processor time is the figure, not wall time
  std::vector<RunResult> runs;
  double Figure(const RunResult& r) const { return cpu ? r.cpuSeconds : r.seconds; }
  double Median() const {
    std::vector<double> v;
    for (const RunResult& r : runs) v.push_back(Figure(r));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

// "a / b: median ratio (lowest-highest ratio of a round)".
void Ratio(const Series& a, const Series& b, const char* goal) {
  std::vector<double> each;
  for (std::size_t i = 0; i < a.runs.size() && i < b.runs.size(); ++i) {
    each.push_back(a.Figure(a.runs[i]) / b.Figure(b.runs[i]));
  }
  std::sort(each.begin(), each.end());
  if (each.empty()) return;
  std::printf("| %s / %s | %.2f× | %.2f–%.2f× | %s |\n", a.label.c_str(), b.label.c_str(),
              a.Median() / b.Median(), each.front(), each.back(), goal);
}

// `page` is given up before the runs: a child forked from a process that holds it would count
// its pages in its own peak memory until it starts the program.
int Run(std::string page, const std::string& name, int rounds, const char* otherCli) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("toolcatalog_limits_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "packers.htm", std::ios::binary) << page;
  const std::size_t pageSize = page.size();
  std::string().swap(page);
  int status = 0;
  {
    toolcatalog::testing::ServedSite server(TOOLCATALOG_SITE_SERVER, dir.string());
    if (server.Root().empty()) {
      std::fprintf(stderr, "limits_bench: the site server did not start\n");
      std::filesystem::remove_all(dir);
      return 1;
    }
    const std::string root = server.Root(), url = root + "packers.htm";
    const std::string port = root.substr(root.rfind(':') + 1, root.size() - root.rfind(':') - 2);
    std::vector<Series> series = {
        {"cli", {TOOLCATALOG_CLI, "--root", root, "list", "6"}},
        {"cli cpu", {TOOLCATALOG_CLI, "--root", root, "list", "6"}, true},
        {"minimal reader", {TOOLCATALOG_MINIMAL_READER, port, "/packers.htm", root}},
        {"minimal reader cpu", {TOOLCATALOG_MINIMAL_READER, port, "/packers.htm", root}, true},
        {"bare download", {"curl", "-s", "-o", "/dev/null", url}},
        {"curl | grep -o",
         {"sh", "-c", "curl -s '" + url + "' | LC_ALL=C grep -o 'href=\"[^\"]*\"'"}},
        {"curl | cat cpu", {"sh", "-c", "curl -s '" + url + "' | cat > /dev/null"}, true},
    };
    if (otherCli != nullptr) {
      series.push_back(Series("other cli", {otherCli, "--root", root, "list", "6"}));
      series.push_back(Series("other cli cpu", {otherCli, "--root", root, "list", "6"}, true));
    }
    // A series with "cpu" in its label shares the run of the one before it.
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < series.size(); ++i) {
        if (series[i].cpu && i > 0 && series[i - 1].argv == series[i].argv) {
          series[i].runs.push_back(series[i - 1].runs.back());
          continue;
        }
        series[i].runs.push_back(RunDrained(series[i].argv));
        if (series[i].runs.back().status != 0) status = 1;
      }
    }
    const auto& cli = series[0];
    long peak = 0;
    for (const RunResult& r : cli.runs) peak = std::max(peak, r.maxRssKiB);
    std::printf("\n%s (%.0f MiB, %zu bytes of rows out), %d rounds\n\n", name.c_str(),
                static_cast<double>(pageSize) / (1 << 20), cli.runs.back().outBytes, rounds);
    std::printf("| measure | ms (median) |\n|---|---|\n");
    for (const Series& s : series)
      std::printf("| %s | %.1f |\n", s.label.c_str(), s.Median() * 1000);
    std::printf("| cli peak memory / page | %.2f× |\n",
                static_cast<double>(peak) * 1024 / static_cast<double>(pageSize));
    std::printf("\n| ratio | of medians | range of the rounds | goal |\n|---|---|---|---|\n");
    Ratio(series[0], series[2], "≤ 1.2×");
    Ratio(series[1], series[3], "");
    Ratio(series[0], series[4], "");
    Ratio(series[0], series[5], "≤ 0.30×");
    Ratio(series[1], series[6], name == "densest page" ? "≤ 2×" : "");
    Ratio(series[2], series[4], "");
    if (otherCli != nullptr) {
      Ratio(series[7], series[2], "");
      Ratio(series[8], series[6], "");
      Ratio(series[0], series[7], "");
      Ratio(series[1], series[8], "");
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}

// The search of the sixteen kinds (a 4 MiB page each, a hundred names matching in each) against
// the same sixteen pages fetched and filtered by `curl | grep -iF`, four at a time as the search
// keeps them (xargs -P4), everything drained.
int RunSearch(int rounds, const char* otherCli) {
  constexpr const char* kWords = "tool 00049";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("toolcatalog_limits_" + std::to_string(getpid()) + "_search");
  std::filesystem::create_directories(dir);
  {
    const std::string page = toolcatalog::testing::GeneratePage(std::size_t{4} << 20, 33'400);
    for (const auto& kind : toolcatalog::kCategories) {
      std::ofstream(dir / std::string(kind.page), std::ios::binary) << page;
    }
  }
  int status = 0;
  {
    toolcatalog::testing::ServedSite server(TOOLCATALOG_SITE_SERVER, dir.string());
    if (server.Root().empty()) {
      std::fprintf(stderr, "limits_bench: the site server did not start\n");
      std::filesystem::remove_all(dir);
      return 1;
    }
    const std::string root = server.Root();
    std::string urls;
    for (const auto& kind : toolcatalog::kCategories) urls += root + std::string(kind.page) + " ";
    std::vector<Series> series = {
        {"cli search", {TOOLCATALOG_CLI, "--root", root, "search", kWords}},
        {"curl | grep -iF, 4 at a time",
         {"sh", "-c",
          "printf '%s\\n' " + urls + "| xargs -P4 -I{} sh -c \"curl -s {} | LC_ALL=C grep -iF '" +
              kWords + "'\""}},
    };
    if (otherCli != nullptr) {
      series.push_back(Series("other cli search", {otherCli, "--root", root, "search", kWords}));
    }
    for (int round = 0; round < rounds; ++round) {
      for (Series& one : series) {
        one.runs.push_back(RunDrained(one.argv));
        if (one.runs.back().status != 0) status = 1;
      }
    }
    std::printf("\nsearch of sixteen 4 MiB pages (%zu bytes of rows out), %d rounds\n\n",
                series[0].runs.back().outBytes, rounds);
    std::printf("| measure | ms (median) |\n|---|---|\n");
    for (const Series& one : series)
      std::printf("| %s | %.1f |\n", one.label.c_str(), one.Median() * 1000);
    std::printf("\n| ratio | of medians | range of the rounds | goal |\n|---|---|---|---|\n");
    Ratio(series[0], series[1], "≤ 1.0×");
    if (otherCli != nullptr) {
      Ratio(series[2], series[1], "");
      Ratio(series[0], series[2], "");
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}

}  // namespace

int main() {
  const char* const roundsText = std::getenv("ROUNDS");
  const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 9);
  const char* const otherCli = std::getenv("OTHER_CLI");
  std::printf("load before: %s\n", Load().c_str());
  int status =
      Run(toolcatalog::testing::GeneratePage(kPageBytes, kLinks), "64 MiB page", rounds, otherCli);
  status |=
      Run(toolcatalog::testing::GenerateDensestPage(kPageBytes), "densest page", rounds, otherCli);
  status |= RunSearch(rounds, otherCli);
  std::printf("\nload after: %s\n", Load().c_str());
  return status;
}
