// The desktop's open operation on Windows: the shell's ShellExecute, with the "open" verb, as the
// program has always opened a download there. It returns once the shell has handed the address on
// (or found nothing to hand it to), so the outcome is known at once.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

#include "app/desktop_opener.h"

namespace toolcatalog {

void DesktopOpener::Open(const std::string& address) {
  // The address is plain ASCII by now; the shell takes it in UTF-16.
  const std::wstring wide = wxString::FromUTF8(address).ToStdWstring();
  // ShellExecute's result is a number in the shape of a handle: above 32 when it worked.
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  OpenOutcome outcome = OpenOutcome::kHandedOver;
  if (result <= 32) {
    outcome = result == SE_ERR_NOASSOC || result == SE_ERR_ASSOCINCOMPLETE ? OpenOutcome::kNoProgram
              : result == 0 || result == SE_ERR_OOM ? OpenOutcome::kNotStarted
                                                    : OpenOutcome::kFailed;
  }
  if (*told_) (*told_)(address, outcome);
}

std::string NotStartedText(const std::string& address) {
  return "系统没能开始打开：" + address + "。可以用右键菜单的“复制地址”在浏览器中打开。";
}

}  // namespace toolcatalog
