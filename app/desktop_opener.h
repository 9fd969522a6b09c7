// Hands an address to the desktop's open operation (xdg-open on Linux).
#pragma once

#include <functional>
#include <string>

#include "browsing.h"

namespace toolcatalog {

class DesktopOpener : public IAddressOpener {
 public:
  // Told of each address handed over, and whether the opener could be started at all.
  using Told = std::function<void(const std::string& address, bool started)>;
  void OnOpened(Told told) { told_ = std::move(told); }

  // Starts the opener with the address as its one argument, no shell, without waiting for it.
  void Open(const std::string& address) override;

 private:
  Told told_;
};

}  // namespace toolcatalog
