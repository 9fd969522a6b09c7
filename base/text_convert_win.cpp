// Charset conversion for the Windows build: iconv and nl_langinfo (windows/iconv.h,
// windows/langinfo.h) over the system's code pages, so text_convert.cpp is the same on both
// systems.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/text_convert.h"
#include "iconv.h"
#include "langinfo.h"

namespace {

// The code page a charset name stands for, or 0 for one Windows has no code page of.
UINT CodePageOf(std::string_view charset) {
  std::string name;
  for (const char c : charset) {
    if (c != '-' && c != '_') name.push_back(c);
  }
  const auto is = [&](std::string_view other) {
    return toolcatalog::EqualsIgnoringAsciiCase(name, other);
  };
  const auto number = [](std::string_view digits) -> UINT {
    if (digits.empty() || digits.size() > 5) return 0;
    UINT value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return 0;
      value = value * 10 + static_cast<UINT>(c - '0');
    }
    return value;
  };
  const auto after = [&](std::string_view prefix) -> std::string_view {
    if (name.size() <= prefix.size()) return {};
    if (!toolcatalog::EqualsIgnoringAsciiCase(std::string_view(name).substr(0, prefix.size()),
                                              prefix)) {
      return {};
    }
    return std::string_view(name).substr(prefix.size());
  };
  UINT page = 0;
  if (is("utf8")) {
    page = CP_UTF8;
  } else if (is("ascii") || is("usascii") || is("ansix3.41968")) {
    page = 20127;
  } else if (is("gbk") || is("gb2312") || is("euccn")) {
    page = 936;
  } else if (is("gb18030")) {
    page = 54936;
  } else if (is("big5")) {
    page = 950;
  } else if (is("shiftjis") || is("sjis") || is("windows31j")) {
    page = 932;
  } else if (is("euckr")) {
    page = 949;
  } else if (is("koi8r")) {
    page = 20866;
  } else if (is("koi8u")) {
    page = 21866;
  } else if (const std::string_view part = after("iso8859"); !part.empty()) {
    const UINT n = number(part);
    if (n >= 1 && n <= 16) page = 28590 + n;
  } else if (const std::string_view cp = after("cp"); !cp.empty()) {
    page = number(cp);
  } else if (const std::string_view windows = after("windows"); !windows.empty()) {
    page = number(windows);
  }
  if (page == 0 || page == CP_UTF8) return page;
  return IsValidCodePage(page) ? page : 0;
}

struct Converter {
  UINT from;
  UINT to;
};

// The length of the UTF-8 character at the start of `in`; 0 when it is none, and `cut` set when
// it is the well-formed start of one that the input ends too soon for.
std::size_t Utf8Length(std::string_view in, bool& cut) {
  cut = false;
  if (const std::size_t length = toolcatalog::Utf8CharacterLength(in); length > 0) return length;
  const auto lead = static_cast<unsigned char>(in[0]);
  const std::size_t needed = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (needed == 0 || in.size() >= needed) return 0;
  // Cut short when every byte there may continue it (the second's range depends on the first).
  for (std::size_t i = 1; i < in.size(); ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1 && lead == 0xE0) lo = 0xA0;
    if (i == 1 && lead == 0xED) hi = 0x9F;
    if (i == 1 && lead == 0xF0) lo = 0x90;
    if (i == 1 && lead == 0xF4) hi = 0x8F;
    if (b < lo || b > hi) return 0;
  }
  cut = true;
  return 0;
}

// The length of the character of code page `page` at the start of `in`, decoded into `wide`
// (`wideLength` units); 0 when it is none, `cut` set when the input ends inside it.
std::size_t DecodeCharacter(UINT page, std::string_view in, wchar_t* wide, int& wideLength,
                            bool& cut) {
  std::size_t length = 0;
  cut = false;
  if (page == CP_UTF8) {
    length = Utf8Length(in, cut);
    if (length == 0) return 0;
  } else {
    const auto lead = static_cast<unsigned char>(in[0]);
    if (page == 54936) {
      // GB18030: one byte, two, or four when the second is a digit.
      length = lead < 0x80 ? 1 : in.size() >= 2 && in[1] >= '0' && in[1] <= '9' ? 4 : 2;
    } else {
      CPINFO info{};
      if (!GetCPInfo(page, &info)) return 0;
      length = info.MaxCharSize > 1 && IsDBCSLeadByteEx(page, lead) ? 2 : 1;
    }
    if (length > in.size()) {
      cut = true;
      return 0;
    }
  }
  wideLength =
      MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(length), wide, 2);
  return wideLength > 0 ? length : 0;
}

// `wide` in code page `page` into `out`, or 0 when the code page lacks the character. Never a
// best-fit stand-in: a character comes out only as itself.
int EncodeCharacter(UINT page, const wchar_t* wide, int wideLength, char* out, int room) {
  if (page == CP_UTF8 || page == 54936) {
    return WideCharToMultiByte(page, WC_ERR_INVALID_CHARS, wide, wideLength, out, room, nullptr,
                               nullptr);
  }
  BOOL usedDefault = FALSE;
  const int written = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, wideLength, out, room,
                                          nullptr, &usedDefault);
  return usedDefault ? 0 : written;
}

}  // namespace

iconv_t iconv_open(const char* tocode, const char* fromcode) {
  const UINT to = CodePageOf(tocode);
  const UINT from = CodePageOf(fromcode);
  if (to == 0 || from == 0) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return std::make_unique<Converter>(Converter{from, to}).release();
}

int iconv_close(iconv_t cd) {
  std::unique_ptr<Converter>{static_cast<Converter*>(cd)};
  return 0;
}

std::size_t iconv(iconv_t cd, char** inbuf, std::size_t* inbytesleft, char** outbuf,
                  std::size_t* outbytesleft) {
  // No code page here keeps a state between characters: a reset or flush writes nothing.
  if (inbuf == nullptr || *inbuf == nullptr) return 0;
  const auto& converter = *static_cast<const Converter*>(cd);
  while (*inbytesleft > 0) {
    std::array<wchar_t, 2> wide{};
    int wideLength = 0;
    bool cut = false;
    const std::size_t length = DecodeCharacter(
        converter.from, std::string_view(*inbuf, *inbytesleft), wide.data(), wideLength, cut);
    if (length == 0) {
      errno = cut ? EINVAL : EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    std::array<char, 8> bytes{};
    const int written = EncodeCharacter(converter.to, wide.data(), wideLength, bytes.data(),
                                        static_cast<int>(bytes.size()));
    if (written <= 0) {
      errno = EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    if (static_cast<std::size_t>(written) > *outbytesleft) {
      errno = E2BIG;
      return static_cast<std::size_t>(-1);
    }
    std::memcpy(*outbuf, bytes.data(), static_cast<std::size_t>(written));
    *outbuf += written;
    *outbytesleft -= static_cast<std::size_t>(written);
    *inbuf += length;
    *inbytesleft -= length;
  }
  return 0;
}

const char* nl_langinfo(nl_item item) {
  if (item != CODESET) return "";
  thread_local std::string name;
  const UINT page = GetACP();
  name = page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page);
  return name.c_str();
}
