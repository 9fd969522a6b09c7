#include "desktop_opener.h"

#include <wx/utils.h>

namespace toolcatalog {

void DesktopOpener::Open(const std::string& address) {
  // wxLaunchDefaultApplication runs xdg-open asynchronously and reaps it; its result is not ours
  // to report, the desktop shows its own message when nothing can open the address. The address
  // is plain ASCII by now.
  wxLaunchDefaultApplication(wxString::FromAscii(address.c_str()));
}

}  // namespace toolcatalog
