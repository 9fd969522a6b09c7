// Hands an address to the desktop's open operation (xdg-open on Linux, the shell's ShellExecute on
// Windows: desktop_opener_*.cpp) and tells how it went.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "catalog/browsing.h"

namespace toolcatalog {

// How a hand-over to the desktop went, as far as the window can know.
enum class OpenOutcome {
  kHandedOver,  // xdg-open started; it may still fail, and then says so once more
  kNotStarted,  // no xdg-open could be started
  kNoProgram,   // xdg-open found no program for the address (its status 3)
  kFailed,      // xdg-open or the program it started failed (any other status but 0)
};

class DesktopOpener : public IAddressOpener {
 public:
  // Told of each address handed over, then again if xdg-open ends with a failure. Always on the
  // window's thread, from the toolkit's loop.
  using Told = std::function<void(const std::string& address, OpenOutcome outcome)>;
  void OnOpened(Told told) { *told_ = std::move(told); }
  // Told of each address not handed over, and why.
  using Refusal = std::function<void(const std::string& address, const std::string& why)>;
  void OnRefused(Refusal refused) { refused_ = std::move(refused); }

  // Starts the opener with the address as its one argument, no shell. Its end is told by the
  // toolkit's loop when it comes: nothing waits for it.
  void Open(const std::string& address) override;
  void Refused(const std::string& address, const std::string& why) override {
    if (refused_) refused_(address, why);
  }

 private:
  // Shared with the processes still running, which outlive a window closed before they end and
  // then tell nobody.
  std::shared_ptr<Told> told_ = std::make_shared<Told>();
  Refusal refused_;
};

// The status line's sentence when the open operation could not be started at all (what to
// install or do differs by system).
std::string NotStartedText(const std::string& address);

// The status line's sentence for an outcome, UTF-8: what could not be opened, why and what to do.
std::string OpenOutcomeText(const std::string& address, OpenOutcome outcome);

}  // namespace toolcatalog
