#include <gdk/gdk.h>
#include <glib.h>

#include <cstdlib>
#include <string>

#include "app/desktop_session.h"

namespace toolcatalog {

// wx makes the display name the windows' class, which the desktop entry names (StartupWMClass);
// GTK gives the program's name as the window's app id on Wayland and the instance part of
// WM_CLASS on X11. Both name the desktop entry, so that docks match the window to its launcher
// and icon either way.
void NameProgram(const char* desktopId) {
  g_set_prgname(desktopId);
}

// A compositor may offer no seat at all (a headless one): nothing could type or point in the
// window, and the toolkit's modal run would crash on the missing seat. Said plainly instead.
std::string UnusableSessionText() {
  if (GdkDisplay* display = gdk_display_get_default();
      display != nullptr && gdk_display_get_default_seat(display) == nullptr) {
    return "the desktop session offers no keyboard or pointer (no input seat), so the window "
           "could not be used; toolcatalog-cli lists the catalogue in a terminal";
  }
  return {};
}

std::string NoDisplayText() {
  const char* display = std::getenv("DISPLAY");
  return std::string("cannot open a display (DISPLAY=") + (display != nullptr ? display : "") +
         "): the window needs a graphical session; toolcatalog-cli lists the catalogue in a "
         "terminal";
}

std::string NoChineseFontText() {
  return "no font for Chinese is installed, so the window's labels show as boxes; install one, "
         "for example the package fonts-noto-cjk or fonts-wqy-microhei";
}

}  // namespace toolcatalog
