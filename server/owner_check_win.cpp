#include <cstdio>

#include "server/owner_check.h"

namespace toolcatalog {

// The scripts that call the check run on Linux only; the window asks Windows itself.
int CheckOwnerMode(int, char**) {
  std::fprintf(stderr, "toolcatalog-site: --check-owner is not available on Windows\n");
  return kOwnerUsage;
}

}  // namespace toolcatalog
