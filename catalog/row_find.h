// Finding a row in a long list, as a find field does.
#pragma once

#include <string>
#include <string_view>

#include "catalog/row_store.h"

namespace toolcatalog {

// Whether `text` holds `lowerNeedle` (in lower case) if its ASCII letters are taken in lower case.
bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view lowerNeedle);

// The first row after `from` (before it, for `forward` false), going round the end, whose name or
// address as the window draws them contains `needle` without regard to the case of ASCII letters;
// `from` itself comes last. -1 when no row does. The needle and the rows are text in `charset`: a
// match never starts or ends inside a character.
int FindRow(const RowStore& rows, std::string_view needle, int from, bool forward,
            const std::string& charset);

// Type-ahead: the first row from `from` (from the one after it, for `after`), going round the
// end, whose name as the window draws it begins with `typed` (UTF-8) without regard to the case
// of ASCII letters. -1 when no row does or `typed` is empty. The rows are text in `charset`.
long FindRowBeginningWith(const RowStore& rows, std::string_view typed, long from, bool after,
                          const std::string& charset);

}  // namespace toolcatalog
