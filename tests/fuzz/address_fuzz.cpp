// Fuzz target: addresses as they leave the program (requests, the desktop). Whatever the bytes and
// the charset, the result is printable ASCII; in UTF-8 every byte a request line cannot carry is
// percent-encoded and every other kept; in GBK a valid address becomes its UTF-8 form, encoded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_convert.h"
#include "tests/fuzz/strict_iconv.h"

namespace {

using namespace toolcatalog;

// The encoding byte by byte, as plainly as it can be said.
std::string Reference(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string address(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string charset = data[0] & 1 ? "GBK" : "UTF-8";
  const std::string wire = WireAddress(address, charset);
  for (const char c : wire) {
    if (c <= 0x20 || c >= 0x7F) std::abort();
  }
  if (EncodeRequestTarget(address) != Reference(address)) std::abort();
  if (charset == "UTF-8" && wire != Reference(address)) std::abort();
  std::string utf8;
  if (charset == "GBK" && fuzz::StrictIconv("UTF-8", "GBK", address, utf8) &&
      wire != Reference(utf8)) {
    std::abort();
  }
  return 0;
}
