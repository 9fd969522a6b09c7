// Fuzz target: a response body on the road libcurl's write callback sends it down (the limit, the
// line assembly, the conversion, the sink), in pieces cut where the input says. The text the sink
// receives must be the whole body joined and converted at once; the limits must fail exactly the
// bodies, or texts, that pass them; the count of what the page holds beyond ASCII must be what
// the conversion to UTF-8 makes of the whole text (a U+FFFD for each invalid sequence).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fetch/body_pipeline.h"

namespace {

using namespace toolcatalog;

class Collect : public IPageSink {
 public:
  void Begin(const ResponseHead&) override {}
  void Append(std::string_view piece) override {
    if (ended) std::abort();
    text.append(piece);
  }
  void End() override { ended = true; }
  std::string text;
  bool ended = false;
};

constexpr const char* kCharsets[] = {"", "UTF-8", "GBK", "BIG5-HKSCS"};

// In well-formed UTF-8, one lead byte a character beyond ASCII.
std::uint64_t CharactersBeyondAscii(std::string_view utf8) {
  std::uint64_t n = 0;
  for (const char c : utf8) n += static_cast<unsigned char>(c) >= 0xC0;
  return n;
}

// How many U+FFFD `text` holds.
std::uint64_t Replacements(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t at = text.find("\xEF\xBF\xBD"); at != text.npos;
       at = text.find("\xEF\xBF\xBD", at + 3)) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string charset = kCharsets[data[0] % std::size(kCharsets)];
  // A limit near the body's size half the time, none worth speaking of otherwise.
  const std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::size_t limit = data[1] & 1 ? body.size() + data[1] / 2 - 40 : std::size_t{1} << 30;
  std::size_t cut1 = body.empty() ? 0 : data[2] % (body.size() + 1);
  std::size_t cut2 = body.empty() ? 0 : data[3] % (body.size() + 1);
  if (cut1 > cut2) std::swap(cut1, cut2);

  // What the whole body becomes, all at once.
  LineJoiner joiner;
  std::string joined;
  joiner.Feed(body, joined);
  const std::string expected = charset.empty() ? joined : ConvertUtf8(joined, charset);
  // The limit counts the bytes received; the text has a bound of its own, a multiple of it.
  const bool tooLarge = body.size() > limit || expected.size() > limit * kTextPerBodyByte;

  Collect sink;
  BodyPipeline pipeline(sink, charset, limit, "http://catalog.test/page.htm");
  try {
    pipeline.Feed(body.substr(0, cut1));
    pipeline.Feed(body.substr(cut1, cut2 - cut1));
    pipeline.Feed(body.substr(cut2));
    pipeline.Finish();
  } catch (const CInternetException& e) {
    if (!tooLarge || e.Failure() != FetchFailure::kTooLarge) std::abort();
    return 0;
  }
  if (tooLarge || !sink.ended || sink.text != expected) std::abort();
  const PageEncoding encoding = pipeline.Encoding();
  if (encoding.characters + encoding.invalid !=
          CharactersBeyondAscii(ConvertUtf8(joined, "UTF-8")) ||
      encoding.invalid != Replacements(ConvertUtf8(joined, "UTF-8")) - Replacements(joined)) {
    std::abort();
  }
  return 0;
}
