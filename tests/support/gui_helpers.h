// Small helpers for tests that drive a real window.
#pragma once

#include <wx/app.h>
#include <wx/event.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Runs `action` once, `milliseconds` from now, from the toolkit's event loop; it also runs while a
// page loads, when the window yields to the loop between slices of the fetch.
class Later {
 public:
  Later(int milliseconds, std::function<void()> action) : action_(std::move(action)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { action_(); });
    timer_.StartOnce(milliseconds);
  }

 private:
  wxTimer timer_;
  std::function<void()> action_;
};

// Gives the toolkit `milliseconds` for what was just sent; what has arrived by then is handled
// even when the process had no turn in that time (a loaded or stopped machine). Only a pause
// between inputs: a test waits for what it expects with WaitFor.
// Presses `button` as a click does, through its own handler (the window's runs as for a person's
// click), without the mouse.
inline void PressButton(wxWindow& button) {
  wxCommandEvent click(wxEVT_BUTTON, button.GetId());
  click.SetEventObject(&button);
  button.GetEventHandler()->SafelyProcessEvent(click);
}

inline void Settle(int milliseconds = 200) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  WaitFor([&] { return std::chrono::steady_clock::now() > end; }, 10);
  wxYield();
}

// A window's load runs on the window's own loop, its news posted there: lets that loop run until
// the load under way (if any) has ended.
template <typename Window>
bool WaitForLoad(Window& window, double seconds = 60) {
  return WaitFor([&] { return window.Loading() == nullptr; }, seconds);
}

// Ends `dialog`'s modal run once the load it started has ended (and its error box, if any, has
// come): for a load whose end is told from the program's own loop.
template <typename Window>
class EndModalAfterLoad {
 public:
  explicit EndModalAfterLoad(Window& dialog) {
    timer_.Bind(wxEVT_TIMER, [this, &dialog](wxTimerEvent&) {
      if (dialog.Loading() != nullptr) return;
      timer_.Stop();
      dialog.EndModal(wxID_CANCEL);
    });
  }
  // From inside the modal run, once the load has started.
  void Start() { timer_.Start(20); }

 private:
  wxTimer timer_;
};

// Catches message boxes before they show, and counts them; other modal dialogs run as usual.
class ModalCounter : public wxModalDialogHook {
 public:
  ModalCounter() { Register(); }
  ~ModalCounter() override { Unregister(); }
  int count = 0;
  wxString lastMessage;

 protected:
  int Enter(wxDialog* dialog) override {
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    if (box == nullptr) return wxID_NONE;
    ++count;
    lastMessage = box->GetMessage();
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

// A stand-in xdg-open, first on PATH while it lives, that records the arguments it was given.
class FakeOpener {
 public:
  FakeOpener()
      : dir_(std::filesystem::temp_directory_path() / ("fake_open_" + std::to_string(getpid()))),
        record_(dir_ / "args"),
        oldPath_(wxGetenv("PATH")) {
    std::filesystem::create_directories(dir_);
    {
      std::ofstream script(dir_ / "xdg-open");
      script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record_.string() << ".tmp'\n"
             << "mv '" << record_.string() << ".tmp' '" << record_.string() << "'\n";
    }
    std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
    wxSetEnv("PATH", wxString(dir_.string()) + ":" + oldPath_);
  }
  ~FakeOpener() {
    wxSetEnv("PATH", oldPath_);
    std::filesystem::remove_all(dir_);
  }

  // The arguments of the first call, once it has come; empty when none came in time.
  std::vector<std::string> WaitForArguments() {
    if (!WaitFor([&] { return std::filesystem::exists(record_); })) return {};
    std::ifstream in(record_);
    std::string count, line;
    std::getline(in, count);
    std::vector<std::string> args;
    while (std::getline(in, line)) args.push_back(line);
    return args;
  }

 private:
  std::filesystem::path dir_, record_;
  wxString oldPath_;
};

}  // namespace toolcatalog::testing
