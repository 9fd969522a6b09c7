// How the window words a failed fetch.
#pragma once

#include <string>

#include "fetch_types.h"

namespace toolcatalog {

// The error box's text, UTF-8: a short Chinese sentence on what failed, the address that failed
// (the last after redirects) as the list would draw it, and the technical reason on a line of
// its own.
std::string ErrorBoxText(const CInternetException& error, const std::string& charset);

}  // namespace toolcatalog
