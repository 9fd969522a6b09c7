// Numbers in options and messages, read and written the same way whatever the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toolcatalog {

// A number as C writes it ("1.5", "0.02"), whatever the locale's decimal sign: messages and
// options read and write numbers the same way everywhere.
std::string FormatNumber(double value);

// `text` read whole as a decimal number with a point ("0.5", "2", "1e3"), whatever the locale;
// false when it is not one (a comma, blanks, trailing bytes, nothing).
bool ParseNumber(std::string_view text, double& value);

// A TCP port written in decimal digits alone (no sign, no blanks, at most five digits), 0 to 65535.
std::optional<int> ParsePort(std::string_view text);

}  // namespace toolcatalog
