// On POSIX systems the desktop's launcher starts and shares the user's catalogue server (it
// hands the window its root and lock), so the program itself starts none.
#include <stdexcept>

#include "catalog/own_site.h"

namespace toolcatalog {

struct OwnSite::Process {};

OwnSite::OwnSite(const std::string& /*program*/, std::chrono::milliseconds /*wait*/) {
  throw std::runtime_error(
      "the catalogue server is started by toolcatalog-launcher on this system, not by the program");
}

OwnSite::~OwnSite() = default;

bool OwnSite::Running() const {
  return false;
}

std::unique_ptr<OwnSite> StartOwnSiteFor(ChosenRoot& /*chosen*/) {
  return nullptr;
}

}  // namespace toolcatalog
