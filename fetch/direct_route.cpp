/*
 * Tells from an address's text alone, with no DNS lookup, whether it is on this machine: libcurl's
 * parser takes out the host, which is then matched as a name or a literal address.
 */
#include "fetch/direct_route.h"

#include <arpa/inet.h>  // in6_addr and its tests too
#include <curl/curl.h>

#include <memory>
#include <string>

#include "base/ascii.h"

namespace toolcatalog {

bool IsLoopbackHost(std::string_view host) {
  std::string name = AsciiLower(host);
  if (!name.empty() && name.back() == '.') name.pop_back();  // the root of the DNS
  if (name == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  // The size test comes first because the host "." is empty by now, and front() needs a character.
  if (name.size() < 2 || name.front() != '[' || name.back() != ']') return false;
  name = name.substr(1, name.size() - 2);
  // A zone ("%25eth0" in an address, "%eth0" from the parser) does not change the address.
  if (const std::size_t zone = name.find('%'); zone != std::string::npos) name.resize(zone);
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool GoesDirect(const char* url) {
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  char* host = nullptr;
  bool direct = false;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    direct = IsLoopbackHost(host);
  }
  // The host string is libcurl's allocation, so curl_free releases it; null is fine.
  curl_free(host);
  return direct;
}

}  // namespace toolcatalog
