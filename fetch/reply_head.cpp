/*
 * Reads header lines of an HTTP reply and decides what to make of a redirect. ResolveLocation
 * turns a Location value into an absolute address, or throws when it cannot; JudgeRedirect then
 * has the means to compare such an address with the site and with the address it came from.
 * Addresses are taken apart by libcurl's URL parser, on a handle made for each call, so the
 * functions share no state.
 */
#include "fetch/reply_head.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <new>

#include "base/ascii.h"
#include "base/outside_input.h"

namespace toolcatalog {

namespace {

// A CURLU handle, freed with the scope.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A part that is missing and a call that fails both give an empty string. The text is copied
// before libcurl's own is freed.
std::string UrlPart(CURLU* url, CURLUPart which) {
  char* part = nullptr;
  std::string result;
  if (curl_url_get(url, which, &part, 0) == CURLUE_OK && part != nullptr) result = part;
  curl_free(part);
  return result;
}

// Where an address is served: scheme and host in lower case, and the port (the scheme's own when
// none is written). All empty for an address that has none.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

Origin OriginOf(const std::string& url) {
  const UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                     CURLUE_OK) {
    return {};
  }
  char* port = nullptr;
  std::string portText;
  if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
      port != nullptr) {
    portText = port;
  }
  curl_free(port);
  return {AsciiLower(UrlPart(handle.get(), CURLUPART_SCHEME)),
          AsciiLower(UrlPart(handle.get(), CURLUPART_HOST)), portText};
}

// A redirect's target that no browser would follow.
CInternetException MalformedRedirect(const std::string& url, std::string_view location) {
  return CInternetException(
      CURLE_WEIRD_SERVER_REPLY, FetchFailure::kBrokenReply, url,
      "the server redirected to a malformed address: " + Printable(location, 300));
}

}  // namespace

// Other 3xx replies, such as 300 and 304, are not followed.
bool IsFollowedStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string ResolveLocation(const std::string& base, std::string_view location,
                            const std::string& url) {
  for (const char c : location) {
    // As a signed char, a byte from 0x80 up would be negative and be refused as a control
    // character.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) throw MalformedRedirect(url, location);
  }
  std::string_view reference = location.substr(0, location.find('#'));
  std::string encoded;
  for (const char c : reference) {
    const auto b = static_cast<unsigned char>(c);
    // The percent sign is not in the set, so escapes already there are not escaped twice: "a
    // b%20c" becomes "a%20b%20c".
    if (b >= 0x80 || std::string_view(" \"<>`{}|\\^").find(c) != std::string_view::npos) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", b);
      encoded += escape;
    } else {
      encoded.push_back(c);
    }
  }
  const UrlHandle resolver(curl_url());
  if (!resolver) throw std::bad_alloc();
  // The base goes in first: libcurl resolves a relative address set afterwards against what the
  // handle holds.
  if (curl_url_set(resolver.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    throw MalformedRedirect(url, location);
  }
  // An empty reference is the current document itself.
  if (encoded.empty()) {
    // For "" or "#top" the answer is the base address without its fragment.
    if (curl_url_set(resolver.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
      throw MalformedRedirect(url, location);
    }
  } else if (curl_url_set(resolver.get(), CURLUPART_URL, encoded.c_str(),
                          CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw MalformedRedirect(url, location);
  }
  std::string resolved = UrlPart(resolver.get(), CURLUPART_URL);
  if (resolved.empty()) throw MalformedRedirect(url, location);
  return resolved;
}

// `name` must be in lower case, as only the line's side is lowered. A header with nothing after
// the colon gives an empty value, not nullopt. The value points into `line`, which must outlive
// it.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      AsciiLower(line.substr(0, name.size())) != name) {
    return std::nullopt;
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

RedirectVerdict JudgeRedirect(const std::string& siteRoot, const std::string& from,
                              const std::string& to) {
  const Origin site = OriginOf(siteRoot);
  const Origin source = OriginOf(from);
  const Origin target = OriginOf(to);
  // Compared with the address just left, not the site, and tested first: after an upgrade to
  // https, going back to the site's own http address is still a downgrade.
  if (source.scheme == "https" && target.scheme == "http") return RedirectVerdict::kDowngrade;
  // Without this, two addresses that do not parse would compare equal below and be followed.
  if (target.host.empty() || site.host.empty()) return RedirectVerdict::kOffSite;
  if (target == site) return RedirectVerdict::kFollow;
  const bool upgrade = site.scheme == "http" && site.port == "80" && target.scheme == "https" &&
                       target.port == "443" && target.host == site.host;
  return upgrade ? RedirectVerdict::kFollow : RedirectVerdict::kOffSite;
}

}  // namespace toolcatalog
