#include "base/text_convert.h"

#include "base/ascii.h"
#include "base/huge_pages.h"
#include "base/vector_paths.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace toolcatalog {

std::string LocaleCharset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0') return "UTF-8";
  const std::string_view name = codeset;
  // glibc calls plain ASCII "ANSI_X3.4-1968"; the C locale is treated as UTF-8, as current
  // runtimes do.
  if (name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") return "UTF-8";
  return std::string(name);
}

bool IsUtf8Charset(std::string_view charset) {
  std::string name;
  for (const char c : charset) {
    if (c != '-' && c != '_') name.push_back(c);
  }
  return EqualsIgnoringAsciiCase(name, "utf8");
}

namespace {

// Length of the UTF-8 sequence at the start of [p, p+n) when it is complete and well formed, or 0;
// `subpart` receives the length of its longest well-formed beginning (at least 1), which is what
// one U+FFFD replaces.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n, std::size_t& subpart) {
  subpart = 1;
  const unsigned char b0 = p[0];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return 0;
    const unsigned char b = p[i];
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    subpart = i + 1;
  }
  return len;
}

std::size_t AsciiRunLength(const char* p, std::size_t n) {
  return AsciiPrefix(std::string_view(p, n));
}

// Whether [p, p+n) is the well-formed beginning of a UTF-8 sequence that needs more bytes.
bool IsUnfinishedSequence(const unsigned char* p, std::size_t n) {
  if (p[0] < 0xC2 || p[0] > 0xF4) return false;
  std::size_t subpart = 0;
  return Utf8SequenceLength(p, n, subpart) == 0 && subpart == n;
}

// The position of the first sequence at or after `from` that is not well-formed UTF-8, or npos.
// Adds to `leads` the characters beyond ASCII before it.
std::size_t FirstInvalid(std::string_view in, std::size_t from, std::uint64_t& leads) {
  const auto* const p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = from;
  while (i < n) {
    // Long stretches at once where the processor can check them; from where that stops (a fault,
    // the end, or only ASCII checked at once), character by character for a while.
    i += Utf8Prefix(in.substr(i), leads);
    for (const std::size_t stop = std::min(n, i + 64); i < stop;) {
      i += AsciiRunLength(in.data() + i, n - i);
      if (i >= n) break;
      // Most text beyond ASCII here is Chinese: three bytes, E1..EC or EE..EF first.
      if (i + 3 <= n && (p[i] & 0xF0) == 0xE0 && p[i] != 0xE0 && p[i] != 0xED &&
          (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
        ++leads;
        i += 3;
        continue;
      }
      std::size_t subpart = 1;
      const std::size_t len = Utf8SequenceLength(p + i, n - i, subpart);
      if (len == 0) return i;
      ++leads;
      i += len;
    }
  }
  return std::string_view::npos;
}

// How many bytes at the end of `piece` begin a sequence that the next piece must finish.
std::size_t UnfinishedTail(std::string_view piece) {
  for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto* tail = reinterpret_cast<const unsigned char*>(piece.data() + piece.size() - back);
    if ((*tail & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return IsUnfinishedSequence(tail, back) ? back : 0;
  }
  return 0;
}

// A converter between two charsets iconv knows; throws std::invalid_argument for one it does not.
IconvHandle OpenIconv(const std::string& to, const std::string& from) {
  const iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::invalid_argument("unknown charset: " + (IsUtf8Charset(to) ? from : to));
  }
  return IconvHandle(cd);
}

}  // namespace

std::size_t Utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t subpart = 0;
  return Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                            subpart);
}

Utf8Converter::Utf8Converter(const std::string& charset) {
  // UTF-8 to UTF-8 only replaces invalid sequences; that needs no iconv, and is much faster
  // than a call into it for every run of Chinese text.
  if (IsUtf8Charset(charset)) {
    replacement_ = "\xEF\xBF\xBD";
    asciiPassesThrough_ = true;
    return;
  }
  cd_ = OpenIconv(charset, "UTF-8");
  std::string probe;
  if (TryConvert("\xEF\xBF\xBD", probe)) replacement_ = probe;
  std::string ascii(127, '\0');
  for (int c = 1; c < 128; ++c) ascii[c - 1] = static_cast<char>(c);
  asciiPassesThrough_ = TryConvert(ascii, probe) && probe == ascii;
}

void IconvCloser::operator()(void* cd) const {
  // Fails only for a descriptor that is not one (EBADF); a deleter has no one to tell.
  static_cast<void>(iconv_close(static_cast<iconv_t>(cd)));
}

void Utf8Converter::Convert(std::string_view piece, std::string& out) {
  std::string joined;
  if (!waiting_.empty()) {
    joined = std::move(waiting_);
    waiting_.clear();
    joined.append(piece);
    piece = joined;
  }
  const std::size_t keep = UnfinishedTail(piece);
  ConvertAll(piece.substr(0, piece.size() - keep), out);
  waiting_.assign(piece.substr(piece.size() - keep));
}

std::string_view Utf8Converter::ConvertedView(std::string_view piece, std::string& scratch) {
  if (!cd_ && waiting_.empty()) {
    const std::string_view whole = piece.substr(0, piece.size() - UnfinishedTail(piece));
    std::uint64_t characters = 0;
    if (FirstInvalid(whole, 0, characters) == std::string_view::npos) {
      characters_ += characters;
      waiting_.assign(piece.substr(whole.size()));
      return whole;
    }
  }
  scratch.clear();
  Convert(piece, scratch);
  return scratch;
}

void Utf8Converter::Finish(std::string& out) {
  ConvertAll(waiting_, out);
  waiting_.clear();
  Flush(out);
}

// iconv may hold a character back to see whether a combining mark follows (BIG5-HKSCS does so
// for Ê and ê); whatever is written next to it without iconv must wait until it is out.
void Utf8Converter::Flush(std::string& out) {
  if (!held_) return;
  held_ = false;
  char buffer[64];
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  // Writing out one held character fails only for want of room (E2BIG), which 64 bytes are not.
  static_cast<void>(iconv(static_cast<iconv_t>(cd_.get()), nullptr, nullptr, &dst, &dstLeft));
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
}

void Utf8Converter::ConvertAll(std::string_view in, std::string& out) {
  if (!cd_) {
    ValidateAll(in, out);
    return;
  }
  // Through iconv every byte that may begin a character counts first; ConvertRun takes away
  // those that begin an invalid sequence.
  if (!asciiPassesThrough_) {
    for (const char c : in) characters_ += static_cast<unsigned char>(c) >= 0xC0;
    ConvertRun(in, out);
    return;
  }
  // ASCII (nearly all of a page's markup) is copied as it is; iconv sees only the rest.
  std::size_t pos = 0;
  while (pos < in.size()) {
    const std::size_t ascii = AsciiRunLength(in.data() + pos, in.size() - pos);
    if (ascii > 0) {
      Flush(out);
      out.append(in.data() + pos, ascii);
      pos += ascii;
    }
    std::size_t other = pos;
    for (; other < in.size() && static_cast<unsigned char>(in[other]) >= 0x80; ++other) {
      characters_ += static_cast<unsigned char>(in[other]) >= 0xC0;
    }
    ConvertRun(in.substr(pos, other - pos), out);
    pos = other;
  }
}

// UTF-8 to UTF-8: well-formed stretches are copied whole, each invalid sequence becomes U+FFFD.
void Utf8Converter::ValidateAll(std::string_view in, std::string& out) {
  const auto* const p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t start = 0;
  for (std::size_t bad; (bad = FirstInvalid(in, start, characters_)) != std::string_view::npos;) {
    out.append(in.data() + start, bad - start);
    out.append(replacement_);
    ++invalid_;
    std::size_t subpart = 1;
    Utf8SequenceLength(p + bad, in.size() - bad, subpart);
    start = bad + subpart;
  }
  out.append(in.data() + start, in.size() - start);
}

bool Utf8Converter::TryConvert(std::string_view in, std::string& out) {
  const auto cd = static_cast<iconv_t>(cd_.get());
  out.clear();
  static_cast<void>(iconv(cd, nullptr, nullptr, nullptr, nullptr));  // a reset, which cannot fail
  char buffer[512];
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  out.assign(buffer, static_cast<std::size_t>(dst - buffer));
  return ok && srcLeft == 0;
}

void Utf8Converter::ConvertRun(std::string_view in, std::string& out) {
  const auto cd = static_cast<iconv_t>(cd_.get());
  char buffer[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  while (srcLeft > 0) {
    held_ = true;
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    // EILSEQ or EINVAL: either the input is not UTF-8 here, or the charset lacks the character.
    // What iconv holds came before it.
    Flush(out);
    std::size_t subpart = 1;
    const std::size_t len =
        Utf8SequenceLength(reinterpret_cast<const unsigned char*>(src), srcLeft, subpart);
    if (len > 0) {
      out.push_back('?');
      src += len;
      srcLeft -= len;
    } else {
      out.append(replacement_);
      ++invalid_;
      characters_ -= static_cast<unsigned char>(*src) >= 0xC0;
      src += subpart;
      srcLeft -= subpart;
    }
  }
}

std::string ConvertUtf8(std::string_view in, const std::string& charset) {
  Utf8Converter converter(charset);
  std::string out;
  ReserveText(out, in.size() + 16);
  converter.Convert(in, out);
  converter.Finish(out);
  return out;
}

void ReserveText(std::string& text, std::size_t needed) {
  if (needed <= text.capacity()) return;
  text.reserve(std::max(needed, text.capacity() + text.capacity() / 4));
  AdviseHugePages(text.data(), text.capacity());
}

void LineJoiner::Feed(std::string_view piece, std::string& out) {
  const std::size_t old = out.size();
  out.resize(old + MaxText(piece.size()));
  out.resize(old + Feed(piece, out.data() + old));
}

std::size_t LineJoiner::Feed(std::string_view piece, char* const out) {
  // One pass finds the next LF or CR and copies what comes before it: a page's bytes are read
  // once here. What is written never runs ahead of what is left to read by more than the CR LF
  // of the lines begun, so the copy of a line has room for the rest of the piece.
  char* to = out;
  while (!piece.empty()) {
    if (atLineStart_) {
      *to++ = '\r';
      *to++ = '\n';
      atLineStart_ = false;
    }
    const std::size_t run = CopyLineBreakPrefix(piece, to);
    to += run;
    if (run == piece.size()) break;
    atLineStart_ = piece[run] == '\n';  // a CR is dropped wherever it is
    piece.remove_prefix(run + 1);
  }
  return static_cast<std::size_t>(to - out);
}

std::string ToUtf8(std::string_view in, const std::string& charset, InvalidBytes invalid) {
  if (IsUtf8Charset(charset)) {
    return invalid == InvalidBytes::kKeep ? std::string(in) : ConvertUtf8(in, "UTF-8");
  }
  const IconvHandle handle = OpenIconv("UTF-8", charset);
  const auto cd = static_cast<iconv_t>(handle.get());
  std::string out;
  out.reserve(in.size() + in.size() / 2 + 16);
  char buffer[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  while (true) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    // With nothing left to read, the last call writes out what the converter still holds.
    const std::size_t rc = srcLeft > 0 ? iconv(cd, &src, &srcLeft, &dst, &dstLeft)
                                       : iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    const int err = errno;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) {
      if (srcLeft == 0 && dst == buffer) break;
      continue;
    }
    if (err == E2BIG) continue;
    // A byte that is no character here.
    if (invalid == InvalidBytes::kKeep) {
      out.push_back(*src);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    ++src;
    --srcLeft;
  }
  return out;
}

std::string WireAddress(std::string_view address, const std::string& charset) {
  return EncodeRequestTarget(ToUtf8(address, charset, InvalidBytes::kKeep));
}

bool IsPlainRequestTarget(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b > 0x20 && b < 0x7F;
  });
}

std::string ListedAddress(std::string_view address, std::string_view root,
                          const std::string& charset) {
  if (IsUtf8Charset(charset)) return ConvertUtf8(address, charset);
  if (!address.starts_with(root)) root = {};
  const std::string_view rest = address.substr(root.size());
  if (IsPlainRequestTarget(rest)) return std::string(address);
  return std::string(root) + EncodeRequestTarget(rest);
}

std::string EncodeRequestTarget(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char ch : url) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x20 || b >= 0x7F) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace toolcatalog
