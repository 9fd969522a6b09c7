// Byte searches of the scanner, the UTF-8 check and the row escaper, run with the widest vector
// instructions the processor has (chosen at run time), SSE2, or plain C++; every path gives the
// same results.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace toolcatalog {

enum class VectorPath { kPlain, kSse2, kAvx2 };

// The paths this processor can run, plain first.
std::vector<VectorPath> SupportedVectorPaths();
// The path in use: the widest the processor has, unless TOOLCATALOG_VECTOR_PATH ("plain", "sse2"
// or "avx2", read once at the first search) names a narrower one it has.
VectorPath CurrentVectorPath();
// Puts `path` in use, so that tests and fuzzing can compare the paths; false, changing nothing,
// when the processor lacks it. A search already running finishes on the path it began on.
bool SetVectorPath(VectorPath path);
// "plain", "sse2" or "avx2".
const char* VectorPathName(VectorPath path);

namespace vector_detail {
struct Ops {
  VectorPath path;
  std::size_t (*asciiPrefix)(const char* text, std::size_t size);
  std::size_t (*printablePrefix)(const char* text, std::size_t size);
  std::size_t (*utf8Prefix)(const char* text, std::size_t size, std::uint64_t& leads);
  std::size_t (*find)(const char* text, std::size_t size, const char* needle,
                      std::size_t needleSize, std::size_t anchor);
  // Bit i: `at[i + k]` is `a` and `at[i + j]` is `b`, for i from 0 to 63; reads `at` up to
  // max(k, j) + 63. Null on the plain path, which searches with memchr instead.
  std::uint64_t (*places)(const char* at, std::size_t k, std::size_t j, char a, char b);
  std::size_t (*lineBreakPrefix)(const char* text, std::size_t size);
  std::size_t (*copyLineBreakPrefix)(const char* text, std::size_t size, char* out);
};
extern std::atomic<const Ops*> g_ops;
inline const Ops& Current() {
  return *g_ops.load(std::memory_order_relaxed);
}
}  // namespace vector_detail

// The length of the ASCII bytes (below 0x80) `text` begins with.
inline std::size_t AsciiPrefix(std::string_view text) {
  return vector_detail::Current().asciiPrefix(text.data(), text.size());
}

// The length of a beginning of `text` that is well-formed UTF-8 and ends between two characters.
// Not always the longest: it may stop before a character that ends near an invalid byte or near
// the end of `text` (the plain and SSE2 paths stop at the first byte beyond ASCII). Adds to
// `leads` the characters beyond ASCII it holds (its bytes 0xC0 and above).
inline std::size_t Utf8Prefix(std::string_view text, std::uint64_t& leads) {
  return vector_detail::Current().utf8Prefix(text.data(), text.size(), leads);
}
inline std::size_t Utf8Prefix(std::string_view text) {
  std::uint64_t leads = 0;
  return Utf8Prefix(text, leads);
}

// The length of the bytes other than LF and CR `text` begins with: where the joining of lines
// has something to do.
inline std::size_t LineBreakPrefix(std::string_view text) {
  return vector_detail::Current().lineBreakPrefix(text.data(), text.size());
}

// LineBreakPrefix(text), those bytes copied to `out` on the way. `out` must have room for all of
// `text`: what lies beyond the bytes copied, up to text.size(), may be written over.
inline std::size_t CopyLineBreakPrefix(std::string_view text, char* out) {
  return vector_detail::Current().copyLineBreakPrefix(text.data(), text.size(), out);
}

// The length of the printable ASCII other than the backslash (0x20-0x7E but 0x5C) `text` begins
// with: what a row's field holds that is written as it is.
inline std::size_t PrintablePrefix(std::string_view text) {
  return vector_detail::Current().printablePrefix(text.data(), text.size());
}

// The first occurrence of `needle` in `text`, or npos. `anchor` is the position in the needle of
// its least common byte, which the search looks for first.
inline std::size_t FindAnchored(std::string_view text, std::string_view needle,
                                std::size_t anchor) {
  return vector_detail::Current().find(text.data(), text.size(), needle.data(), needle.size(),
                                       anchor);
}

// FindAnchored, again and again, forward through one text. Where the needle comes every few
// bytes (a dense page: a marker 16 bytes from the last), a search a match spends its time setting
// up; the cursor finds the places of 64 positions where the anchor byte and a second byte agree in
// one vector pass and keeps them, so that the matches among them cost a bit each. Where the needle
// is rarer (a match a block or more from the one before), the search goes on as FindAnchored
// until two matches come near each other again.
class NeedleCursor {
 public:
  static constexpr std::size_t kBlock = 64;

  NeedleCursor(std::string_view needle, std::size_t anchor);

  // FindAnchored(text, needle, anchor). The places kept are used again only for bytes that lie
  // in `text` (a later text may begin anywhere in the memory of an earlier one), so the bytes
  // must not change from one call to the next without a Forget().
  std::size_t Find(std::string_view text) {
    if (!dense_) {
      const std::size_t found = FindAnchored(text, needle_, anchor_);
      return found == std::string_view::npos ? found : Matched(text, text.data() + found);
    }
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto at = [](const char* q) { return reinterpret_cast<std::uintptr_t>(q); };
    if (at(p) >= at(block_) && at(p) < at(block_) + kBlock && at(end) >= at(blockNeeds_)) {
      for (std::uint64_t bits = places_ >> (p - block_); bits != 0; bits &= bits - 1) {
        const char* const candidate = p + __builtin_ctzll(bits);
        if (MatchesAt(candidate)) return Matched(text, candidate);
      }
      p = block_ + kBlock;
    }
    return FindFrom(text, p);
  }
  // The bytes of the texts searched may have changed (a new piece in a buffer used again).
  void Forget() { block_ = blockNeeds_ = lastMatch_ = nullptr; }

 private:
  bool MatchesAt(const char* candidate) const {
    for (std::size_t i = 0; i < needle_.size(); ++i) {
      if (candidate[i] != needle_[i]) return false;
    }
    return true;
  }
  std::size_t FindFrom(std::string_view text, const char* from);
  // A match at `at` of `text`: it and the last one tell whether the needle comes densely here.
  std::size_t Matched(std::string_view text, const char* at) {
    const auto address = [](const char* q) { return reinterpret_cast<std::uintptr_t>(q); };
    dense_ = address(at) - address(lastMatch_) < kBlock;
    lastMatch_ = at;
    return static_cast<std::size_t>(at - text.data());
  }

  std::string_view needle_;
  std::size_t anchor_, second_;
  const char* block_ = nullptr;       // the first of the 64 positions kept
  const char* blockNeeds_ = nullptr;  // the end of the bytes a match among them may take
  std::uint64_t places_ = 0;
  // The last two matches were near each other: the next is sought with a block of places.
  bool dense_ = true;
  const char* lastMatch_ = nullptr;
};

}  // namespace toolcatalog
