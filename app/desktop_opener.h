// Hands an address to the desktop's open operation (xdg-open on Linux).
#pragma once

#include "browsing.h"

namespace toolcatalog {

class DesktopOpener : public IAddressOpener {
 public:
  // Starts the opener with the address as its one argument, no shell, without waiting for it.
  void Open(const std::string& address) override;
};

}  // namespace toolcatalog
