#include "outside_input.h"

namespace toolcatalog {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out.push_back(kHex[(value >> 4) & 0xF]);
  out.push_back(kHex[value & 0xF]);
}

}  // namespace

std::string WithoutCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    if (start < done) continue;
    // The authority ends at the path, query or fragment, or at a blank or quote around the
    // address in a message.
    const std::size_t end = text.find_first_of("/?#'\" \t\r\n<>", start);
    const std::string_view authority =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) continue;
    const std::string_view user = authority.substr(0, at);
    out.append(text.substr(done, start - done));
    const std::size_t colon = user.find(':');
    if (colon != std::string_view::npos) {
      out.append(user.substr(0, colon));
      out += ":***";
    } else {
      out += "***";
    }
    done = start + at;  // the '@' on
  }
  out.append(text.substr(done));
  return out;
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
