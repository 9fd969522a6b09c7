/*
 * Numbers convert through std::to_chars and std::from_chars, and ports by digit arithmetic, none
 * of which consults the locale.
 */
#include "base/numbers.h"

#include <charconv>
#include <system_error>

namespace toolcatalog {

std::string FormatNumber(double value) {
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  if (error != std::errc()) return "?";
  return std::string(text, end);
}

bool ParseNumber(std::string_view text, double& value) {
  // from_chars takes no sign but '-' and no blanks: a leading '+' is accepted as C's strtod does.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // "1.5x" stops at the x, short of the end, and "1e999" is out of range; either way the caller's
  // value stays untouched.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

std::optional<int> ParsePort(std::string_view text) {
  // Five digits keep the sum within 99999, so int cannot overflow; 70000 passes here and fails the
  // range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

}  // namespace toolcatalog
