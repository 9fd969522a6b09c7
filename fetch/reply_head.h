// What the fetch engine reads in a reply's head, and where its redirects may lead: the header
// lines' values, the statuses that redirect, a Location made absolute as a browser makes it, and
// the policy that keeps redirects on the site.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fetch/fetch_types.h"

namespace toolcatalog {

enum class RedirectVerdict { kFollow, kOffSite, kDowngrade };

// Whether a redirect from the address `from` to `to` is followed on the site at `siteRoot` (all
// three absolute, as sent): only within the root's origin (scheme, host and port, a missing port
// being the scheme's own), or from http on port 80 up to https on port 443 of the root's host;
// never from https down to http, which is a downgrade rather than merely off the site.
RedirectVerdict JudgeRedirect(const std::string& siteRoot, const std::string& from,
                              const std::string& to);

// The statuses a browser follows to a Location; any other status's body is the page.
bool IsFollowedStatus(long status);

// A Location header's value made an absolute address the way a browser makes it: the fragment
// dropped, the bytes an address cannot carry (space, quotes, angle brackets, bytes >= 0x80)
// percent-encoded, then resolved against `base` (RFC 3986). Throws CInternetException (a broken
// reply naming `url`) for control bytes or an address that cannot be resolved.
std::string ResolveLocation(const std::string& base, std::string_view location,
                            const std::string& url);

// The value of a header line named `name` (in lower case; the line's case aside), blanks around
// it dropped; nullopt for a line of another name.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name);

}  // namespace toolcatalog
