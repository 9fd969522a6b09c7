// Fuzz target: the command line's field escaping, against a plain reading of its rules that walks
// the text with the C library's mbrtowc in a UTF-8 locale, whole and a piece at a time; on every
// vector path the processor has, each against the plain path.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include "base/vector_paths.h"
#include "cli/row_writer.h"

namespace {

std::string Hex(const char* prefix, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02x", prefix, value & 0xFF);
  return text;
}

std::string Reference(std::string_view field) {
  std::string out;
  std::mbstate_t state{};
  std::size_t i = 0;
  while (i < field.size()) {
    wchar_t wc = 0;
    const std::size_t len = std::mbrtowc(&wc, field.data() + i, field.size() - i, &state);
    // glibc still reads the five- and six-byte forms of old; they are no characters in UTF-8.
    const bool character = len != static_cast<std::size_t>(-1) &&
                           len != static_cast<std::size_t>(-2) && len <= 4 && wc <= 0x10FFFF &&
                           (wc < 0xD800 || wc > 0xDFFF);
    if (!character) {
      out += Hex("\\x", static_cast<unsigned char>(field[i]));
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    const std::size_t n = len == 0 ? 1 : len;  // a NUL is one byte
    if (wc == L'\\') {
      out += "\\\\";
    } else if (wc == L'\t') {
      out += "\\t";
    } else if (wc == L'\r') {
      out += "\\r";
    } else if (wc == L'\n') {
      out += "\\n";
    } else if (wc < 0x20 || wc == 0x7F) {
      out += Hex("\\x", static_cast<unsigned>(wc));
    } else if (wc >= 0x80 && wc <= 0x9F) {
      out += Hex("\\u00", static_cast<unsigned>(wc));
    } else {
      out.append(field.data() + i, n);
    }
    i += n;
  }
  return out;
}

// The field escaped, whole and a piece at a time, checked; on the vector path in use.
std::string Check(const std::uint8_t* data, std::size_t size) {
  // The first byte is how much a piece of a long field holds; the rest is the field.
  const std::size_t limit = 1 + data[0] % 16;
  const std::string_view field(reinterpret_cast<const char*>(data) + 1, size - 1);
  const toolcatalog::FieldEscaper escaper("UTF-8");
  std::string out;
  escaper.Append(field, out);
  const std::string expected = Reference(field);
  if (out != expected) std::abort();
  std::string pieces;
  for (std::string_view rest = field; !rest.empty();) {
    const std::size_t used = escaper.AppendSome(rest, pieces, limit);
    if (used == 0 || used > rest.size()) std::abort();
    rest.remove_prefix(used);
  }
  if (pieces != expected) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!ready) std::abort();
  if (size == 0) return 0;
  toolcatalog::SetVectorPath(toolcatalog::VectorPath::kPlain);
  const std::string plain = Check(data, size);
  for (const toolcatalog::VectorPath path : toolcatalog::SupportedVectorPaths()) {
    toolcatalog::SetVectorPath(path);
    if (Check(data, size) != plain) std::abort();
  }
  return 0;
}
