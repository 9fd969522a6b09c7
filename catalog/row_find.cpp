#include "row_find.h"

#include <cstring>

#include "ascii.h"
#include "text_convert.h"

namespace toolcatalog {

// The needle's first byte is looked for in both cases with memchr, so most of a row is passed
// over at once.
bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (text.size() < needle.size()) return false;
  const char first = needle[0];
  const char upper = AsciiUpper(first);
  const char* p = text.data();
  const char* const last = text.data() + text.size() - needle.size();
  while (p <= last) {
    const std::size_t span = static_cast<std::size_t>(last - p) + 1;
    const char* a = static_cast<const char*>(std::memchr(p, first, span));
    const char* b =
        upper != first ? static_cast<const char*>(std::memchr(p, upper, span)) : nullptr;
    const char* q = a == nullptr ? b : b == nullptr ? a : std::min(a, b);
    if (q == nullptr) return false;
    std::size_t i = 1;
    while (i < needle.size() && AsciiLower(q[i]) == needle[i]) ++i;
    if (i == needle.size()) return true;
    p = q + 1;
  }
  return false;
}

int FindRow(const RowStore& rows, std::string_view needle, int from, bool forward,
            const std::string& charset) {
  const int count = static_cast<int>(rows.Size());
  if (count == 0 || needle.empty()) return -1;
  // Folding bytes is exact in UTF-8, where every byte of a longer character is 0x80 or more. In
  // another charset a character's second byte may look like an ASCII letter: the rows found
  // that way are checked again in UTF-8.
  const bool utf8 = IsUtf8Charset(charset);
  const std::string lowered = AsciiLower(needle);
  const std::string loweredUtf8 =
      utf8 ? std::string() : AsciiLower(ToUtf8(needle, charset, InvalidBytes::kKeep));
  auto matches = [&](std::string_view field) {
    if (!ContainsIgnoringAsciiCase(field, lowered)) return false;
    return utf8 ||
           ContainsIgnoringAsciiCase(ToUtf8(field, charset, InvalidBytes::kKeep), loweredUtf8);
  };
  std::string address;
  if (from < -1 || from >= count) from = -1;
  for (int k = 1; k <= count; ++k) {
    int row = forward ? from + k : from - k;
    row = ((row % count) + count) % count;
    if (matches(rows.Name(row)) || matches(rows.Address(row, address))) return row;
  }
  return -1;
}

}  // namespace toolcatalog
