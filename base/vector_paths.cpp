#include "base/vector_paths.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TOOLCATALOG_X86 1
#endif

namespace toolcatalog {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;

// ---- Plain C++: eight bytes at a time in a word, then byte by byte.

std::size_t AsciiPrefixPlain(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word & kHigh) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// Whether any of the 8 bytes in `word` is other than printable ASCII, or is the backslash.
bool AnyNotPrintable(std::uint64_t word) {
  auto hasByte = [](std::uint64_t w, unsigned char b) {
    const std::uint64_t x = w ^ (kOnes * b);
    return ((x - kOnes) & ~x & kHigh) != 0;
  };
  const bool low = ((word - kOnes * 0x20) & ~word & kHigh) != 0;
  return (word & kHigh) != 0 || low || hasByte(word, 0x7F) || hasByte(word, '\\');
}

constexpr std::array<bool, 256> kPrintable = [] {
  std::array<bool, 256> printable{};
  for (int b = 0x20; b < 0x7F; ++b) printable[b] = b != '\\';
  return printable;
}();

std::size_t PrintablePrefixPlain(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (AnyNotPrintable(word)) break;
  }
  while (i < n && kPrintable[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// Two memchr calls, the second only as far as the first found.
std::size_t LineBreakPrefixPlain(const char* p, std::size_t n) {
  const void* const lf = std::memchr(p, '\n', n);
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
  const void* const cr = std::memchr(p, '\r', end);
  return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : end;
}

std::size_t CopyLineBreakPrefixPlain(const char* p, std::size_t n, char* out) {
  const std::size_t run = LineBreakPrefixPlain(p, n);
  std::memcpy(out, p, run);
  return run;
}

bool MatchesAt(const char* p, const char* needle, std::size_t size) {
  std::size_t i = 0;
  while (i < size && p[i] == needle[i]) ++i;
  return i == size;
}

// A page holds several tags per link ("<td>", "</tr>" ...) but one '=' in "<a href=\"": memchr
// for the anchor byte makes far fewer calls than memchr for '<', and each candidate is checked
// around it. Candidates come in increasing order, so the first full match is the first
// occurrence.
std::size_t FindPlain(const char* text, std::size_t size, const char* needle, std::size_t n,
                      std::size_t k) {
  if (n == 0) return 0;
  if (size < n) return npos;
  const char* q = text + k;
  const char* const last = text + size - n + k;  // the last place the anchor can be
  while (q <= last) {
    q = static_cast<const char*>(std::memchr(q, needle[k], static_cast<std::size_t>(last - q) + 1));
    if (q == nullptr) return npos;
    const char* const p = q - k;
    if (MatchesAt(p, needle, n)) return static_cast<std::size_t>(p - text);
    ++q;
  }
  return npos;
}

#if defined(TOOLCATALOG_X86)

// The first place of those set in `mask` (bit i: `at` + i) where `needle` matches whole, or npos.
std::size_t FirstMatch(const char* text, std::size_t at, unsigned mask, const char* needle,
                       std::size_t n) {
  for (; mask != 0; mask &= mask - 1) {
    const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
    if (MatchesAt(text + place, needle, n)) return place;
  }
  return npos;
}

// The bytes of `word` that are no printable ASCII or are the backslash, each as its high bit. Only
// the lowest marked byte is sure (a borrow may mark bytes above it), which is the one sought: x86
// is little-endian, so it is the first in memory.
std::uint64_t NotPrintableBits(std::uint64_t word) {
  auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return (word & kHigh) | ((word - kOnes * 0x20) & ~word & kHigh) | zero(word ^ (kOnes * 0x7F)) |
         zero(word ^ (kOnes * '\\'));
}

// PrintablePrefix of fewer than 16 bytes, without a call: two words that overlap, or byte by byte.
inline std::size_t ShortPrintablePrefix(const char* p, std::size_t n) {
  if (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (const std::uint64_t bits = NotPrintableBits(word)) return __builtin_ctzll(bits) / 8;
    std::memcpy(&word, p + n - 8, 8);
    if (const std::uint64_t bits = NotPrintableBits(word)) return n - 8 + __builtin_ctzll(bits) / 8;
    return n;
  }
  std::size_t i = 0;
  while (i < n && kPrintable[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// The bytes among 16 that are no printable ASCII or are the backslash, a bit each.
inline unsigned NotPrintable16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // The signed comparison counts bytes from 0x80 up as below 0x20 too.
  const __m128i look = _mm_or_si128(
      _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(look));
}

// ---- SSE2 (every x86-64 processor): sixteen bytes at a time. A text shorter than one vector
// goes the plain way; the last part of a longer one is read as the vector that ends with the
// text, overlapping bytes already found clean, so nothing is read past its end.

std::size_t AsciiPrefixSse2(const char* p, std::size_t n) {
  if (n < 16) return AsciiPrefixPlain(p, n);
  auto high = [p](std::size_t at) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at))));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (const unsigned mask = high(i)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i < n) {
    if (const unsigned mask = high(n - 16)) return n - 16 + __builtin_ctz(mask);
  }
  return n;
}

// Fields are short (a name, an address): a text under a vector is read in words, not byte by byte.
std::size_t PrintablePrefixSse2(const char* p, std::size_t n) {
  if (n < 16) return ShortPrintablePrefix(p, n);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (const unsigned mask = NotPrintable16(p + i)) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  if (i < n) {
    if (const unsigned mask = NotPrintable16(p + n - 16)) return n - 16 + __builtin_ctz(mask);
  }
  return n;
}

// The needle's anchor byte and a second byte (its first, or its last when the anchor is the
// first) compared at sixteen candidate places at once; only places where both agree are checked
// whole. Fewer false candidates than the anchor alone, and no call for each.
std::size_t FindSse2(const char* text, std::size_t size, const char* needle, std::size_t n,
                     std::size_t k) {
  constexpr std::size_t kWidth = 16;
  if (n == 0) return 0;
  if (size < n) return npos;
  const std::size_t candidates = size - n + 1;
  if (candidates < kWidth) return FindPlain(text, size, needle, n, k);
  const std::size_t j = k == 0 ? n - 1 : 0;
  const __m128i anchor = _mm_set1_epi8(needle[k]), second = _mm_set1_epi8(needle[j]);
  auto places = [&](std::size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + j));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, anchor), _mm_cmpeq_epi8(b, second))));
  };
  std::size_t at = 0;
  for (; at + kWidth <= candidates; at += kWidth) {
    if (const unsigned mask = places(at)) {
      if (const std::size_t found = FirstMatch(text, at, mask, needle, n); found != npos)
        return found;
    }
  }
  if (at < candidates) {
    const std::size_t back = candidates - kWidth;  // places before `at` are checked already
    return FirstMatch(text, back, places(back) & (~0u << (at - back)), needle, n);
  }
  return npos;
}

inline unsigned LineBreaks16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
}

std::size_t LineBreakPrefixSse2(const char* p, std::size_t n) {
  if (n < 16) return LineBreakPrefixPlain(p, n);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (const unsigned mask = LineBreaks16(p + i)) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  if (i < n) {
    if (const unsigned mask = LineBreaks16(p + n - 16)) return n - 16 + __builtin_ctz(mask);
  }
  return n;
}

std::size_t CopyLineBreakPrefixSse2(const char* p, std::size_t n, char* out) {
  const std::size_t run = LineBreakPrefixSse2(p, n);
  std::memcpy(out, p, run);
  return run;
}

std::uint64_t PlacesSse2(const char* at, std::size_t k, std::size_t j, char a, char b) {
  const __m128i anchor = _mm_set1_epi8(a), second = _mm_set1_epi8(b);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i + k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i + j));
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, anchor), _mm_cmpeq_epi8(y, second))));
    bits |= std::uint64_t{mask} << i;
  }
  return bits;
}

// ---- AVX2: the same as SSE2, thirty-two bytes at a time; shorter texts go the SSE2 way.

#define TOOLCATALOG_AVX2 __attribute__((target("avx2")))

TOOLCATALOG_AVX2 unsigned HighBytes(const char* p) {
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
}

TOOLCATALOG_AVX2 std::size_t AsciiPrefixAvx2(const char* p, std::size_t n) {
  if (n < 32) return AsciiPrefixSse2(p, n);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if (const unsigned mask = HighBytes(p + i))
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i < n) {
    if (const unsigned mask = HighBytes(p + n - 32)) return n - 32 + __builtin_ctz(mask);
  }
  return n;
}

TOOLCATALOG_AVX2 unsigned NotPrintableBytes(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i look =
      _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v),
                      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm256_movemask_epi8(look));
}

TOOLCATALOG_AVX2 std::size_t PrintablePrefixAvx2(const char* p, std::size_t n) {
  if (n < 16) return ShortPrintablePrefix(p, n);
  if (n < 32) {
    if (const unsigned mask = NotPrintable16(p)) return __builtin_ctz(mask);
    if (const unsigned mask = NotPrintable16(p + n - 16)) return n - 16 + __builtin_ctz(mask);
    return n;
  }
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if (const unsigned mask = NotPrintableBytes(p + i))
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i < n) {
    if (const unsigned mask = NotPrintableBytes(p + n - 32)) return n - 32 + __builtin_ctz(mask);
  }
  return n;
}

// UTF-8 checked 32 bytes at a time by looking up, for each byte, what the byte before it and the
// high nibble of both allow (three 16-entry tables, one bit a kind of fault), and whether the two
// or three before it begin a character that needs it as a continuation. A byte's faults depend
// only on it and the three before it, so a block is judged with the end of the one before.
namespace utf8 {
constexpr std::uint8_t kTooShort = 1 << 0;   // a lead byte, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
}  // namespace utf8

TOOLCATALOG_AVX2 __m256i Table(std::uint8_t t0, std::uint8_t t1, std::uint8_t t2, std::uint8_t t3,
                               std::uint8_t t4, std::uint8_t t5, std::uint8_t t6, std::uint8_t t7,
                               std::uint8_t t8, std::uint8_t t9, std::uint8_t t10, std::uint8_t t11,
                               std::uint8_t t12, std::uint8_t t13, std::uint8_t t14,
                               std::uint8_t t15) {
  const auto c = [](std::uint8_t v) { return static_cast<char>(v); };
  return _mm256_setr_epi8(c(t0), c(t1), c(t2), c(t3), c(t4), c(t5), c(t6), c(t7), c(t8), c(t9),
                          c(t10), c(t11), c(t12), c(t13), c(t14), c(t15), c(t0), c(t1), c(t2),
                          c(t3), c(t4), c(t5), c(t6), c(t7), c(t8), c(t9), c(t10), c(t11), c(t12),
                          c(t13), c(t14), c(t15));
}

// The faults of the bytes of `in`, where `before` is the block before it (zero at the start).
TOOLCATALOG_AVX2 __m256i Utf8Faults(__m256i in, __m256i before) {
  using namespace utf8;
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // The last bytes of `before` and the first of `in`, one lane at a time: the byte 1, 2, 3 back.
  const __m256i seam = _mm256_permute2x128_si256(before, in, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(in, seam, 15);
  const __m256i prev2 = _mm256_alignr_epi8(in, seam, 14);
  const __m256i prev3 = _mm256_alignr_epi8(in, seam, 13);
  const __m256i byte1High = _mm256_shuffle_epi8(
      Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
            kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
            kTooShort | kOverlong3 | kSurrogate,
            kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
      _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m256i byte1Low = _mm256_shuffle_epi8(
      Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
            kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
            kLarge | kSurrogate, kLarge, kLarge),
      _mm256_and_si256(prev1, nibble));
  constexpr std::uint8_t kCont80 =
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr std::uint8_t kCont90 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr std::uint8_t kContA0 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  const __m256i byte2High = _mm256_shuffle_epi8(
      Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kCont80, kCont90, kContA0, kContA0, kTooShort, kTooShort, kTooShort, kTooShort),
      _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
  // A third byte of a character (two after E0..FF) or a fourth (three after F0..FF) must be a
  // continuation: there the table says two continuations in a row, which is then no fault.
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must, special);
}

// Back from `end` to the last lead byte among the three before it: a character it begins may
// need bytes from beyond `end`.
std::size_t BeforeUnfinished(const char* p, std::size_t end) {
  for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
    if (static_cast<unsigned char>(p[end - back]) >= 0xC0) return end - back;
  }
  return end;
}

TOOLCATALOG_AVX2 std::size_t Utf8PrefixAvx2(const char* p, std::size_t n, std::uint64_t& leads) {
  std::size_t i = 0;
  __m256i before = _mm256_setzero_si256();
  // The lead bytes (0xC0 and above) of the blocks found well formed, in four sums.
  __m256i sums = _mm256_setzero_si256();
  const __m256i top2 = _mm256_set1_epi8(static_cast<char>(0xC0));
  for (; i + 32 <= n; i += 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    // Plain ASCII needs no look-up, unless the block before ends in a character begun.
    if (_mm256_movemask_epi8(in) == 0 && BeforeUnfinished(p, i) == i) {
      before = in;
      continue;
    }
    const __m256i faults = Utf8Faults(in, before);
    if (!_mm256_testz_si256(faults, faults)) break;
    const __m256i isLead = _mm256_cmpeq_epi8(_mm256_and_si256(in, top2), top2);  // 0 or -1
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_sub_epi8(_mm256_setzero_si256(), isLead),
                                                  _mm256_setzero_si256()));
    before = in;
  }
  // The last character seen may be cut by the block's end, or be where the fault is found.
  const std::size_t end = BeforeUnfinished(p, i);
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  leads += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  if (end < i) --leads;  // the character left out begins with a lead byte
  return end;
}

// The places among the 32 from `at` where the anchor byte (at `k`) and the second byte (at `j`)
// both agree.
TOOLCATALOG_AVX2 unsigned Places(const char* at, std::size_t k, std::size_t j, __m256i anchor,
                                 __m256i second) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + j));
  return static_cast<unsigned>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, anchor), _mm256_cmpeq_epi8(b, second))));
}

TOOLCATALOG_AVX2 std::size_t FindAvx2(const char* text, std::size_t size, const char* needle,
                                      std::size_t n, std::size_t k) {
  constexpr std::size_t kWidth = 32;
  if (n == 0) return 0;
  if (size < n) return npos;
  const std::size_t candidates = size - n + 1;
  if (candidates < kWidth) return FindSse2(text, size, needle, n, k);
  const std::size_t j = k == 0 ? n - 1 : 0;
  const __m256i anchor = _mm256_set1_epi8(needle[k]), second = _mm256_set1_epi8(needle[j]);
  std::size_t at = 0;
  for (; at + kWidth <= candidates; at += kWidth) {
    if (const unsigned mask = Places(text + at, k, j, anchor, second)) {
      if (const std::size_t found = FirstMatch(text, at, mask, needle, n); found != npos)
        return found;
    }
  }
  if (at < candidates) {
    const std::size_t back = candidates - kWidth;  // places before `at` are checked already
    return FirstMatch(text, back, Places(text + back, k, j, anchor, second) & (~0u << (at - back)),
                      needle, n);
  }
  return npos;
}

TOOLCATALOG_AVX2 unsigned LineBreaks32(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')))));
}

TOOLCATALOG_AVX2 std::size_t LineBreakPrefixAvx2(const char* p, std::size_t n) {
  if (n < 32) return LineBreakPrefixSse2(p, n);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if (const unsigned mask = LineBreaks32(p + i)) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  if (i < n) {
    if (const unsigned mask = LineBreaks32(p + n - 32)) return n - 32 + __builtin_ctz(mask);
  }
  return n;
}

// The 32 bytes at `p` stored at `out`, and where LF or CR lies among them.
TOOLCATALOG_AVX2 unsigned CopyLineBreaks32(const char* p, char* out) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')))));
}

// The search and the copy in one pass: each block is stored as it is looked into, so the bytes
// are read once. The last block may be stored again, overlapping, with the same bytes.
TOOLCATALOG_AVX2 std::size_t CopyLineBreakPrefixAvx2(const char* p, std::size_t n, char* out) {
  if (n < 32) return CopyLineBreakPrefixSse2(p, n, out);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if (const unsigned mask = CopyLineBreaks32(p + i, out + i)) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  if (i < n) {
    if (const unsigned mask = CopyLineBreaks32(p + n - 32, out + n - 32) >> (i - (n - 32))) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  return n;
}

TOOLCATALOG_AVX2 std::uint64_t PlacesAvx2(const char* at, std::size_t k, std::size_t j, char a,
                                          char b) {
  const __m256i anchor = _mm256_set1_epi8(a), second = _mm256_set1_epi8(b);
  const std::uint64_t low = Places(at, k, j, anchor, second);
  const std::uint64_t high = Places(at + 32, k, j, anchor, second);
  return low | high << 32;
}

#endif  // TOOLCATALOG_X86

// Without a vector path for the whole check, UTF-8 is checked beyond ASCII character by
// character by the caller: the prefix is the ASCII one, which holds no lead byte.
std::size_t Utf8PrefixPlain(const char* p, std::size_t n, std::uint64_t&) {
  return AsciiPrefixPlain(p, n);
}
constexpr vector_detail::Ops kPlain{
    VectorPath::kPlain, AsciiPrefixPlain, PrintablePrefixPlain, Utf8PrefixPlain,
    FindPlain,          nullptr,          LineBreakPrefixPlain, CopyLineBreakPrefixPlain};
#if defined(TOOLCATALOG_X86)
std::size_t Utf8PrefixSse2(const char* p, std::size_t n, std::uint64_t&) {
  return AsciiPrefixSse2(p, n);
}
constexpr vector_detail::Ops kSse2{
    VectorPath::kSse2, AsciiPrefixSse2, PrintablePrefixSse2, Utf8PrefixSse2,
    FindSse2,          PlacesSse2,      LineBreakPrefixSse2, CopyLineBreakPrefixSse2};
constexpr vector_detail::Ops kAvx2{
    VectorPath::kAvx2, AsciiPrefixAvx2, PrintablePrefixAvx2, Utf8PrefixAvx2,
    FindAvx2,          PlacesAvx2,      LineBreakPrefixAvx2, CopyLineBreakPrefixAvx2};
#endif

const vector_detail::Ops* OpsFor(VectorPath path) {
#if defined(TOOLCATALOG_X86)
  switch (path) {
    case VectorPath::kAvx2:
      // The first search may come before the C runtime's own start-up code has asked the
      // processor (from another file's static initialisation).
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
    case VectorPath::kSse2:
      return &kSse2;
    case VectorPath::kPlain:
      return &kPlain;
  }
  return nullptr;
#else
  return path == VectorPath::kPlain ? &kPlain : nullptr;
#endif
}

// The first search puts the path in use, then runs on it.
const vector_detail::Ops& Choose() {
  const std::vector<VectorPath> paths = SupportedVectorPaths();
  VectorPath path = paths.back();
  if (const char* asked = std::getenv("TOOLCATALOG_VECTOR_PATH")) {
    for (const VectorPath p : paths) {
      if (std::strcmp(asked, VectorPathName(p)) == 0) path = p;
    }
  }
  const vector_detail::Ops* ops = OpsFor(path);
  vector_detail::g_ops.store(ops, std::memory_order_relaxed);
  return *ops;
}

constexpr vector_detail::Ops kChoosing{
    VectorPath::kPlain,
    [](const char* p, std::size_t n) { return Choose().asciiPrefix(p, n); },
    [](const char* p, std::size_t n) { return Choose().printablePrefix(p, n); },
    [](const char* p, std::size_t n, std::uint64_t& leads) {
      return Choose().utf8Prefix(p, n, leads);
    },
    [](const char* t, std::size_t s, const char* nd, std::size_t n, std::size_t k) {
      return Choose().find(t, s, nd, n, k);
    },
    nullptr,  // the cursor's first search is a find, which chooses
    [](const char* p, std::size_t n) { return Choose().lineBreakPrefix(p, n); },
    [](const char* p, std::size_t n, char* out) { return Choose().copyLineBreakPrefix(p, n, out); },
};

}  // namespace

namespace vector_detail {
constinit std::atomic<const Ops*> g_ops{&kChoosing};
}  // namespace vector_detail

NeedleCursor::NeedleCursor(std::string_view needle, std::size_t anchor)
    : needle_(needle), anchor_(anchor), second_(anchor == 0 ? needle.size() - 1 : 0) {}

// Past the places kept: while the needle comes densely, a new block of places where the text has
// room for one and the vector path finds places; else one search for the rest, which is fastest
// over a long stretch.
std::size_t NeedleCursor::FindFrom(std::string_view text, const char* from) {
  const char* const end = text.data() + text.size();
  const vector_detail::Ops& ops = vector_detail::Current();
  const std::size_t n = needle_.size();
  if (dense_ && n > 0 && ops.places != nullptr &&
      static_cast<std::size_t>(end - from) >= kBlock + n - 1) {
    block_ = from;
    blockNeeds_ = from + kBlock + n - 1;
    places_ = ops.places(from, anchor_, second_, needle_[anchor_], needle_[second_]);
    for (std::uint64_t bits = places_; bits != 0; bits &= bits - 1) {
      const char* const candidate = from + __builtin_ctzll(bits);
      if (MatchesAt(candidate)) return Matched(text, candidate);
    }
    from += kBlock;
  }
  const std::size_t found =
      FindAnchored(std::string_view(from, static_cast<std::size_t>(end - from)), needle_, anchor_);
  return found == npos ? npos : Matched(text, from + found);
}

std::vector<VectorPath> SupportedVectorPaths() {
  std::vector<VectorPath> paths;
  for (const VectorPath p : {VectorPath::kPlain, VectorPath::kSse2, VectorPath::kAvx2}) {
    if (OpsFor(p) != nullptr) paths.push_back(p);
  }
  return paths;
}

VectorPath CurrentVectorPath() {
  const vector_detail::Ops* ops = vector_detail::g_ops.load(std::memory_order_relaxed);
  return ops == &kChoosing ? Choose().path : ops->path;
}

bool SetVectorPath(VectorPath path) {
  const vector_detail::Ops* ops = OpsFor(path);
  if (ops == nullptr) return false;
  vector_detail::g_ops.store(ops, std::memory_order_relaxed);
  return true;
}

const char* VectorPathName(VectorPath path) {
  switch (path) {
    case VectorPath::kAvx2:
      return "avx2";
    case VectorPath::kSse2:
      return "sse2";
    case VectorPath::kPlain:
      break;
  }
  return "plain";
}

}  // namespace toolcatalog
