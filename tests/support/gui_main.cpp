// Runs GUI test suites inside a real wx application (the program's own), on the display of the
// environment (Xvfb in the test command).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <memory>

#include "app/catalog_app.h"
#include "fetch/page_fetcher.h"

// GTK keeps caches for the life of the process, which LeakSanitizer would report at every exit,
// listing the tests included; the suites without a window run with leak checks on.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const toolcatalog::CurlProcess curl;
  wxApp::SetInstance(new toolcatalog::CCatalogApp);  // wx owns its application object
  if (!wxEntryStart(argc, argv)) return 2;
  // Log messages go to stderr: a log box left for the exit would wait for a click that never comes.
  const std::unique_ptr<wxLog> log(new wxLogStderr);
  wxLog* const previous = wxLog::SetActiveTarget(log.get());
  toolcatalog::CCatalogApp::PrepareResources();
  const int result = RUN_ALL_TESTS();
  wxLog::SetActiveTarget(previous);
  wxEntryCleanup();
  return result;
}
