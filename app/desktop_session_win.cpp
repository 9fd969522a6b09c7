#include <string>

#include "app/desktop_session.h"

namespace toolcatalog {

// Windows matches a window to its Start-menu entry by the program's path, which the installer's
// shortcut names: an id of our own would part the two.
void NameProgram(const char*) {}

// A Windows desktop always has its keyboard and pointer.
std::string UnusableSessionText() {
  return {};
}

std::string NoDisplayText() {
  return "the window could not be opened on this desktop; toolcatalog-cli lists the catalogue "
         "in a console";
}

std::string NoChineseFontText() {
  return "no font for Chinese is installed, so the window's labels show as boxes; add one, for "
         "example Settings > Apps > Optional features > Chinese (Simplified) Supplemental Fonts";
}

}  // namespace toolcatalog
