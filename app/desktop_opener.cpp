#include "app/desktop_opener.h"

#include <string_view>

namespace toolcatalog {

namespace {

// The address's last part, what a person knows it by (a file's name), or the address itself.
std::string_view ShortName(std::string_view address) {
  const std::size_t query = address.find_first_of("?#");
  std::string_view path = address.substr(0, query);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::size_t host = path.find("://");
  if (slash == std::string_view::npos || host == std::string_view::npos || slash <= host + 2) {
    return address;  // no path: the site itself
  }
  const std::string_view name = path.substr(slash + 1);
  return name.empty() ? address : name;
}

}  // namespace

std::string OpenOutcomeText(const std::string& address, OpenOutcome outcome) {
  const std::string name(ShortName(address));
  switch (outcome) {
    case OpenOutcome::kHandedOver:
      return "已交给桌面打开：" + address;
    case OpenOutcome::kNotStarted:
      return NotStartedText(address);
    case OpenOutcome::kNoProgram:
      return "没有打开 " + name +
             "：桌面没有设置打开这类文件或地址的程序。请在系统设置的“默认应用程序”中为它选一个，"
             "或用右键菜单的“复制地址”在浏览器中打开。";
    case OpenOutcome::kFailed:
      return "桌面没能打开 " + name +
             "：打开它的程序报告了错误。可以用右键菜单的“复制地址”在浏览器中打开。";
  }
  return address;
}

}  // namespace toolcatalog
