// What the application object asks of the desktop session it runs in, as each system answers it
// (desktop_session_gtk.cpp, desktop_session_win.cpp).
#pragma once

#include <string>

namespace toolcatalog {

// Names the program to the desktop, which matches its windows to their launcher and icon by it.
void NameProgram(const char* desktopId);
// "" when the session can take the user's keys and clicks, else a sentence for standard error.
std::string UnusableSessionText();
// The sentence for standard error when the toolkit could not start (no display).
std::string NoDisplayText();
// The sentence for standard error when no font draws the window's Chinese labels.
std::string NoChineseFontText();

}  // namespace toolcatalog
