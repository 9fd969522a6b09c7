// The desktop's open operation on Linux: xdg-open, started without a shell, its end told by
// the toolkit's loop.
#include <wx/filefn.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/desktop_opener.h"

namespace toolcatalog {

namespace {

// xdg-open's exit status when it found no program for the address ("no method available").
constexpr int kNoMethod = 3;
// What the toolkit's child reports when exec itself failed.
constexpr int kExecFailed = 255;

// One running xdg-open. The toolkit deletes nothing of a process without a parent to tell: the
// object ends itself once it has told its end (the toolkit's way for detached processes).
class OpenerProcess : public wxProcess {
 public:
  OpenerProcess(std::weak_ptr<DesktopOpener::Told> told, std::string address)
      : told_(std::move(told)), address_(std::move(address)) {}

  void OnTerminate(int, int status) override {
    if (const auto told = told_.lock(); told != nullptr && *told != nullptr && status != 0) {
      (*told)(address_, status == kNoMethod     ? OpenOutcome::kNoProgram
                        : status == kExecFailed ? OpenOutcome::kNotStarted
                                                : OpenOutcome::kFailed);
    }
    delete this;
  }

 private:
  std::weak_ptr<DesktopOpener::Told> told_;
  std::string address_;
};

}  // namespace

void DesktopOpener::Open(const std::string& address) {
  // The address is plain ASCII by now. xdg-open must be on PATH: started, it is told of when it
  // ends, by the toolkit's loop (a child's end comes to it as any other event).
  const char* const pathVariable = std::getenv("PATH");
  wxString found;
  const bool onPath = pathVariable != nullptr && wxFindFileInPath(&found, pathVariable, "xdg-open");
  long pid = 0;
  if (onPath) {
    auto process = std::make_unique<OpenerProcess>(told_, address);
    const char* const argv[] = {"xdg-open", address.c_str(), nullptr};
    pid = wxExecute(argv, wxEXEC_ASYNC, process.get());
    if (pid > 0) process.release();  // it ends itself when xdg-open has ended
  }
  if (*told_) (*told_)(address, pid > 0 ? OpenOutcome::kHandedOver : OpenOutcome::kNotStarted);
}

std::string NotStartedText(const std::string& address) {
  return "无法启动 xdg-open，没有打开：" + address +
         "。请安装 xdg-utils，或用右键菜单的“复制地址”在浏览器中打开。";
}

}  // namespace toolcatalog
