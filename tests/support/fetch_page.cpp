#include "tests/support/fetch_page.h"

#include <algorithm>
#include <string_view>

#include "base/text_convert.h"

namespace toolcatalog::testing {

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

void FetchPage(CPageFetcher& fetcher, const std::string& url, bool convertFromUtf8,
               std::string& text) {
  TextSink sink(fetcher.limits.maxBodyBytes);
  fetcher.Fetch(FetchRequest{url, convertFromUtf8, {}}, sink);
  text = std::move(sink.text);
}

}  // namespace toolcatalog::testing
