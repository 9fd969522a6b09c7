#include "page_fetcher.h"

#include <curl/curl.h>

#include <algorithm>

#include "fetch_loop.h"
#include "text_convert.h"

namespace toolcatalog {

CPageFetcher g_pageFetcher;

namespace {

// Collects a page into one text. Past its first megabyte the text is given room up to the limit
// at once: room never written costs no memory, while a text that grows step by step holds its
// old and its new copy at every step.
class TextSink : public IPageSink {
 public:
  explicit TextSink(std::size_t limit) : limit_(limit) {}

  void Begin(const ResponseHead& head) override {
    if (head.announced <= 0) return;
    // Lines ending in a bare LF gain a byte; a sixteenth covers lines of 16 bytes and more.
    const auto body = static_cast<std::size_t>(head.announced);
    ReserveText(text, std::min(limit_, body + body / 16 + 64));
  }
  void Append(std::string_view piece) override {
    const std::size_t needed = text.size() + piece.size();
    if (needed > text.capacity()) {
      constexpr std::size_t kSmall = std::size_t{1} << 20;
      ReserveText(text, needed <= kSmall ? std::max(needed, 2 * text.capacity())
                                         : std::max(needed, limit_));
    }
    text.append(piece);
  }

  std::string text;

 private:
  std::size_t limit_;
};

}  // namespace

CPageFetcher::CPageFetcher() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CPageFetcher::~CPageFetcher() {
  curl_global_cleanup();
}

void CPageFetcher::Fetch(const FetchRequest& request, IPageSink& sink,
                         IFetchObserver* observer) const {
  using std::chrono::milliseconds;
  FetchLoop loop(limits);
  const int id = loop.Start(request, sink);
  // Without an observer nobody waits for the slices: they only bound how late the progress
  // floor is checked.
  const milliseconds slice = observer != nullptr ? milliseconds(20) : milliseconds(200);
  while (loop.Running(id)) {
    loop.Run(slice);
    if (observer != nullptr && loop.Running(id) && !observer->KeepGoing(loop.Progress(id))) {
      loop.Cancel(id);
    }
  }
  if (const std::exception_ptr error = loop.Error(id)) std::rethrow_exception(error);
}

void CPageFetcher::FetchPage(const std::string& url, bool convertFromUtf8,
                             std::string& text) const {
  TextSink sink(limits.maxBodyBytes);
  Fetch(FetchRequest{url, convertFromUtf8, {}}, sink);
  text = std::move(sink.text);
}

void CPageFetcher::Utf8ToAnsi(std::string_view in, std::string& out) const {
  out = ConvertUtf8(in, LocaleCharset());
}

}  // namespace toolcatalog
