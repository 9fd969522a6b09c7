/*
 * Works out which encoding a page is in from its Content-Type, its first bytes and its <meta>
 * tags, and turns text in a declared charset into UTF-8. JudgeEncoding weighs the header, the
 * byte-order mark and the counts of a page read as UTF-8. DecoderCharset maps a declared name to
 * one iconv opens, and that name is what PageDecoder is made with. PageDecoder carries its iconv
 * descriptor and an unfinished character from one Decode to the next, so pieces must come in page
 * order, with Finish after the last.
 */
#include "fetch/page_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "base/ascii.h"
#include "base/text_convert.h"

namespace toolcatalog {

namespace {

// Plain range tests rather than isalnum: the answer does not hang on the locale, and a negative
// char from a byte beyond ASCII is simply false.
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

// The result still points into the caller's buffer; CharsetParameter relies on that for its
// pointer arithmetic.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// media-type *( OWS ";" OWS name "=" ( token / quoted-string ) ), RFC 9110 8.3.1.
std::string CharsetParameter(std::string_view contentType) {
  std::size_t at = contentType.find(';');
  // `at` stands on the semicolon before the next parameter: in "text/html; charset=gbk" it is 9,
  // and `rest` is " charset=gbk".
  while (at != std::string_view::npos) {
    std::string_view rest = contentType.substr(at + 1);
    const std::size_t equals = rest.find('=');
    const std::size_t semicolon = rest.find(';');
    if (equals == std::string_view::npos) return {};
    // With no further semicolon this is npos, the largest value, so the test is false and the last
    // parameter is still read.
    if (semicolon < equals) {  // a parameter without a value
      at += 1 + semicolon;
      continue;
    }
    const bool isCharset = EqualsIgnoringAsciiCase(TrimBlanks(rest.substr(0, equals)), "charset");
    rest = TrimBlanks(rest.substr(equals + 1));
    std::string value;
    std::size_t end = 0;  // in `rest`, where the parameter ends
    if (!rest.empty() && rest.front() == '"') {
      // A semicolon inside quotes belongs to the value, and a backslash gives the byte after it
      // literally. Without a closing quote the loop stops at the end, and the search below then
      // finds npos.
      for (end = 1; end < rest.size() && rest[end] != '"'; ++end) {
        if (rest[end] == '\\' && end + 1 < rest.size()) ++end;
        value.push_back(rest[end]);
      }
      end = rest.find(';', end);
    } else {
      end = rest.find(';');
      value = TrimBlanks(rest.substr(0, end));
    }
    // The first charset parameter decides, even when its value is empty.
    if (isCharset) return value;
    if (end == std::string_view::npos) return {};
    // Trimming moved the start of `rest`, so the offset in `contentType` is taken from the two
    // pointers, which lie in the same buffer.
    at = static_cast<std::size_t>(rest.data() + end - contentType.data());
  }
  return {};
}

bool ReadsAsUtf8(std::string_view charset) {
  return IsUtf8Charset(charset) || EqualsIgnoringAsciiCase(charset, "us-ascii") ||
         EqualsIgnoringAsciiCase(charset, "ascii") ||
         EqualsIgnoringAsciiCase(charset, "ansi_x3.4-1968");
}

std::string_view ForeignByteOrderMark(std::string_view first) {
  // UTF-32LE's mark begins with UTF-16LE's: it is looked for first.
  if (first.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32LE";
  // The length is given because the literal holds NUL bytes: built from the pointer alone, this
  // view would be empty and match every page.
  if (first.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32BE";
  if (first.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (first.starts_with("\xFE\xFF")) return "UTF-16BE";
  return {};
}

PageEncoding JudgeEncoding(std::string_view contentType, std::string_view firstBytes,
                           std::uint64_t characters, std::uint64_t invalid) {
  PageEncoding encoding;
  encoding.characters = characters;
  encoding.invalid = invalid;
  const std::string declared = CharsetParameter(contentType);
  const std::string_view mark = ForeignByteOrderMark(firstBytes);
  // A header that names UTF-8 or ASCII raises no doubt by itself, so the mark and the counts are
  // still looked at.
  if (!declared.empty() && !ReadsAsUtf8(declared)) {
    encoding.doubt = EncodingDoubt::kDeclared;
    encoding.charset = Printable(declared, 40);
  } else if (!mark.empty()) {
    encoding.doubt = EncodingDoubt::kByteOrderMark;
    encoding.charset = mark;
  } else if (invalid >= kMostlyInvalidFrom && invalid > characters) {
    encoding.doubt = EncodingDoubt::kMostlyInvalid;
  }
  return encoding;
}

std::string DecoderCharset(std::string_view declared) {
  const std::string name = AsciiLower(TrimBlanks(declared));
  if (name.empty() || ReadsAsUtf8(name)) return {};
  struct Alias {
    std::string_view name, decoder;
  };
  static constexpr Alias kAliases[] = {
      {"gb2312", "GB18030"},
      {"gbk", "GB18030"},
      {"x-gbk", "GB18030"},
      {"gb_2312-80", "GB18030"},
      {"chinese", "GB18030"},
      {"csgb2312", "GB18030"},
      {"gb18030", "GB18030"},
      {"big5", "BIG5-HKSCS"},
      {"big5-hkscs", "BIG5-HKSCS"},
      {"x-x-big5", "BIG5-HKSCS"},
      {"cn-big5", "BIG5-HKSCS"},
      {"csbig5", "BIG5-HKSCS"},
      {"shift_jis", "CP932"},
      {"shift-jis", "CP932"},
      {"sjis", "CP932"},
      {"x-sjis", "CP932"},
      {"ms_kanji", "CP932"},
      {"windows-31j", "CP932"},
      {"iso-8859-1", "WINDOWS-1252"},
      {"iso8859-1", "WINDOWS-1252"},
      {"latin1", "WINDOWS-1252"},
      {"l1", "WINDOWS-1252"},
  };
  std::string decoder;
  for (const Alias& alias : kAliases) {
    // An exact alias comes before the families below: "iso-8859-1" becomes WINDOWS-1252 here,
    // while "iso-8859-15" has no alias and goes on as ISO-8859-15.
    if (name == alias.name) decoder = alias.decoder;
  }
  // The other families whose text keeps ASCII as ASCII.
  for (const std::string_view family :
       {"iso-8859-", "iso8859-", "windows-125", "cp125", "euc-jp", "euc-kr", "koi8-"}) {
    if (decoder.empty() && name.starts_with(family)) decoder = UpperCase(name);
  }
  if (decoder.empty()) return {};
  // Opened just to learn whether this iconv has the charset; PageDecoder opens a descriptor of its
  // own.
  const iconv_t cd = iconv_open("UTF-8", decoder.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  static_cast<void>(iconv_close(cd));  // fails only for a descriptor that is not one
  return decoder;
}

namespace {

// Where `needle` (lower case) is in `text`, in any case.
std::size_t FindIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // Adding the needle's size on the left avoids an unsigned subtraction that would wrap when the
  // text is shorter than the needle.
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    if (EqualsIgnoringAsciiCase(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string MetaCharset(std::string_view head) {
  head = head.substr(0, kMetaSniffBytes);
  for (std::size_t meta = FindIgnoringCase(head, "<meta"); meta != std::string_view::npos;
       meta = FindIgnoringCase(head, "<meta", meta + 5)) {
    const std::size_t end = head.find('>', meta);
    if (end == std::string_view::npos) break;  // a tag not yet whole says nothing yet
    const std::string_view tag = head.substr(meta, end - meta);
    // charset=NAME, in the tag itself or in its content="...; charset=NAME".
    for (std::size_t at = FindIgnoringCase(tag, "charset"); at != std::string_view::npos;
         at = FindIgnoringCase(tag, "charset", at + 7)) {
      // In <meta charset="gbk"> `at` is 6, so `i` starts at 13 on the equals sign, moves past it
      // and the quote to 15, and `last` stops at 18 on the closing quote: "gbk".
      std::size_t i = at + 7;
      while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
      // The word may also occur without a value; the search then goes on in the same tag.
      if (i >= tag.size() || tag[i] != '=') continue;
      ++i;
      while (i < tag.size() &&
             (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '"' || tag[i] == '\'')) {
        ++i;
      }
      std::size_t last = i;
      while (last < tag.size() && (IsAsciiAlnum(tag[last]) || tag[last] == '-' ||
                                   tag[last] == '_' || tag[last] == '.' || tag[last] == ':')) {
        ++last;
      }
      if (last > i) return std::string(tag.substr(i, last - i));
    }
  }
  return {};
}

bool MetaSniffDone(std::string_view head) {
  if (head.size() >= kMetaSniffBytes) return true;
  // The blank in "<a " keeps tags such as <address> from counting as a link.
  for (const std::string_view content : {"<body", "</head", "<table", "<a ", "<tr", "<td"}) {
    if (FindIgnoringCase(head, content) != std::string_view::npos) return true;
  }
  return false;
}

PageDecoder::PageDecoder(const std::string& charset) : charset_(charset) {
  const iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // iconv_open reports failure as -1, not null, so this is checked before cd_ takes the
  // descriptor.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::invalid_argument("iconv does not know the charset " + charset);
  }
  cd_.reset(cd);
}

void PageDecoder::Decode(std::string_view piece, std::string& out) {
  if (waiting_.empty()) {
    Run(piece, out, false);
    return;
  }
  waiting_.append(piece);
  // Run may put a new unfinished tail into waiting_ while it reads its input, so the joined bytes
  // move to a string of their own. A character split as D6 | D0 in GB18030 is thus seen as D6 D0.
  const std::string in = std::move(waiting_);
  waiting_.clear();
  Run(in, out, false);
}

void PageDecoder::Finish(std::string& out) {
  const std::string in = std::move(waiting_);
  waiting_.clear();
  // Run is called even when nothing waits, because the converter itself may still hold output.
  Run(in, out, true);
}

void PageDecoder::Run(std::string_view in, std::string& out, bool last) {
  const auto cd = static_cast<iconv_t>(cd_.get());
  char* from = const_cast<char*>(in.data());  // iconv's signature; it only reads the input
  std::size_t left = in.size();
  char buffer[4096];
  while (left > 0) {
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    // iconv has moved `from` and `left` past what it converted. A full buffer (E2BIG) therefore
    // just takes another round, and success leaves nothing to read.
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL && !last) {  // a character the next piece finishes
      waiting_.assign(from, left);
      return;
    }
    // A byte that begins no character here (or one cut short at the very end): U+FFFD, and on.
    out += "\xEF\xBF\xBD";
    // One byte is skipped, not the whole sequence, since the next byte may begin a good character.
    ++from;
    --left;
  }
  if (last) {
    // What the converter holds back (BIG5-HKSCS waits for a combining mark), and its state reset.
    char* to = buffer;
    std::size_t room = sizeof buffer;
    // A null input asks iconv to write out what it holds and return to its initial state.
    const bool flushed = iconv(cd, nullptr, nullptr, &to, &room) != static_cast<std::size_t>(-1);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (!flushed) out += "\xEF\xBF\xBD";  // nothing a page could say is lost unseen
  }
}

}  // namespace toolcatalog
