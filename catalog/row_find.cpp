#include "catalog/row_find.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/text_convert.h"
#include "catalog/display_text.h"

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
  // Rows are matched as they are drawn, in UTF-8, where folding bytes is exact: every byte of a
  // longer character is 0x80 or more, so a match never starts or ends inside one.
  const std::string lowered = AsciiLower(ToUtf8(needle, charset, InvalidBytes::kKeep));
  std::string scratch;
  auto nameMatches = [&](int row) {
    return ContainsIgnoringAsciiCase(
        SearchableText(rows.Name(row), charset, DisplayColumn::kName, scratch), lowered);
  };
  // Most addresses are the store's root and a rest, and both are plain ASCII, drawn as written.
  // The bytes of a match then lie in the root (checked once), in the rest, or across the seam:
  // where the root ends with the needle's first k bytes (found once too), the rest must begin
  // with the others. Any other address is put together and matched as it is drawn.
  const std::string_view root = rows.Root();
  const bool rootPlain = ShownAsWritten(root, DisplayColumn::kAddress, false);
  const bool rootHolds = rootPlain && ContainsIgnoringAsciiCase(root, lowered);
  std::vector<std::size_t> seams;
  for (std::size_t k = 1; rootPlain && k < lowered.size() && k <= root.size(); ++k) {
    if (ContainsIgnoringAsciiCase(root.substr(root.size() - k), lowered.substr(0, k)))
      seams.push_back(k);
  }
  std::string whole;
  auto addressMatches = [&](int row) {
    const RowStore::AddressParts parts = rows.Parts(static_cast<std::size_t>(row));
    // Neither plain part begins or ends with a blank, so together they are drawn as written.
    if (ShownAsWritten(parts.rest, DisplayColumn::kAddress, false) &&
        (parts.root.empty() ||
         (rootPlain && parts.root.size() + parts.rest.size() <= DisplayLimits{}.inputBytes))) {
      return ContainsIgnoringAsciiCase(parts.rest, lowered) ||
             (!parts.root.empty() &&
              (rootHolds || std::any_of(seams.begin(), seams.end(), [&](std::size_t k) {
                 const std::size_t after = lowered.size() - k;
                 return parts.rest.size() >= after &&
                        ContainsIgnoringAsciiCase(parts.rest.substr(0, after), lowered.substr(k));
               })));
    }
    const std::string_view address = rows.Address(static_cast<std::size_t>(row), whole);
    return ContainsIgnoringAsciiCase(
        SearchableText(address, charset, DisplayColumn::kAddress, scratch), lowered);
  };
  if (from < -1 || from >= count) from = -1;
  for (int k = 1; k <= count; ++k) {
    int row = forward ? from + k : from - k;
    row = ((row % count) + count) % count;
    if (nameMatches(row) || addressMatches(row)) return row;
  }
  return -1;
}

long FindRowBeginningWith(const RowStore& rows, std::string_view typed, long from, bool after,
                          const std::string& charset) {
  const long count = static_cast<long>(rows.Size());
  if (count == 0 || typed.empty()) return -1;
  // Matched as drawn, in UTF-8, where folding ASCII letters never touches a longer character.
  const std::string lowered = AsciiLower(typed);
  std::string scratch;
  const long start = std::max(0L, from) + (after ? 1 : 0);
  for (long step = 0; step < count; ++step) {
    const long row = (start + step) % count;
    const std::string_view shown = SearchableText(rows.Name(static_cast<std::size_t>(row)), charset,
                                                  DisplayColumn::kName, scratch);
    if (shown.size() >= lowered.size() &&
        ContainsIgnoringAsciiCase(shown.substr(0, lowered.size()), lowered)) {
      return row;
    }
  }
  return -1;
}

}  // namespace toolcatalog
