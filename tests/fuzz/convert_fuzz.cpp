// Fuzz target: conversion from UTF-8 to UTF-8 and to GBK, whole and split anywhere. The UTF-8
// result must be well formed and equal what iconv makes of the same text by way of UTF-16.
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text_convert.h"

namespace {

using toolcatalog::ConvertUtf8;
using toolcatalog::Utf8Converter;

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

// Strict iconv of a whole text; false when iconv finds it invalid.
bool Iconv(const char* to, const char* from, const std::string& in, std::string& out) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  out.assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  out.resize(out.size() - dstLeft);
  iconv_close(cd);
  return ok && srcLeft == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t cut1 = in.empty() ? 0 : data[0] % (in.size() + 1);
  std::size_t cut2 = in.empty() ? 0 : data[1] % (in.size() + 1);
  if (cut1 > cut2) std::swap(cut1, cut2);

  const std::string utf8 = ConvertUtf8(in, "UTF-8");
  if (InPieces(in, "UTF-8", cut1, cut2) != utf8) std::abort();
  std::string checked;
  if (!Iconv("UTF-8", "UTF-8", utf8, checked) || checked != utf8) std::abort();

  std::string back;
  const std::string viaUtf16 = ConvertUtf8(in, "UTF-16LE");
  if (!Iconv("UTF-8", "UTF-16LE", viaUtf16, back) || back != utf8) std::abort();

  const std::string gbk = ConvertUtf8(in, "GBK");
  if (InPieces(in, "GBK", cut1, cut2) != gbk) std::abort();
  if (!Iconv("UTF-8", "GBK", gbk, back)) std::abort();  // GBK out is always valid GBK
  return 0;
}
