// The application object: shows the window, reports errors that escape it, ends when it closes.
#pragma once

#include <wx/app.h>

#include <exception>
#include <string>

#include "config/site_root.h"

namespace toolcatalog {

class CCatalogApp : public wxApp {
 public:
  // Without a display: one line on stderr, and false (the program then exits with status 1).
  bool Initialize(int& argc, wxChar** argv) override;
  bool OnInit() override;
  // Runs the window modally; the program ends, with status 0, when it closes.
  int OnRun() override;
  // An error that escapes the window's handlers reaches here: it is shown, and the window goes
  // on.
  bool OnExceptionInMainLoop() override;
  // Shows `error` (a failed load's, mostly) in an error box over `parent`; false for an error that
  // is not one the window knows how to survive.
  static bool ShowError(std::exception_ptr error, wxWindow* parent);

  // What the window needs once per process: image handlers and the compiled-in resources.
  static void PrepareResources();
  // The user's locale and the toolkit's translations, once per process.
  static void PrepareLocale();

  // The catalogue site the window browses: SITE_ROOT_URL; tests point it at their own server.
  void SetRoot(std::string root) { root_ = std::move(root); }

 private:
  std::string root_ = SITE_ROOT_URL;
};

}  // namespace toolcatalog

wxDECLARE_APP(toolcatalog::CCatalogApp);
