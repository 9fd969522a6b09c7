// An Escape late for a progress box: by the clock, and by a key held since the box went.
#include <gtest/gtest.h>
#include <wx/event.h>

#include "app/escape_guard.h"

namespace toolcatalog {
namespace {

using namespace std::chrono_literals;

void Key(EscapeGuard& guard, wxEventType type, int code = WXK_ESCAPE) {
  wxKeyEvent event(type);
  event.m_keyCode = code;
  guard.FilterEvent(event);
}

TEST(EscapeGuard, AnEscapeJustAfterTheBoxOrHeldSinceIsTheBoxs) {
  struct Case {
    const char* name;
    bool downAtClose;       // the Escape that stopped the load still held when the box went
    bool releasedAfter;     // and let go after that
    bool otherKeyReleased;  // another key let go meanwhile
    std::chrono::milliseconds later;  // the next Escape, after the box went
    bool meantForBox;
  };
  const Case cases[] = {
      {"pressed at once", false, false, false, 100ms, true},
      {"pressed just within the moment", false, false, false, 900ms, true},
      {"pressed after the moment", false, false, false, 1100ms, false},
      {"held since the box, repeating", true, false, false, 3000ms, true},
      {"held, another key let go", true, false, true, 3000ms, true},
      {"held, let go, pressed again later", true, true, false, 3000ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EscapeGuard::Clock::time_point now{1h};
    EscapeGuard guard([&now] { return now; });
    EXPECT_FALSE(guard.MeantForBox()) << "no box yet";
    if (c.downAtClose) Key(guard, wxEVT_CHAR_HOOK);
    guard.BoxClosed();
    if (c.releasedAfter) Key(guard, wxEVT_KEY_UP);
    if (c.otherKeyReleased) Key(guard, wxEVT_KEY_UP, WXK_RETURN);
    now += c.later;
    Key(guard, wxEVT_CHAR_HOOK);
    EXPECT_EQ(guard.MeantForBox(), c.meantForBox);
  }
}

}  // namespace
}  // namespace toolcatalog
