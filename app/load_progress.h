// Keeps the window alive while a page loads, and lets the user stop the load.
#pragma once

// wx/weakref.h uses std::is_base_of without including its header.
#include <type_traits>

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <vector>

#include "fetch_types.h"

class wxDialog;
class wxGauge;
class wxStaticText;

namespace toolcatalog {

// Told of a fetch's progress between its slices: lets the window handle its events (drawing,
// keys, the close box), shows a small box with the address, the bytes received and the time
// taken once the load has lasted half a second, and ends the fetch when the user cancels it (its
// 取消 button, Escape, the close box). The box floats over the window; the window's own controls
// do not move.
class LoadProgress : public IFetchObserver {
 public:
  explicit LoadProgress(wxWindow* window);
  ~LoadProgress() override;
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  bool KeepGoing(const FetchProgress& progress) override;
  // The toolkit's own: its display, the accessibility bus and the rest it waits on when idle.
  std::vector<int> WakeDescriptors() override;
  void Cancel() { cancelled_ = true; }

  // The box, once shown (for tests).
  wxDialog* Box() const { return box_; }

  static constexpr std::chrono::milliseconds kBoxDelay{500};
  // The box's words and bar change at most this often.
  static constexpr std::chrono::milliseconds kUpdateEvery{500};

 private:
  void ShowBox(const FetchProgress& progress);
  void Update(const FetchProgress& progress);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  wxWindow* window_;
  wxWeakRef<wxWindow> focus_;  // where the keyboard was before the box came
  wxDialog* box_ = nullptr;    // a child window: wx owns it, the destructor destroys it
  // Holds back the clicks and keys meant for the window while the box shows.
  class InputFilter : public wxEventFilter {
   public:
    explicit InputFilter(wxWindow* window) : window_(window) {}
    int FilterEvent(wxEvent& event) override;

   private:
    wxWindow* window_;
  } inputFilter_;
  wxStaticText* address_ = nullptr;
  wxStaticText* amount_ = nullptr;
  wxGauge* gauge_ = nullptr;
  bool cancelled_ = false;
  std::chrono::steady_clock::time_point lastUpdate_{};
};

}  // namespace toolcatalog
