// Fuzz target: the fetcher's line assembly, whole and in pieces, against a plain reading of its
// rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_convert.h"

namespace {

// Lines are the bytes up to each LF, CRs dropped; each line is written after CR LF.
std::string Reference(std::string_view body) {
  std::string text;
  std::string line;
  bool inLine = false;
  for (const char c : body) {
    inLine = true;
    if (c == '\n') {
      text += "\r\n" + line;
      line.clear();
      inLine = false;
    } else if (c != '\r') {
      line += c;
    }
  }
  if (inLine) text += "\r\n" + line;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = body.empty() ? 0 : data[0] % (body.size() + 1);
  toolcatalog::LineJoiner whole, pieces;
  std::string a, b;
  whole.Feed(body, a);
  pieces.Feed(body.substr(0, cut), b);
  pieces.Feed(body.substr(cut), b);
  if (a != b || a != Reference(body)) std::abort();
  return 0;
}
