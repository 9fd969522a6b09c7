#include "desktop_opener.h"

#include <wx/utils.h>

#include "text_convert.h"

namespace toolcatalog {

void DesktopOpener::Open(const std::string& address) {
  // wxLaunchDefaultApplication runs xdg-open asynchronously and reaps it; its result is not ours
  // to report, the desktop shows its own message when nothing can open the address.
  const wxCSConv charset(LocaleCharset());
  wxLaunchDefaultApplication(wxString(address.data(), charset, address.size()));
}

}  // namespace toolcatalog
