// Text in the program's charsets: conversion to and from UTF-8 (iconv), line assembly and the
// percent-encoding of addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace toolcatalog {

// The charset of the user's locale (LC_CTYPE), or "UTF-8" where the locale names only ASCII.
std::string LocaleCharset();

// Whether a charset's name is UTF-8's, however it is written ("UTF-8", "utf8").
bool IsUtf8Charset(std::string_view charset);

// The length of the well-formed UTF-8 character `text` begins with, or 0 when it begins with
// none (or the character is cut short).
std::size_t Utf8CharacterLength(std::string_view text);

// Converts UTF-8 text to `charset`. Each invalid UTF-8 sequence becomes U+FFFD, and each character
// the charset lacks (U+FFFD included) becomes "?". NUL bytes are kept. Throws std::invalid_argument
// when iconv does not know the charset.
std::string ConvertUtf8(std::string_view in, const std::string& charset);

// An open iconv_t, held as void* so that iconv.h stays out of this header.
struct IconvCloser {
  void operator()(void* cd) const;
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// The same conversion on text that arrives in pieces: a sequence split between two pieces is
// converted whole once the second arrives. On the way it counts what the text holds beyond ASCII:
// its well-formed characters and its invalid sequences (each of which became one U+FFFD).
class Utf8Converter {
 public:
  explicit Utf8Converter(const std::string& charset);
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;

  // Appends `piece`, converted, to `out`; an unfinished sequence at its end waits for the next.
  void Convert(std::string_view piece, std::string& out);
  // The same as Convert, but where the text comes out unchanged (UTF-8 kept as UTF-8, well
  // formed) the result is a view of `piece` itself, copied nowhere; else of `scratch`.
  std::string_view ConvertedView(std::string_view piece, std::string& scratch);
  // Appends what still waits: an unfinished sequence at the very end is invalid (U+FFFD).
  void Finish(std::string& out);

  // Of the text converted so far: the well-formed characters beyond ASCII (a character the
  // charset lacks too), and the invalid sequences.
  std::uint64_t Characters() const { return characters_; }
  std::uint64_t Invalid() const { return invalid_; }

 private:
  void ConvertAll(std::string_view in, std::string& out);
  void ConvertRun(std::string_view in, std::string& out);
  void ValidateAll(std::string_view in, std::string& out);
  bool TryConvert(std::string_view in, std::string& out);
  void Flush(std::string& out);

  IconvHandle cd_;  // none when the target is UTF-8 itself
  std::string replacement_ = "?";
  bool asciiPassesThrough_ = false;
  bool held_ = false;  // iconv may hold a character back
  std::string waiting_;
  std::uint64_t characters_ = 0;
  std::uint64_t invalid_ = 0;
};

// Joins a response body, fed in pieces as it arrives, into the page text: every line (the bytes
// up to a line feed, carriage returns dropped; a last line needs no line feed) is preceded by
// CR LF. An empty body gives an empty text.
class LineJoiner {
 public:
  // The most text a piece of `bytes` bytes makes: a line's CR LF ahead of every byte but the
  // line feed that ends it, and one for the line the piece begins.
  static constexpr std::size_t MaxText(std::size_t bytes) { return 2 * bytes + 2; }
  // Appends the text `piece` of the body makes to `out`.
  void Feed(std::string_view piece, std::string& out);
  // Writes that text to `out`, which has room for MaxText(piece.size()) bytes, and returns its
  // length; the rest of the room may be written over. The text is copied once, as it is searched.
  std::size_t Feed(std::string_view piece, char* out);

 private:
  bool atLineStart_ = true;
};

// Makes `text` hold at least `needed` bytes, growing by a quarter at least, and asks for huge
// pages for a big one.
void ReserveText(std::string& text, std::size_t needed);

// Percent-encodes the bytes a request line cannot carry: controls, space, DEL and bytes >= 0x80.
std::string EncodeRequestTarget(std::string_view url);

enum class InvalidBytes {
  kKeep,     // copied as they are
  kReplace,  // each becomes U+FFFD
};

// Text in `charset` (the locale's, as the program holds page text) re-encoded as UTF-8.
std::string ToUtf8(std::string_view in, const std::string& charset, InvalidBytes invalid);

// An address as it leaves the program, for a request or for the desktop: the locale's text back
// in UTF-8, then percent-encoded like a request line, so plain ASCII without a control byte.
std::string WireAddress(std::string_view address, const std::string& charset);

// Whether `text` holds only bytes a request line carries as they are (no control, space, DEL or
// byte >= 0x80): what EncodeRequestTarget leaves unchanged. Most addresses are so.
bool IsPlainRequestTarget(std::string_view text);

// A page's link (`address`: `root`, the locale's text, then the page's own UTF-8) as a list holds
// it in the locale's `charset`. In UTF-8 it is the page's text. A charset that cannot hold every
// character (GBK has no emoji, no C1 control) would lose some, and the address opened would not be
// the page's: there the part after the root is kept percent-encoded, as a request line carries it,
// which is ASCII and so the same text in every charset.
std::string ListedAddress(std::string_view address, std::string_view root,
                          const std::string& charset);

}  // namespace toolcatalog
