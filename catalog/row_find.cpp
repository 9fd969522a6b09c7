#include "row_find.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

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
  // Most addresses are the store's root and a rest. The bytes of a match lie in the root
  // (checked once), in the rest, or across the seam: where the root ends with the needle's first
  // k bytes (found once too), the rest must begin with the others. Only an address found so in
  // another charset than UTF-8 is put together, to be checked again.
  const std::string_view root = rows.Root();
  const bool rootHolds = ContainsIgnoringAsciiCase(root, lowered);
  std::vector<std::size_t> seams;
  for (std::size_t k = 1; k < lowered.size() && k <= root.size(); ++k) {
    if (ContainsIgnoringAsciiCase(root.substr(root.size() - k), lowered.substr(0, k)))
      seams.push_back(k);
  }
  std::string scratch;
  auto addressMatches = [&](int row) {
    const RowStore::AddressParts parts = rows.Parts(static_cast<std::size_t>(row));
    const bool bytes =
        ContainsIgnoringAsciiCase(parts.rest, lowered) ||
        (!parts.root.empty() &&
         (rootHolds || std::any_of(seams.begin(), seams.end(), [&](std::size_t k) {
            const std::size_t after = lowered.size() - k;
            return parts.rest.size() >= after &&
                   ContainsIgnoringAsciiCase(parts.rest.substr(0, after), lowered.substr(k));
          })));
    if (!bytes || utf8) return bytes;
    const std::string_view address = rows.Address(static_cast<std::size_t>(row), scratch);
    return ContainsIgnoringAsciiCase(ToUtf8(address, charset, InvalidBytes::kKeep), loweredUtf8);
  };
  if (from < -1 || from >= count) from = -1;
  for (int k = 1; k <= count; ++k) {
    int row = forward ? from + k : from - k;
    row = ((row % count) + count) % count;
    if (matches(rows.Name(row)) || addressMatches(row)) return row;
  }
  return -1;
}

long FindRowBeginningWith(const RowStore& rows, std::string_view typed, long from, bool after,
                          const std::string& charset) {
  std::string needle;
  try {
    needle = AsciiLower(ConvertUtf8(typed, charset));
  } catch (const std::exception&) {
    return -1;
  }
  // Folding bytes is exact in UTF-8. In another charset a character's second byte may look like
  // an ASCII letter: a name found so is checked again in UTF-8.
  const bool utf8 = IsUtf8Charset(charset);
  const std::string typedLower = AsciiLower(typed);
  auto begins = [&](std::string_view name) {
    if (name.size() < needle.size() ||
        !EqualsIgnoringAsciiCase(name.substr(0, needle.size()), needle)) {
      return false;
    }
    return utf8 || AsciiLower(ToUtf8(name.substr(0, needle.size()), charset,
                                     InvalidBytes::kKeep)) == typedLower;
  };
  const long count = static_cast<long>(rows.Size());
  const long start = std::max(0L, from) + (after ? 1 : 0);
  for (long step = 0; step < count; ++step) {
    const long row = (start + step) % count;
    if (begins(rows.Name(static_cast<std::size_t>(row)))) return row;
  }
  return -1;
}

}  // namespace toolcatalog
