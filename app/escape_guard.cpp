#include "app/escape_guard.h"

#include <wx/event.h>

#include <utility>

namespace toolcatalog {

EscapeGuard::EscapeGuard(std::function<Clock::time_point()> now) : now_(std::move(now)) {
  wxEvtHandler::AddFilter(this);
}

EscapeGuard::~EscapeGuard() {
  wxEvtHandler::RemoveFilter(this);
}

void EscapeGuard::BoxClosed() {
  boxSeen_ = true;
  closed_ = now_();
  heldSinceBox_ = escapeDown_;
}

bool EscapeGuard::MeantForBox() const {
  return heldSinceBox_ || (boxSeen_ && now_() - closed_ < kGrace);
}

// The window's key hook sees every press (a held key's repeats too); the release goes to the
// focused control alone, so it is watched here, before anyone handles it.
int EscapeGuard::FilterEvent(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_UP) return Event_Skip;
  if (static_cast<wxKeyEvent&>(event).GetKeyCode() != WXK_ESCAPE) return Event_Skip;
  if (type == wxEVT_CHAR_HOOK) {
    escapeDown_ = true;
  } else {
    escapeDown_ = false;
    heldSinceBox_ = false;
  }
  return Event_Skip;
}

}  // namespace toolcatalog
