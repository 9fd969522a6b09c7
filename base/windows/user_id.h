// Who a user is to the system, as the owner checks compare it: on Windows the security
// identifier of the user's account, as text ("S-1-5-21-...").
#pragma once

#include <string>

namespace toolcatalog {

using UserId = std::string;

// The user the program runs as (its process token's). Throws std::runtime_error when the system
// does not say.
UserId CurrentUser();

}  // namespace toolcatalog
