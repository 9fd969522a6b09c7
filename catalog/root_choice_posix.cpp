// Where a POSIX system keeps the user's settings file.
#include <cstdlib>
#include <string>

#include "catalog/root_choice.h"

namespace toolcatalog {

std::string UserSettingsFile() {
  return SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace toolcatalog
