// How the window words a failed fetch.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "browser.h"
#include "fetch_types.h"

namespace toolcatalog {

// The error box's text, UTF-8: a short Chinese sentence on what failed, the address that failed
// (the last after redirects) as the list would draw it, and the technical reason on a line of
// its own.
std::string ErrorBoxText(const CInternetException& error, const std::string& charset);

// Up to this many kinds a search left out are told in full, each as its error box would.
inline constexpr std::size_t kFailuresInFull = 3;

// The tooltip of a search's note on the kinds it left out, UTF-8: each kind's label and error box
// text while there are few, else one sentence a kind of failure with the labels of its kinds, so
// sixteen failures still fit a small screen.
std::string SearchFailureText(const std::vector<FailedKind>& failed, const std::string& charset);

}  // namespace toolcatalog
