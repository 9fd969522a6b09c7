// Fuzz target: conversion from UTF-8 into a charset drawn from a list, whole and split anywhere.
// The result must equal a plain one-shot iconv of the same text (with the program's rule for
// characters the charset lacks), and the UTF-8 result must be well formed and equal what iconv
// makes of the text by way of UTF-16. On every vector path the processor has, each against the
// plain path.
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_convert.h"
#include "base/vector_paths.h"
#include "tests/fuzz/strict_iconv.h"

namespace {

using toolcatalog::ConvertUtf8;
using toolcatalog::Utf8Converter;
using toolcatalog::fuzz::StrictIconv;

constexpr const char* kCharsets[] = {"UTF-8",  "GBK",       "BIG5-HKSCS", "GB18030",
                                     "EUC-JP", "SHIFT_JIS", "ISO-8859-1", "BIG5"};

std::string InPieces(std::string_view in, const std::string& charset, std::size_t cut1,
                     std::size_t cut2) {
  Utf8Converter converter(charset);
  std::string out;
  converter.Convert(in.substr(0, cut1), out);
  converter.Convert(in.substr(cut1, cut2 - cut1), out);
  converter.Convert(in.substr(cut2), out);
  converter.Finish(out);
  return out;
}

// Well-formed UTF-8 into `charset` by one iconv call over the whole text; a character the charset
// lacks becomes "?" after what iconv holds, and the call goes on after it.
std::string OneShot(const std::string& utf8, const char* charset) {
  const iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  std::string out(utf8.size() * 4 + 64, '\0');
  char* src = const_cast<char*>(utf8.data());
  std::size_t srcLeft = utf8.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  while (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    *dst++ = '?';
    --dstLeft;
    const auto lead = static_cast<unsigned char>(*src);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    src += length;
    srcLeft -= length;
  }
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.resize(out.size() - dstLeft);
  iconv_close(cd);
  return out;
}

// The input converted to UTF-8 and to the charset it draws, checked; on the vector path in use.
std::string Check(const std::uint8_t* data, std::size_t size) {
  const char* const charset = kCharsets[data[0] % std::size(kCharsets)];
  const std::string_view in(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::size_t cut1 = in.empty() ? 0 : data[1] % (in.size() + 1);
  std::size_t cut2 = in.empty() ? 0 : data[2] % (in.size() + 1);
  if (cut1 > cut2) std::swap(cut1, cut2);

  // Invalid sequences become U+FFFD: the UTF-8 result is what iconv reads back the same.
  const std::string utf8 = ConvertUtf8(in, "UTF-8");
  if (InPieces(in, "UTF-8", cut1, cut2) != utf8) std::abort();
  std::string checked;
  if (!StrictIconv("UTF-8", "UTF-8", utf8, checked) || checked != utf8) std::abort();
  std::string back;
  const std::string viaUtf16 = ConvertUtf8(in, "UTF-16LE");
  if (!StrictIconv("UTF-8", "UTF-16LE", viaUtf16, back) || back != utf8) std::abort();

  // Into the charset drawn: whole, in pieces and one-shot alike.
  const std::string whole = ConvertUtf8(in, charset);
  if (InPieces(in, charset, cut1, cut2) != whole) std::abort();
  if (whole != OneShot(utf8, charset)) std::abort();
  return utf8 + '\0' + whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  toolcatalog::SetVectorPath(toolcatalog::VectorPath::kPlain);
  const std::string plain = Check(data, size);
  for (const toolcatalog::VectorPath path : toolcatalog::SupportedVectorPaths()) {
    toolcatalog::SetVectorPath(path);
    if (Check(data, size) != plain) std::abort();
  }
  return 0;
}
