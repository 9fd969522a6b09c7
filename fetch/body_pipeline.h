// The road of a response body from the network to a page sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_convert.h"
#include "fetch/fetch_types.h"
#include "fetch/page_encoding.h"

namespace toolcatalog {

// The error of a page past the limit.
CInternetException PageTooLarge(const std::string& url, std::size_t maxBytes);

// The most text one byte of a body can become: a line feed gains a carriage return, and an
// invalid byte becomes U+FFFD, four bytes in GB18030.
inline constexpr std::size_t kTextPerBodyByte = 4;

// Counts a body against the limit as it arrives, joins its lines, converts it from UTF-8 and
// hands the text on. The limit bounds the bytes received (the page's size); the text made of
// them has a bound of its own, kTextPerBodyByte times as much, so any page within the limit
// converts. Pieces go on as they come: the body is never held whole here. On the way, what the
// page's encoding may be is noted (Encoding).
class BodyPipeline {
 public:
  // `charset` is the text's target charset, or empty to keep the text as it came;
  // `contentType` the reply's Content-Type, empty when it had none.
  BodyPipeline(IPageSink& sink, const std::string& charset, std::size_t maxBytes, std::string url,
               std::string contentType = {});

  // A piece of the body as it arrived. Throws CInternetException (kTooLarge) past the limit, and
  // whatever the sink throws.
  void Feed(std::string_view piece);
  // The body is complete: what was held back goes on, then the sink's End.
  void Finish();
  // How the page reads as UTF-8, once Finish has run: its header's charset, its byte-order mark
  // and the count of its text's characters beyond ASCII and invalid sequences.
  PageEncoding Encoding() const;

 private:
  void HandOn(std::string_view text);
  // The charset the page declared, from its header or else a <meta> in `head`: its decoder.
  void Decide(std::string_view head);
  // Joined text, decoded from the page's charset where it declared one, on to the converter.
  void Pass(std::string_view joined);

  IPageSink& sink_;
  std::size_t maxBytes_;
  std::string url_;
  LineJoiner joiner_;
  // Converts the text, or where it is kept as it came only counts it (for Encoding).
  Utf8Converter converter_;
  bool convert_;
  // One piece's joined text, written without being cleared first; reused from piece to piece.
  std::unique_ptr<char[]> joinRoom_;
  std::size_t joinRoomSize_ = 0;
  std::string converted_;  // one piece's text, reused from piece to piece
  std::uint64_t received_ = 0;
  std::uint64_t produced_ = 0;
  std::string contentType_;
  std::string first_;  // the body's first bytes, as many as a byte-order mark takes
  // The page's own charset, when it declares one that is not UTF-8: decoded to UTF-8 first.
  std::optional<PageDecoder> decoder_;
  // The charset is known: the header named one, or the page's first bytes were looked into.
  bool decided_ = false;
  std::string sniffed_;  // the page's first text, where a <meta> is looked for
  std::string held_;     // text beyond ASCII that waits until the charset is known
  std::string decoded_;  // one piece's text decoded, reused
};

}  // namespace toolcatalog
