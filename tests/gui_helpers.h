// Small helpers for tests that drive a real window.
#pragma once

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <thread>

namespace toolcatalog::testing {

// Lets the toolkit handle pending input and drawing, until `done` holds or `seconds` pass.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline void Settle(int milliseconds = 200) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  WaitFor([&] { return std::chrono::steady_clock::now() > end; }, 10);
}

// Catches message boxes before they show, and counts them; other modal dialogs run as usual.
class ModalCounter : public wxModalDialogHook {
 public:
  ModalCounter() { Register(); }
  ~ModalCounter() override { Unregister(); }
  int count = 0;
  wxString lastMessage;

 protected:
  int Enter(wxDialog* dialog) override {
    auto* box = wxDynamicCast(dialog, wxMessageDialog);
    if (box == nullptr) return wxID_NONE;
    ++count;
    lastMessage = box->GetMessage();
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

}  // namespace toolcatalog::testing
