/*
 * Carries a page's body from the network to a sink, piece by piece: Feed checks the size and joins
 * lines, Pass decodes a declared charset and converts to the wanted one, and HandOn limits the
 * resulting text. Until Decide has settled the charset, Feed holds back text from the first byte
 * beyond ASCII. Finish comes once after the last piece, to empty the held text, the decoder and
 * the converter, in that order.
 */
#include "fetch/body_pipeline.h"

#include <curl/curl.h>

#include "fetch/page_encoding.h"

namespace toolcatalog {

namespace {
// The longest byte-order mark, UTF-32's.
constexpr std::size_t kByteOrderMarkBytes = 4;
}  // namespace

// With an empty charset the sink gets UTF-8 unconverted, but the converter still runs, since
// Encoding takes its counts from it.
BodyPipeline::BodyPipeline(IPageSink& sink, const std::string& charset, std::size_t maxBytes,
                           std::string url, std::string contentType)
    : sink_(sink),
      maxBytes_(maxBytes),
      url_(std::move(url)),
      converter_(charset.empty() ? "UTF-8" : charset),
      convert_(!charset.empty()),
      contentType_(std::move(contentType)) {
  // A charset the header names decides; only a page without one is looked into for a <meta>.
  if (!CharsetParameter(contentType_).empty()) Decide({});
}

void BodyPipeline::Decide(std::string_view head) {
  decided_ = true;
  std::string declared = CharsetParameter(contentType_);
  if (declared.empty()) declared = MetaCharset(head);
  // With no decoder for the declared charset, decoder_ stays unset and Pass treats the text as
  // UTF-8.
  if (const std::string decoder = DecoderCharset(declared); !decoder.empty()) {
    decoder_.emplace(decoder);
  }
}

void BodyPipeline::Pass(std::string_view joined) {
  if (decoder_) {
    decoded_.clear();
    decoder_->Decode(joined, decoded_);
    joined = decoded_;
  }
  const std::string_view converted = converter_.ConvertedView(joined, converted_);
  HandOn(convert_ ? converted : joined);
}

CInternetException PageTooLarge(const std::string& url, std::size_t maxBytes) {
  return CInternetException(CURLE_FILESIZE_EXCEEDED, FetchFailure::kTooLarge, url,
                            "the page is larger than " + std::to_string(maxBytes) + " bytes");
}

void BodyPipeline::HandOn(std::string_view text) {
  if (text.empty()) return;
  produced_ += text.size();
  // Checked apart from the body's size because decoding and converting can lengthen text, and
  // before Append, so the sink never gets text past the limit.
  if (produced_ > maxBytes_ * kTextPerBodyByte) {
    throw CInternetException(CURLE_FILESIZE_EXCEEDED, FetchFailure::kTooLarge, url_,
                             "the page's text is larger than " +
                                 std::to_string(maxBytes_ * kTextPerBodyByte) + " bytes");
  }
  sink_.Append(text);
}

void BodyPipeline::Feed(std::string_view piece) {
  received_ += piece.size();
  if (received_ > maxBytes_) throw PageTooLarge(url_, maxBytes_);
  // Collects the first four bytes as received, before lines are joined, for Encoding. Pieces of 1
  // and 10 bytes give 1 and then 3.
  if (first_.size() < kByteOrderMarkBytes) {
    first_.append(piece.substr(0, kByteOrderMarkBytes - first_.size()));
  }
  if (const std::size_t room = LineJoiner::MaxText(piece.size()); room > joinRoomSize_) {
    joinRoom_ = std::make_unique_for_overwrite<char[]>(room);
    joinRoomSize_ = room;
  }
  const std::string_view joined(joinRoom_.get(), joiner_.Feed(piece, joinRoom_.get()));
  if (decided_) {
    Pass(joined);
    return;
  }
  // Until the page's first bytes say whether a <meta> names its charset, ASCII goes on as it
  // comes (it reads the same in every charset a page may declare) and the rest waits.
  if (sniffed_.size() < kMetaSniffBytes) sniffed_ += joined;
  // sniffed_ also keeps text already passed on, so a <meta> split between pieces is still found;
  // held_ has only what still waits.
  held_ += joined;
  if (!MetaCharset(sniffed_).empty() || MetaSniffDone(sniffed_)) {
    Decide(sniffed_);
    Pass(held_);
    // Swapping frees the memory, which clear() could keep.
    std::string().swap(held_);
    std::string().swap(sniffed_);
    return;
  }
  // If held_ is "ab", byte E9, "c", then "ab" goes on and the rest waits, even the ASCII "c", to
  // keep the order.
  std::size_t ascii = 0;
  while (ascii < held_.size() && static_cast<unsigned char>(held_[ascii]) < 0x80) ++ascii;
  Pass(std::string_view(held_).substr(0, ascii));
  held_.erase(0, ascii);
}

void BodyPipeline::Finish() {
  if (!decided_) {
    Decide(sniffed_);
    Pass(held_);
  }
  if (decoder_) {
    decoded_.clear();
    decoder_->Finish(decoded_);
    const std::string_view converted = converter_.ConvertedView(decoded_, converted_);
    HandOn(convert_ ? converted : std::string_view(decoded_));
  }
  converted_.clear();
  converter_.Finish(converted_);
  // Without a wanted charset the text has gone on as it was, so the converter's remainder is not
  // sent.
  if (convert_) HandOn(converted_);
  sink_.End();
}

PageEncoding BodyPipeline::Encoding() const {
  if (decoder_) {
    // Read in the charset it declared: nothing to doubt.
    PageEncoding encoding;
    encoding.characters = converter_.Characters();
    encoding.invalid = converter_.Invalid();
    return encoding;
  }
  return JudgeEncoding(contentType_, first_, converter_.Characters(), converter_.Invalid());
}

}  // namespace toolcatalog
