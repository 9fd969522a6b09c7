// The progress of a load under way, and the user's way to stop it.
#pragma once

#include <wx/timer.h>
// wx/weakref.h uses std::is_base_of without including its header.
#include <type_traits>

#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <memory>

#include "fetch/fetch_types.h"

class wxDialog;
class wxGauge;
class wxStaticText;

namespace toolcatalog {

// Once the load has lasted half a second, a small box over the window shows the address, the
// bytes received (of how many, when the server said) and the time taken, with 取消. The box is
// the window's modal child: the desktop attaches and centres it, and the toolkit's own grab keeps
// clicks and keys from the window while it shows. 取消 (a click, Enter, Space), Escape and the
// box's close button stop the load. When the load ends the box goes and the keyboard is back where
// it was. Nothing here waits: the box is told of the load by events of the window's own loop.
class LoadProgress {
 public:
  // `cancel` stops the load; it is run from the box's own handlers, and the load's end may come
  // inside it: whoever ends this object then keeps it to the next turn of the loop.
  LoadProgress(wxWindow* window, std::function<void()> cancel);
  ~LoadProgress();
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  // How far the load has come; the box shows the latest at most every kUpdateEvery.
  void Update(const FetchProgress& progress);
  // Stops the load, as 取消 does.
  void Cancel();
  // The load has ended: the box goes, and the keyboard goes back to where it was.
  void Close();

  // The box, once shown (for tests).
  wxDialog* Box() const { return box_; }

  static constexpr std::chrono::milliseconds kBoxDelay{500};
  // The box's words and bar change at most this often: each change is news a screen reader reads.
  static constexpr std::chrono::milliseconds kUpdateEvery{500};

 private:
  void OnTimer(wxTimerEvent& event);
  void ShowBox();
  void ShowProgress();

  wxWindow* window_;
  std::function<void()> cancel_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  FetchProgress latest_;
  wxTimer timer_;
  wxWeakRef<wxWindow> focus_;  // where the keyboard was before the box came
  wxDialog* box_ = nullptr;    // a child window: wx owns it, Close destroys it
  wxStaticText* address_ = nullptr;
  wxStaticText* amount_ = nullptr;
  wxGauge* gauge_ = nullptr;
  bool closed_ = false;
  // What the box's handlers reach: nothing once this object is gone.
  std::shared_ptr<LoadProgress*> self_ = std::make_shared<LoadProgress*>(this);
};

}  // namespace toolcatalog
