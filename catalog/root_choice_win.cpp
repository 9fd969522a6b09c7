// Where Windows keeps the user's settings file: the roaming application data folder.
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "base/windows/windows_text.h"
#include "catalog/root_choice.h"

namespace toolcatalog {

std::string UserSettingsFile() {
  wchar_t* folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  std::wstring path = SUCCEEDED(found) ? folder : L"";
  CoTaskMemFree(folder);
  if (path.empty()) return {};
  path += L"\\toolcatalog\\toolcatalog.conf";
  // Paths are byte text in the ANSI code page here: a folder that code page cannot write is no
  // place the program can name, and so none.
  return AnsiFromWide(path);
}

}  // namespace toolcatalog
