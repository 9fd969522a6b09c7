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
  // Told of each address not handed over, and why.
  using Refusal = std::function<void(const std::string& address, const std::string& why)>;
  void OnRefused(Refusal refused) { refused_ = std::move(refused); }

  // Starts the opener with the address as its one argument, no shell, without waiting for it.
  void Open(const std::string& address) override;
  void Refused(const std::string& address, const std::string& why) override {
    if (refused_) refused_(address, why);
  }

 private:
  Told told_;
  Refusal refused_;
};

}  // namespace toolcatalog
