// The fuzz targets' reference conversion: one strict iconv call over a whole text.
#pragma once

#include <iconv.h>

#include <cstdlib>
#include <string>

namespace toolcatalog::fuzz {

// `in` converted from `from` to `to` at once, what iconv holds included; false when iconv finds
// the text invalid or a character the target lacks.
inline bool StrictIconv(const char* to, const char* from, const std::string& in, std::string& out) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  out.assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  ok = ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  out.resize(out.size() - dstLeft);
  iconv_close(cd);
  return ok && srcLeft == 0;
}

}  // namespace toolcatalog::fuzz
