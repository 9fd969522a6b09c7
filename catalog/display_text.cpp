#include "catalog/display_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text_convert.h"

namespace toolcatalog {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// How much of a text is looked at when matching what a person types: as much as is drawn.
constexpr std::size_t kSearchableBytes = DisplayLimits{}.inputBytes;

// Decodes one character of well-formed UTF-8 (ToUtf8 made it so) at `i`.
char32_t Next(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (i + len > text.size()) len = text.size() - i;  // a sequence cut at the input's limit
  char32_t c = len == 1 ? b0 : len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return len == 0 ? kReplacement : c;
}

void Put(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Characters that only separate words: shown as one space, however many come together.
bool IsBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x2028 ||
         c == 0x2029;
}

struct NamedReference {
  std::string_view name;
  char32_t value;
};
constexpr NamedReference kNamed[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"middot", 0xB7},
    {"times", 0xD7},   {"divide", 0xF7},  {"deg", 0xB0},     {"plusmn", 0xB1},  {"sect", 0xA7},
    {"para", 0xB6},    {"bull", 0x2022},  {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"yen", 0xA5},     {"euro", 0x20AC},  {"pound", 0xA3},   {"cent", 0xA2},
};

// A character reference at `i` (on its '&'): its value, with `i` moved past it; or nothing,
// with `i` where it was.
bool Reference(std::string_view text, std::size_t& i, char32_t& value) {
  const std::size_t semicolon = text.find(';', i + 1);
  if (semicolon == std::string_view::npos || semicolon - i > 12) return false;
  const std::string_view body = text.substr(i + 1, semicolon - i - 1);
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t v = 0;
    for (const char d : digits) {
      int digit = -1;
      if (d >= '0' && d <= '9') digit = d - '0';
      if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
      if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
      if (digit < 0) return false;
      v = std::min<std::uint32_t>(v * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                  0x110000);
    }
    value = v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? kReplacement : v;
    i = semicolon + 1;
    return true;
  }
  for (const NamedReference& named : kNamed) {
    if (body == named.name) {
      value = named.value;
      i = semicolon + 1;
      return true;
    }
  }
  return false;
}

// Whether the '<' at `i` opens a tag: one that a letter, '/', '!' or '?' follows and a '>' ends.
bool Tag(std::string_view text, std::size_t& i) {
  if (i + 1 >= text.size()) return false;
  const char next = text[i + 1];
  const bool opens = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
                     next == '!' || next == '?';
  if (!opens) return false;
  const std::size_t close = text.find('>', i + 1);
  if (close == std::string_view::npos) return false;
  i = close + 1;
  return true;
}

}  // namespace

std::string DisplayText(std::string_view raw, const std::string& charset, DisplayColumn column,
                        const DisplayLimits& limits) {
  const bool cut = raw.size() > limits.inputBytes;
  const std::string text = ToUtf8(raw.substr(0, std::min(raw.size(), limits.inputBytes)), charset,
                                  InvalidBytes::kReplace);
  std::string out;
  std::size_t characters = 0;
  bool pendingBlank = false;
  bool more = cut;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    if (column == DisplayColumn::kName && text[i] == '<' && Tag(text, i)) continue;
    if (column == DisplayColumn::kName && text[i] == '&' && Reference(text, i, c)) {
      // decoded: goes through the same rules as a written character
    } else {
      c = Next(text, i);
    }
    if (IsBidiControl(c)) continue;
    if (IsBlank(c)) {
      pendingBlank = characters > 0;  // blanks before the first character are dropped
      continue;
    }
    if (characters + (pendingBlank ? 1 : 0) >= limits.characters) {
      more = true;
      break;
    }
    if (pendingBlank) {
      out.push_back(' ');
      ++characters;
      pendingBlank = false;
    }
    if (c < 0x20) {
      c = 0x2400 + c;  // the control pictures: ␀ ␛ ...
    } else if (c == 0x7F) {
      c = 0x2421;  // ␡
    } else if (c >= 0x80 && c <= 0x9F) {
      c = kReplacement;
    }
    Put(out, c);
    ++characters;
  }
  if (more) out += "…";
  return out;
}

namespace {

bool Continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at `i` that is drawn as it is written (no C1
// control, bidirectional control or line or paragraph separator), or 0.
std::size_t PlainUtf8Character(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char b0 = at(0), b1 = at(1), b2 = at(2);
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!Continuation(b1) || (b0 == 0xC2 && b1 <= 0x9F) || (b0 == 0xD8 && b1 == 0x9C)) return 0;
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!Continuation(b1) || !Continuation(b2)) return 0;
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
    if (b0 == 0xE2 && b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xA8 && b2 <= 0xAE)))
      return 0;
    if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!Continuation(b1) || !Continuation(b2) || !Continuation(at(3))) return 0;
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

bool ShownAsWritten(std::string_view raw, DisplayColumn column, bool utf8) {
  // A blank first or last, or two together, is dropped or merged; '<' and '&' may open a tag
  // or a reference in a name.
  if (raw.size() > kSearchableBytes) return false;
  if (!raw.empty() && (raw.front() == ' ' || raw.back() == ' ')) return false;
  char previous = 0;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8 ? PlainUtf8Character(raw, i) : 0;
      if (length == 0) return false;
      i += length;
      previous = 0;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
    if (c == ' ' && previous == ' ') return false;
    if (column == DisplayColumn::kName && (c == '<' || c == '&')) return false;
    previous = c;
    ++i;
  }
  return true;
}

std::string_view SearchableText(std::string_view raw, const std::string& charset,
                                DisplayColumn column, std::string& scratch) {
  if (ShownAsWritten(raw, column, IsUtf8Charset(charset))) return raw;
  scratch = DisplayText(raw, charset, column, {kSearchableBytes, kSearchableBytes});
  return scratch;
}

}  // namespace toolcatalog
