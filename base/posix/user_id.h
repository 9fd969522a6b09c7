// Who a user is to the system, as the owner checks compare it: on a POSIX system its user id.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace toolcatalog {

using UserId = uid_t;

// The user the program runs as.
inline UserId CurrentUser() {
  return geteuid();
}

}  // namespace toolcatalog
