// From the button click to the rows drawn, for a page of 200k links from a loopback server,
// against toolcatalog-cli listing the same page. Needs a display (run it under xvfb-run).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/init.h>

#include <filesystem>

#include "catalog_app.h"
#include "catalog_dlg.h"
#include "generated_page.h"
#include "site_process.h"

namespace toolcatalog {
namespace {

constexpr std::size_t kLinks = 200'000;
constexpr std::size_t kPageBytes = kLinks * 130;

testing::SiteProcess* g_server = nullptr;

void BM_WindowClickToRowsDrawn(benchmark::State& state) {
  CCatalogDlg dialog(nullptr, g_server->Root());
  dialog.Show();
  wxStaticCast(dialog.FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(6);  // packers.htm
  wxYield();
  for (auto _ : state) {
    wxCommandEvent click(wxEVT_BUTTON, IDC_GET_LIST);
    dialog.FindWindow(IDC_GET_LIST)->GetEventHandler()->ProcessEvent(click);
    dialog.Update();  // paints the visible rows now
    wxYield();
    if (dialog.ToolList().GetItemCount() == 0) state.SkipWithError("no rows listed");
  }
  state.counters["rows"] = dialog.ToolList().GetItemCount();
}
BENCHMARK(BM_WindowClickToRowsDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CliList(benchmark::State& state) {
  for (auto _ : state) {
    const auto run =
        testing::RunDrained({TOOLCATALOG_CLI, "--root", g_server->Root(), "list", "6"});
    if (run.status != 0) state.SkipWithError("toolcatalog-cli failed");
  }
}
BENCHMARK(BM_CliList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace toolcatalog

int main(int argc, char** argv) {
  using namespace toolcatalog;
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new CCatalogApp);  // wx owns its application object
  if (!wxEntryStart(argc, argv)) return 2;
  CCatalogApp::PrepareResources();
  const auto dir = testing::WriteSite("packers.htm", kPageBytes, kLinks);
  {
    testing::SiteProcess server(TOOLCATALOG_SITE_SERVER, dir.string());
    g_server = &server;
    benchmark::RunSpecifiedBenchmarks();
    g_server = nullptr;
  }
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}
