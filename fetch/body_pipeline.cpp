#include "body_pipeline.h"

#include <curl/curl.h>

#include "page_encoding.h"

namespace toolcatalog {

namespace {
// The longest byte-order mark, UTF-32's.
constexpr std::size_t kByteOrderMarkBytes = 4;
}  // namespace

BodyPipeline::BodyPipeline(IPageSink& sink, const std::string& charset, std::size_t maxBytes,
                           std::string url, std::string contentType)
    : sink_(sink),
      maxBytes_(maxBytes),
      url_(std::move(url)),
      converter_(charset.empty() ? "UTF-8" : charset),
      convert_(!charset.empty()),
      contentType_(std::move(contentType)) {}

CInternetException PageTooLarge(const std::string& url, std::size_t maxBytes) {
  return CInternetException(CURLE_FILESIZE_EXCEEDED, FetchFailure::kTooLarge, url,
                            "the page is larger than " + std::to_string(maxBytes) + " bytes");
}

void BodyPipeline::HandOn(std::string_view text) {
  if (text.empty()) return;
  produced_ += text.size();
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
  if (first_.size() < kByteOrderMarkBytes) {
    first_.append(piece.substr(0, kByteOrderMarkBytes - first_.size()));
  }
  joined_.clear();
  joiner_.Feed(piece, joined_);
  const std::string_view converted = converter_.ConvertedView(joined_, converted_);
  HandOn(convert_ ? converted : std::string_view(joined_));
}

void BodyPipeline::Finish() {
  converted_.clear();
  converter_.Finish(converted_);
  if (convert_) HandOn(converted_);
  sink_.End();
}

PageEncoding BodyPipeline::Encoding() const {
  return JudgeEncoding(contentType_, first_, converter_.Characters(), converter_.Invalid());
}

}  // namespace toolcatalog
