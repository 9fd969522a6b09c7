/*
 * Letter case is folded byte by byte through the header's one-character AsciiLower, while
 * Printable escapes bytes into plain ASCII.
 */
#include "base/ascii.h"

#include <algorithm>

namespace toolcatalog {

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string Printable(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string_view kept = text.substr(0, limit);
  std::string out;
  out.reserve(kept.size());
  for (const char c : kept) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so a literal \x41 in the input comes out as \x5cx41 and
    // cannot be mistaken for an escaped byte.
    if (b >= 0x20 && b < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  if (kept.size() < text.size()) out += "...";
  return out;
}

}  // namespace toolcatalog
