// Text helpers of the page fetcher: line assembly and conversion from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace toolcatalog {

// The charset of the user's locale (LC_CTYPE), or "UTF-8" where the locale names only ASCII.
std::string LocaleCharset();

// Converts UTF-8 text to `charset`. Each invalid UTF-8 sequence becomes U+FFFD, and each character
// the charset lacks (U+FFFD included) becomes "?". NUL bytes are kept. Throws std::invalid_argument
// when iconv does not know the charset.
std::string ConvertUtf8(std::string_view in, const std::string& charset);

// Joins a response body, fed in pieces as it arrives, into the page text: every line (the bytes
// up to a line feed, carriage returns dropped; a last line needs no line feed) is preceded by
// CR LF. An empty body gives an empty text.
class LineJoiner {
 public:
  void Feed(std::string_view chunk);
  std::string& Text() { return text_; }
  void Reserve(std::size_t bytes);

 private:
  std::string text_;
  bool atLineStart_ = true;
};

// Percent-encodes the bytes a request line cannot carry: controls, space, DEL and bytes >= 0x80.
std::string EncodeRequestTarget(std::string_view url);

}  // namespace toolcatalog
