// Whether a page read as UTF-8 may be in another encoding: what its reply's Content-Type says,
// how it begins, and how many of its sequences beyond ASCII are not UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_convert.h"
#include "fetch/fetch_types.h"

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
// then the count (`characters` beyond ASCII and `invalid` sequences, as the page's
// Utf8Converter counted them).
PageEncoding JudgeEncoding(std::string_view contentType, std::string_view firstBytes,
                           std::uint64_t characters, std::uint64_t invalid);

// The charset to decode a page with, as iconv names it, for a charset the page declares (in its
// reply's Content-Type or a <meta>): empty for UTF-8 and ASCII, for a charset whose text is not
// ASCII where ASCII is (UTF-16, UTF-32, EBCDIC: the scanner's markers would not be seen), and for
// one iconv does not know. Names are taken as browsers take them: gb2312 and gbk as GB18030, big5
// as BIG5-HKSCS, shift_jis as CP932, iso-8859-1 and us-ascii's Latin neighbours as windows-1252.
std::string DecoderCharset(std::string_view declared);

// How far into a page a <meta> that names its charset is looked for.
inline constexpr std::size_t kMetaSniffBytes = 1024;

// The charset a <meta charset=...> or <meta http-equiv="Content-Type" content="...;
// charset=..."> in `head` (the page's first bytes) names; empty for none.
std::string MetaCharset(std::string_view head);

// Whether the page's first bytes are enough to know it names no charset in a <meta> further on:
// kMetaSniffBytes of them, or its content has begun (a body, a table, a link).
bool MetaSniffDone(std::string_view head);

// Decodes a page's text from a charset it declared into UTF-8, as it arrives in pieces. A byte
// that begins no character of that charset becomes U+FFFD; a character split between two pieces
// is decoded whole.
class PageDecoder {
 public:
  // `charset` as DecoderCharset gives it; throws std::invalid_argument when iconv does not know it.
  explicit PageDecoder(const std::string& charset);
  void Decode(std::string_view piece, std::string& out);
  // What waits: a character cut short at the very end is U+FFFD.
  void Finish(std::string& out);
  const std::string& Charset() const { return charset_; }

 private:
  void Run(std::string_view in, std::string& out, bool last);

  std::string charset_;
  IconvHandle cd_;
  std::string waiting_;
};

}  // namespace toolcatalog
