// Keeps an Escape meant for the progress box from closing the window once the box has gone.
#pragma once

#include <wx/eventfilter.h>

#include <chrono>
#include <functional>

namespace toolcatalog {

// Escape closes the window, and stops a load while its progress box shows. A person who presses
// Escape for the box just as the load ends, or holds the key that stopped it until it repeats,
// meant the box: that Escape is ignored. Watches the Escape key everywhere in the program while
// it lives.
class EscapeGuard : public wxEventFilter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit EscapeGuard(std::function<Clock::time_point()> now = &Clock::now);
  ~EscapeGuard() override;
  EscapeGuard(const EscapeGuard&) = delete;
  EscapeGuard& operator=(const EscapeGuard&) = delete;

  // A load's progress box has just closed.
  void BoxClosed();
  // Whether an Escape pressed now was meant for that box.
  bool MeantForBox() const;

  int FilterEvent(wxEvent& event) override;

  // How long after the box an Escape is still taken as its.
  static constexpr std::chrono::milliseconds kGrace{1000};

 private:
  std::function<Clock::time_point()> now_;
  Clock::time_point closed_{};
  bool boxSeen_ = false;
  bool escapeDown_ = false;    // pressed, not yet released
  bool heldSinceBox_ = false;  // and down ever since a box closed
};

}  // namespace toolcatalog
