// Which addresses are fetched without the user's proxy.
#pragma once

#include <string_view>

namespace toolcatalog {

// Whether `host` (as libcurl's URL parser gives it: an IPv6 literal in brackets) names this
// machine's loopback: 127.0.0.0/8, ::1, an IPv4-mapped 127.x address, or "localhost". Browsers
// never send those through a proxy; a proxy in the environment must not stand in for a server on
// the user's own machine.
bool IsLoopbackHost(std::string_view host);

// Whether the absolute address `url` (as sent) is on a loopback host, and so fetched directly
// whatever http_proxy, all_proxy or no_proxy say. False for an address with no host.
bool GoesDirect(const char* url);

}  // namespace toolcatalog
