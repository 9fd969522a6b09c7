#include "base/outside_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/text_convert.h"

namespace toolcatalog {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out.push_back(kHex[(value >> 4) & 0xF]);
  out.push_back(kHex[value & 0xF]);
}

}  // namespace

namespace {

// Where an address in a message ends: it is written between blanks, quotes or angle brackets.
constexpr std::string_view kAroundAddress = " \t\r\n'\"<>";

bool AllDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The position of the '@' that ends the user part of `address` (what follows its scheme's "://",
// or the whole of a scheme-less one, up to where it ends in a message); npos when it has none.
// libcurl ends the authority at the first '/', '?' or '#', but a password may hold those too: then
// the user name reads as a host and the password's start as its port, which no port is (digits).
std::size_t UserPartEnd(std::string_view address) {
  const std::size_t end = address.find_first_of("/?#");
  const std::string_view authority = address.substr(0, end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) return at;
  if (end == std::string_view::npos) return std::string_view::npos;
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos || authority.starts_with('[') ||
      AllDigits(authority.substr(colon + 1))) {
    return std::string_view::npos;
  }
  return address.rfind('@');
}

// A user part as shown: the name kept when a password follows it, the password never.
std::string Masked(std::string_view user) {
  const std::size_t colon = user.find(':');
  return colon == std::string_view::npos ? "***" : std::string(user.substr(0, colon)) + ":***";
}

// The user parts of the addresses given to the program (roots, a page's address), and the
// proxy variables libcurl reads: those are masked wherever they appear, whatever bytes they hold.
std::mutex g_credentialsMutex;
std::vector<std::string> g_credentials;

constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// The user part of an address the program was given, as libcurl may read it: from after the
// scheme (or the start) to the last '@', whatever lies between. Empty when there is none.
std::string_view GivenUserPart(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::size_t scheme = address.find("://");
  const std::size_t start = scheme == std::string_view::npos || scheme > at ? 0 : scheme + 3;
  return address.substr(start, at - start);
}

void AddForms(std::vector<std::string>& into, std::string_view user) {
  if (user.empty()) return;
  into.emplace_back(user);
  // As a fetch sends it, in case a message names the address as sent.
  try {
    std::string wire = WireAddress(user, LocaleCharset());
    if (wire != user) into.push_back(std::move(wire));
  } catch (const std::exception&) {
  }
}

// `text` with each given user part that stands as one (at the start, after a slash, a blank or
// a quote, and before an '@') masked.
std::string WithoutGivenCredentials(std::string_view text) {
  std::vector<std::string> known;
  {
    const std::lock_guard lock(g_credentialsMutex);
    known = g_credentials;
  }
  for (const char* name : kProxyVariables) {
    if (const char* value = std::getenv(name)) AddForms(known, GivenUserPart(value));
  }
  if (known.empty()) return std::string(text);
  // The longest first, so a user part holding another is masked whole.
  std::sort(known.begin(), known.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const std::string& user : known) {
    const std::string shown = Masked(user);
    for (std::size_t at = out.find(user); at != std::string::npos; at = out.find(user, at)) {
      const std::size_t after = at + user.size();
      const bool starts =
          at == 0 || out[at - 1] == '/' ||
          std::string_view(" \t\r\n'\"<>(=").find(out[at - 1]) != std::string_view::npos;
      if (!starts || after >= out.size() || out[after] != '@') {
        ++at;
        continue;
      }
      out.replace(at, user.size(), shown);
      at += shown.size();
    }
  }
  return out;
}

}  // namespace

void RememberCredentialsOf(std::string_view address) {
  std::vector<std::string> forms;
  AddForms(forms, GivenUserPart(address));
  if (forms.empty()) return;
  const std::lock_guard lock(g_credentialsMutex);
  for (std::string& form : forms) {
    if (std::find(g_credentials.begin(), g_credentials.end(), form) == g_credentials.end()) {
      g_credentials.push_back(std::move(form));
    }
  }
}

std::string WithoutCredentials(std::string_view original) {
  const std::string given = WithoutGivenCredentials(original);
  const std::string_view text = given;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    if (start < done) continue;
    const std::size_t limit = text.find_first_of(kAroundAddress, start);
    const std::size_t at =
        UserPartEnd(text.substr(start, limit == std::string_view::npos ? limit : limit - start));
    if (at == std::string_view::npos) continue;
    out.append(text.substr(done, start - done));
    out += Masked(text.substr(start, at));
    done = start + at;  // the '@' on
  }
  out.append(text.substr(done));
  // A scheme-less "user:password@host" (libcurl takes a proxy so): each word of the message with
  // no scheme in it, whose part before an '@' holds a colon.
  std::string result;
  result.reserve(out.size());
  std::size_t word = 0;
  while (word < out.size()) {
    std::size_t end = out.find_first_of(kAroundAddress, word);
    if (end == std::string::npos) end = out.size();
    const std::string_view token = std::string_view(out).substr(word, end - word);
    const std::size_t at =
        token.find("://") == std::string_view::npos ? UserPartEnd(token) : std::string_view::npos;
    if (at != std::string_view::npos && token.substr(0, at).find(':') != std::string_view::npos) {
      result += Masked(token.substr(0, at));
      result.append(token.substr(at));
    } else {
      result.append(token);
    }
    if (end < out.size()) result.push_back(out[end]);
    word = end + 1;
  }
  return result;
}

std::string TerminalText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      AppendHex(out, "\\x", b);
    } else if (utf8 && b == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendHex(out, "\\u00", static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace toolcatalog
