// Whether a page read as UTF-8 may be in another encoding: what its reply's Content-Type says,
// how it begins, and how many of its sequences beyond ASCII are not UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fetch_types.h"

namespace toolcatalog {

// The charset parameter of a Content-Type value ("text/html; charset=gbk" gives "gbk"; quotes
// removed), or empty when it has none.
std::string CharsetParameter(std::string_view contentType);

// Whether a charset's name is one whose text reads unchanged as UTF-8: UTF-8 itself however it is
// written ("utf-8", "UTF8"), and ASCII ("us-ascii", "ascii", "ANSI_X3.4-1968").
bool ReadsAsUtf8(std::string_view charset);

// The byte-order mark a body's first bytes (up to four) hold, other than UTF-8's: "UTF-32LE",
// "UTF-32BE", "UTF-16LE" or "UTF-16BE"; empty for none.
std::string_view ForeignByteOrderMark(std::string_view firstBytes);

// The doubt about a page, one at most: the header's charset first, then the byte-order mark,
// then the count (`characters` beyond ASCII and `invalid` sequences, from Utf8Tally).
PageEncoding JudgeEncoding(std::string_view contentType, std::string_view firstBytes,
                           std::uint64_t characters, std::uint64_t invalid);

}  // namespace toolcatalog
