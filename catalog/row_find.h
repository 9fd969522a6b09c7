// Finding a row in a long list, as a find field does.
#pragma once

#include <string>
#include <string_view>

#include "row_store.h"

namespace toolcatalog {

// Whether `text` holds `lowerNeedle` (in lower case) if its ASCII letters are taken in lower case.
bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view lowerNeedle);

// The first row after `from` (before it, for `forward` false), going round the end, whose name or
// address as the window draws them contains `needle` without regard to the case of ASCII letters;
// `from` itself comes last. -1 when no row does. The needle and the rows are text in `charset`: a
// match never starts or ends inside a character.
int FindRow(const RowStore& rows, std::string_view needle, int from, bool forward,
            const std::string& charset);

// The first row from `start` on (going round the end) whose name as the window draws it begins
// with `typed`, UTF-8 text, ASCII letters in either case, as type-ahead in a list finds one. -1
// when no row does or `typed` is empty.
int FindRowBeginning(const RowStore& rows, std::string_view typed, int start,
                     const std::string& charset);

}  // namespace toolcatalog
