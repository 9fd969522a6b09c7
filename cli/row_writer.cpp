#include "cli/row_writer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "base/text_convert.h"
#include "base/vector_paths.h"
#include "cli/console.h"

namespace toolcatalog {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out.push_back(kHex[(value >> 4) & 0xF]);
  out.push_back(kHex[value & 0xF]);
}

// An ASCII byte as it is written: escaped when it is a control, DEL or (in a field, not in a
// message) the backslash.
void AppendAscii(std::string& out, char c, bool message) {
  switch (c) {
    case '\\':
      out += message ? "\\" : "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    default:
      break;
  }
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b == 0x7F) {
    AppendHex(out, "\\x", b);
  } else {
    out.push_back(c);
  }
}

// What PrintablePrefix passes over: printable ASCII but the backslash.
constexpr auto kPrintableByte = [] {
  std::array<bool, 256> printable{};
  for (int b = 0x20; b < 0x7F; ++b) printable[b] = b != '\\';
  return printable;
}();
constexpr std::size_t kVectorStretch = 32;

// What an address holds as it is written: printable ASCII but the blank and the backslash.
constexpr auto kPlainAddressByte = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x21; b < 0x7F; ++b) plain[b] = b != '\\';
  return plain;
}();

// Whether a short UTF-8 field is written as it is: printable ASCII but the backslash, and the
// three-byte characters most Chinese text is made of (E1..EC or EE..EF and two continuation
// bytes, all well formed and none a control), the two ways AppendUtf8 passes bytes unchanged.
bool PlainUtf8(std::string_view field) {
  const auto* const p = reinterpret_cast<const unsigned char*>(field.data());
  const std::size_t n = field.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (kPrintableByte[b]) {
      ++i;
    } else if (i + 3 <= n && (b & 0xF0) == 0xE0 && b != 0xE0 && b != 0xED &&
               (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// text.starts_with(prefix), for the root each row's address is compared with: a root of 8 to 32
// bytes (most are) is compared as two overlapping words or vectors, without a call to memcmp,
// which on a page of short rows cost more than all the rest of writing the address.
bool StartsWithRoot(std::string_view text, std::string_view prefix) {
  const std::size_t n = prefix.size();
  if (text.size() < n) return false;
  const char* const a = text.data();
  const char* const b = prefix.data();
  if (n >= 16 && n <= 32) {
    return std::memcmp(a, b, 16) == 0 && std::memcmp(a + n - 16, b + n - 16, 16) == 0;
  }
  if (n >= 8 && n < 16) {
    return std::memcmp(a, b, 8) == 0 && std::memcmp(a + n - 8, b + n - 8, 8) == 0;
  }
  return text.starts_with(prefix);
}

}  // namespace

WriteError::WriteError(int error)
    : std::runtime_error(std::string("cannot write the output: ") + std::strerror(error)),
      error_(error) {}

FieldEscaper::FieldEscaper(const std::string& charset, bool message)
    : utf8_(IsUtf8Charset(charset)), message_(message) {}

void FieldEscaper::Append(std::string_view field, std::string& out) const {
  if (utf8_) {
    AppendUtf8(field, out);
  } else {
    AppendMultibyte(field, out, field.size());
  }
}

std::size_t FieldEscaper::AppendSome(std::string_view field, std::string& out,
                                     std::size_t limit) const {
  if (field.size() <= limit) {
    Append(field, out);
    return field.size();
  }
  if (!utf8_) return AppendMultibyte(field, out, limit);
  // The cut goes before the character that `limit` falls in, when that is one: a valid
  // character begins at most three bytes before, at the first byte that continues none.
  std::size_t cut = limit;
  std::size_t start = cut;
  while (start > 0 && cut - start < 3 && (static_cast<unsigned char>(field[start]) & 0xC0) == 0x80)
    --start;
  const std::size_t length = Utf8CharacterLength(field.substr(start));
  if (length > 0 && start + length > cut) cut = start > 0 ? start : length;
  AppendUtf8(field.substr(0, cut), out);
  return cut;
}

void FieldEscaper::AppendUtf8(std::string_view field, std::string& out) const {
  const auto* const p = reinterpret_cast<const unsigned char*>(field.data());
  const std::size_t n = field.size();
  std::size_t copied = 0;  // bytes before this are written
  std::size_t i = 0;
  while (true) {
    // A vector search over a long stretch; a short one (most names and addresses, and what
    // follows each character beyond ASCII) is read here, not at the cost of a call a character.
    if (n - i >= kVectorStretch) {
      i += PrintablePrefix(field.substr(i));
    } else {
      while (i < n && kPrintableByte[p[i]]) ++i;
    }
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.append(field.data() + copied, i - copied);
      AppendAscii(out, static_cast<char>(b), message_);
      copied = ++i;
      continue;
    }
    // Most text beyond ASCII here is Chinese: three bytes, E1..EC or EE..EF first.
    if (i + 3 <= n && (b & 0xF0) == 0xE0 && b != 0xE0 && b != 0xED && (p[i + 1] & 0xC0) == 0x80 &&
        (p[i + 2] & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    const std::size_t len = Utf8CharacterLength(field.substr(i));
    if (len == 2 && b == 0xC2 && p[i + 1] <= 0x9F) {  // U+0080..U+009F
      out.append(field.data() + copied, i - copied);
      AppendHex(out, "\\u00", p[i + 1]);
      copied = i += 2;
    } else if (len == 0) {
      out.append(field.data() + copied, i - copied);
      AppendHex(out, "\\x", b);
      copied = ++i;
    } else {
      i += len;
    }
  }
  out.append(field.data() + copied, n - copied);
}

// Any other charset of the locale, character by character as the C library reads it, until
// `limit` bytes are read; returns how many were.
std::size_t FieldEscaper::AppendMultibyte(std::string_view field, std::string& out,
                                          std::size_t limit) const {
  std::mbstate_t state{};
  std::size_t i = 0;
  while (i < field.size() && i < limit) {
    const auto b = static_cast<unsigned char>(field[i]);
    if (b < 0x80) {
      AppendAscii(out, field[i], message_);
      ++i;
      continue;
    }
    wchar_t wc = 0;
    const std::size_t len = std::mbrtowc(&wc, field.data() + i, field.size() - i, &state);
    if (len == static_cast<std::size_t>(-1) || len == static_cast<std::size_t>(-2) || len == 0) {
      AppendHex(out, "\\x", b);
      state = std::mbstate_t{};
      ++i;
    } else if (wc >= 0x80 && wc <= 0x9F) {
      AppendHex(out, "\\u00", static_cast<unsigned>(wc));
      i += len;
    } else {
      out.append(field.data() + i, len);
      i += len;
    }
  }
  return i;
}

RowWriter::RowWriter(int fd, const std::string& charset)
    : fd_(fd),
      charset_(charset),
      utf8Locale_(IsUtf8Charset(charset)),
      escaper_(charset),
      utf8Escaper_("UTF-8") {
  if (!utf8Locale_) toLocale_.emplace(charset);
}

void RowWriter::Flush() {
  std::size_t written = 0;
  while (written < out_.size()) {
    const long n = WriteText(fd_, std::string_view(out_).substr(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WriteError(n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  out_.clear();
}

namespace {
// Output goes out once this much has gathered.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
}  // namespace

void RowWriter::WriteRow(std::string_view name, std::string_view address, bool utf8Name) {
  if (pending_) EndRow({});
  utf8Row_ = false;
  utf8Name_ = utf8Name && !utf8Locale_;
  BeginRow(name);
  EndRow(address);
}

void RowWriter::BeginRow(std::string_view name) {
  // Room for a megabyte and the row that passes it, taken once: a buffer that doubled its way
  // there would touch three times the memory, and first touches are what costs.
  if (out_.capacity() < kFlushBytes + (64 << 10)) out_.reserve(kFlushBytes + (64 << 10));
  if (!prefix_.empty()) {
    WriteField(prefix_);
    out_.push_back('\t');
  }
  if (utf8Name_) {
    WriteUtf8Field(name);
  } else {
    WriteField(name);
  }
  out_.push_back('\t');
  pending_ = true;
}

void RowWriter::SetRoot(std::string_view root) {
  root_.assign(root);
  escapedRoot_.clear();
  escaper_.Append(WireAddress(root_, charset_), escapedRoot_);
}

void RowWriter::EndRow(std::string_view address) {
  // The root escaped whole and then the rest is the address escaped whole: it ends between two
  // characters (a '/'), and escaping goes a character at a time.
  if (!root_.empty() && root_.back() == '/' && StartsWithRoot(address, root_)) {
    out_.append(escapedRoot_);
    address.remove_prefix(root_.size());
  }
  WriteAddress(address);
  out_.push_back('\n');
  pending_ = false;
  if (out_.size() >= kFlushBytes) Flush();
}

// A field of many megabytes is escaped and sent a piece at a time, so it is never held twice, or
// four times escaped.
void RowWriter::WriteField(std::string_view field) {
  // Most fields are a few bytes of printable ASCII, in UTF-8 often with Chinese text among them,
  // written as they are.
  if (field.size() < kVectorStretch &&
      (escaper_.Utf8() ? PlainUtf8(field) : std::all_of(field.begin(), field.end(), [](char c) {
        return kPrintableByte[static_cast<unsigned char>(c)];
      }))) {
    out_.append(field);
    return;
  }
  while (!field.empty()) {
    field.remove_prefix(escaper_.AppendSome(field, out_, kFlushBytes));
    if (out_.size() >= kFlushBytes) Flush();
  }
}

// A name of a page's UTF-8 text: escaped in UTF-8, then converted to the locale's charset, a
// piece at a time as WriteField goes. A sequence that is not UTF-8 is U+FFFD first, as in a page
// converted whole ("?" where the charset lacks it).
void RowWriter::WriteUtf8Field(std::string_view field) {
  // Most names are ASCII, the same text in every charset the locale may have.
  if (AsciiPrefix(field) == field.size()) {
    WriteField(field);
    return;
  }
  valid_.clear();
  toUtf8_.Convert(field, valid_);
  toUtf8_.Finish(valid_);
  field = valid_;
  while (!field.empty()) {
    escaped_.clear();
    field.remove_prefix(utf8Escaper_.AppendSome(field, escaped_, kFlushBytes));
    toLocale_->Convert(escaped_, out_);
    toLocale_->Finish(out_);
    if (out_.size() >= kFlushBytes) Flush();
  }
}

// What a request line would carry: most addresses are plain ASCII and go as they are, in the
// one look at their bytes that any field has.
void RowWriter::WriteAddress(std::string_view address) {
  if (std::all_of(address.begin(), address.end(),
                  [](char c) { return kPlainAddressByte[static_cast<unsigned char>(c)]; })) {
    out_.append(address);
    return;
  }
  // A page's row is the page's UTF-8 bytes; any other address is the locale's text.
  WriteField(utf8Row_ ? EncodeRequestTarget(address) : WireAddress(address, charset_));
}

void RowWriter::WriteRaw(std::string_view text) {
  out_.append(text);
  Flush();
}

void RowWriter::Finish() {
  if (pending_) EndRow({});
  Flush();
}

// The scanner inserts a row with its name, then sets its address.
int RowWriter::InsertItem(int, std::string_view name) {
  if (pending_) EndRow({});
  utf8Row_ = utf8Name_ = !utf8Locale_;
  BeginRow(name);
  return count_++;
}

void RowWriter::SetItemAddress(int index, std::string_view address) {
  if (!pending_ || index != count_ - 1) return;
  EndRow(address);
}

}  // namespace toolcatalog
