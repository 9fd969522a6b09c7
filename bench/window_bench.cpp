// The window, in one run: from the click on 确定 to the rows drawn for a 64 MiB kind page (about
// 490k links) from a loopback server, against toolcatalog-cli listing the same page, and the
// window's peak memory for it against the page's size; and a page whose one name is 20 MB
// against the same page with a 20-byte name: time to list it, one repaint, and peak memory;
// PageDown, End and a find step in the 490k rows; and the densest page a kind can have (64 MiB
// of `<a href="">x</a>`, 4.2 million rows): click to drawn against the command line, and the
// window's peak memory for it against the page.
// Needs a display (run it under xvfb-run).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/catalog_app.h"
#include "app/catalog_dlg.h"
#include "fetch/page_fetcher.h"
#include "tests/support/child_process.h"
#include "tests/support/generated_page.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kPageBytes = std::size_t{64} << 20;
constexpr std::size_t kLinks = 500'000;
constexpr std::size_t kHugeName = 20'000'000;

std::string g_bigRoot, g_nameRoot, g_densestRoot;

// Peak resident memory since the last reset, and the reset, from /proc.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Lists kind 6 (packers.htm) of `root` in a fresh window and draws it; the time taken, and the
// memory the process grew by at its peak.
struct Listing {
  double seconds = 0;
  long peakGrowthKiB = 0;
  long rows = 0;
  double repaintSeconds = 0;
};
// The load runs on the window's own loop: the bench lets that loop turn until the load has ended.
void WaitForLoad(CCatalogDlg& dialog) {
  while (dialog.Loading() != nullptr) {
    wxYield();
    wxMilliSleep(1);
  }
}

Listing ListKindSix(const std::string& root) {
  CCatalogDlg dialog(nullptr, root);
  dialog.Show();
  wxStaticCast(dialog.FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(6);
  wxYield();
  // Memory freed by the runs before goes back to the system, so that only this run's counts.
  malloc_trim(0);
  ResetPeak();
  const long before = StatusKiB("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  wxCommandEvent click(wxEVT_BUTTON, IDC_GET_LIST);
  dialog.FindWindow(IDC_GET_LIST)->GetEventHandler()->ProcessEvent(click);
  WaitForLoad(dialog);
  dialog.Update();  // paints the visible rows now
  Listing listing;
  listing.seconds = Seconds(std::chrono::steady_clock::now() - start);
  listing.peakGrowthKiB = StatusKiB("VmHWM:") - before;
  listing.rows = dialog.ToolList().GetItemCount();
  const auto repaint = std::chrono::steady_clock::now();
  dialog.ToolList().Refresh();
  dialog.ToolList().Update();
  listing.repaintSeconds = Seconds(std::chrono::steady_clock::now() - repaint);
  return listing;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Lists kind 6 of `root` in the window and with toolcatalog-cli, in turn: the times, the rows,
// and the window's peak memory growth against the page.
void ClickToRowsDrawn(benchmark::State& state, const std::string& root) {
  std::vector<double> window, cli;
  long peak = 0, rows = 0;
  for (auto _ : state) {
    const Listing listing = ListKindSix(root);
    window.push_back(listing.seconds);
    peak = std::max(peak, listing.peakGrowthKiB);
    rows = listing.rows;
    const auto run = testing::RunDrained({TOOLCATALOG_CLI, "--root", root, "list", "6"});
    if (run.status != 0 || rows == 0) state.SkipWithError("nothing listed");
    cli.push_back(run.seconds);
  }
  const double w = Median(window), c = Median(cli);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["window_ms"] = w * 1000;
  state.counters["cli_ms"] = c * 1000;
  state.counters["window_x_cli"] = w / c;
  state.counters["peak_growth_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["peak_growth_x_page"] =
      static_cast<double>(peak) * 1024 / static_cast<double>(kPageBytes);
}

void BM_WindowClickToRowsDrawn(benchmark::State& state) {
  ClickToRowsDrawn(state, g_bigRoot);
}
BENCHMARK(BM_WindowClickToRowsDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Every row costs the list a node of its own, so the densest page is where the window's memory
// is most over the page's.
void BM_WindowDensestPage(benchmark::State& state) {
  ClickToRowsDrawn(state, g_densestRoot);
}
BENCHMARK(BM_WindowDensestPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WindowHugeName(benchmark::State& state) {
  std::vector<double> huge, small, fetch, repaint;
  long peak = 0;
  for (auto _ : state) {
    const Listing big = ListKindSix(g_nameRoot);
    const Listing little = ListKindSix(g_nameRoot + "small/");
    if (big.rows != 2 || little.rows != 2) state.SkipWithError("the pages did not list");
    huge.push_back(big.seconds);
    small.push_back(little.seconds);
    repaint.push_back(big.repaintSeconds);
    peak = std::max(peak, big.peakGrowthKiB);
    fetch.push_back(
        testing::RunDrained({"curl", "-s", "-o", "/dev/null", g_nameRoot + "packers.htm"}).seconds);
  }
  state.counters["huge_ms"] = Median(huge) * 1000;
  state.counters["small_ms"] = Median(small) * 1000;
  state.counters["fetch_ms"] = Median(fetch) * 1000;
  state.counters["huge_x_small_plus_fetch"] = Median(huge) / (Median(small) + Median(fetch));
  state.counters["repaint_ms"] = Median(repaint) * 1000;
  state.counters["peak_growth_x_page"] =
      static_cast<double>(peak) * 1024 / static_cast<double>(kHugeName);
}
BENCHMARK(BM_WindowHugeName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

// The steps a person takes in the 490k rows once they are listed, each until drawn: PageDown and
// End as a key press in the list does them, and one find step that matches
// no row (the whole list looked through).
void BM_WindowStepsIn490kRows(benchmark::State& state) {
  CCatalogDlg dialog(nullptr, g_bigRoot);
  dialog.Show();
  wxStaticCast(dialog.FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(6);
  wxCommandEvent click(wxEVT_BUTTON, IDC_GET_LIST);
  dialog.FindWindow(IDC_GET_LIST)->GetEventHandler()->ProcessEvent(click);
  WaitForLoad(dialog);
  ToolListView& list = dialog.ToolList();
  list.SelectOnly(0);
  list.SetFocus();
  for (int i = 0; i < 20; ++i) wxYield();
  auto timed = [&](const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    dialog.Update();
    return Seconds(std::chrono::steady_clock::now() - start);
  };
  // The key, as the list's window gets it from a key press.
  auto key = [&](int code) {
    wxKeyEvent press(wxEVT_KEY_DOWN);
    press.m_keyCode = code;
    press.SetEventObject(list.RowsWindow());
    list.RowsWindow()->GetEventHandler()->ProcessEvent(press);
  };
  std::vector<double> pageDown, end, find;
  wxTextCtrl* field = dialog.FindField();
  field->Show();
  for (auto _ : state) {
    list.SelectOnly(0);
    wxYield();
    pageDown.push_back(timed([&] { key(WXK_PAGEDOWN); }));
    end.push_back(timed([&] { key(WXK_END); }));
    // Each new text is a find step; text no row holds goes through every row.
    field->ChangeValue("");
    find.push_back(timed([&] { field->SetValue("zzzq"); }));
  }
  if (list.GetItemCount() < 400'000 || list.FocusedRow() != list.GetItemCount() - 1) {
    state.SkipWithError("the rows were not listed, or End did not reach the last row");
  }
  state.counters["rows"] = static_cast<double>(list.GetItemCount());
  state.counters["page_down_ms"] = Median(pageDown) * 1000;
  state.counters["end_ms"] = Median(end) * 1000;
  state.counters["find_step_ms"] = Median(find) * 1000;
}
BENCHMARK(BM_WindowStepsIn490kRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A page with one name of `nameBytes` bytes among two links, as packers.htm of `dir`.
void WriteNamePage(const std::filesystem::path& dir, std::size_t nameBytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "packers.htm", std::ios::binary)
      << "<table><tr><td><a href=\"tools/a.htm\">" << std::string(nameBytes, 'n')
      << "</a></td></tr><tr><td><a href=\"tools/b.htm\">B</a></td></tr></table>\n";
}

}  // namespace
}  // namespace toolcatalog

int main(int argc, char** argv) {
  using namespace toolcatalog;
  const CurlProcess curl;
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new CCatalogApp);  // wx owns its application object
  if (!wxEntryStart(argc, argv)) return 2;
  CCatalogApp::PrepareResources();
  const auto big = testing::WriteSite("packers.htm", kPageBytes, kLinks);
  const auto names = std::filesystem::temp_directory_path() /
                     ("toolcatalog_bench_names_" + std::to_string(getpid()));
  WriteNamePage(names, kHugeName);
  WriteNamePage(names / "small", 20);
  const auto densest = std::filesystem::temp_directory_path() /
                       ("toolcatalog_bench_densest_" + std::to_string(getpid()));
  std::filesystem::create_directories(densest);
  std::ofstream(densest / "packers.htm", std::ios::binary)
      << testing::GenerateDensestPage(kPageBytes);
  {
    testing::ServedSite bigServer(TOOLCATALOG_SITE_SERVER, big.string());
    testing::ServedSite nameServer(TOOLCATALOG_SITE_SERVER, names.string());
    testing::ServedSite densestServer(TOOLCATALOG_SITE_SERVER, densest.string());
    g_bigRoot = bigServer.Root();
    g_nameRoot = nameServer.Root();
    g_densestRoot = densestServer.Root();
    benchmark::RunSpecifiedBenchmarks();
  }
  std::filesystem::remove_all(big);
  std::filesystem::remove_all(names);
  std::filesystem::remove_all(densest);
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}
