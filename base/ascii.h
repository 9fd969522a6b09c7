// ASCII letter case, the same whatever the locale: protocol words, charset names, kinds of tool
// and finds in rows. Bytes outside A-Z and a-z, and so every byte of a longer character, are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolcatalog {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with its ASCII letters in lower case.
std::string AsciiLower(std::string_view text);

// Whether `a` and `b` are the same once their ASCII letters are taken in lower case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Bytes that came from outside (a server's reason phrase or redirect, a client's request line) made
// safe for a terminal and a message: printable ASCII kept, the backslash and every other byte
// (controls, DEL, C1, any byte of a longer character) written as \xHH. At most `limit` bytes of
// `text` are written, followed by "..." when it was cut.
std::string Printable(std::string_view text, std::size_t limit = std::string_view::npos);

}  // namespace toolcatalog
