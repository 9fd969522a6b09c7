/*
 * Passes a body through the size check, line joining and optional conversion to the sink, one
 * piece at a time. Feed takes the pieces in order, and Finish comes once after the last. When
 * either limit throws, the sink does not get its End from here.
 */
#include "body_pipeline.h"

#include <curl/curl.h>

namespace toolcatalog {

BodyPipeline::BodyPipeline(IPageSink& sink, const std::string& charset, std::size_t maxBytes,
                           std::string url)
    : sink_(sink), maxBytes_(maxBytes), url_(std::move(url)) {
  if (!charset.empty()) converter_.emplace(charset);
}

CInternetException PageTooLarge(const std::string& url, std::size_t maxBytes) {
  return CInternetException(CURLE_FILESIZE_EXCEEDED, FetchFailure::kTooLarge, url,
                            "the page is larger than " + std::to_string(maxBytes) + " bytes");
}

void BodyPipeline::HandOn(std::string_view text) {
  if (text.empty()) return;
  produced_ += text.size();
  // With maxBytes_ at 1000 the text may reach 4000 bytes; the piece that passes this is not handed
  // on.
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
  joined_.clear();
  joiner_.Feed(piece, joined_);
  if (!converter_) {
    HandOn(joined_);
    return;
  }
  HandOn(converter_->ConvertedView(joined_, converted_));
}

void BodyPipeline::Finish() {
  // Text the converter held back counts against the same bound and must reach the sink before End.
  if (converter_) {
    converted_.clear();
    converter_->Finish(converted_);
    HandOn(converted_);
  }
  sink_.End();
}

}  // namespace toolcatalog
