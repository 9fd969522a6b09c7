#include "desktop_opener.h"

#include <wx/utils.h>

namespace toolcatalog {

void DesktopOpener::Open(const std::string& address) {
  // wxLaunchDefaultApplication runs xdg-open asynchronously and reaps it: it says only whether
  // xdg-open could be started; when nothing can open the address, the desktop says so itself.
  // The address is plain ASCII by now.
  const bool started = wxLaunchDefaultApplication(wxString::FromAscii(address.c_str()));
  if (told_) told_(address, started);
}

}  // namespace toolcatalog
