#include "page_encoding.h"

#include "ascii.h"
#include "text_convert.h"

namespace toolcatalog {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// media-type *( OWS ";" OWS name "=" ( token / quoted-string ) ), RFC 9110 8.3.1.
std::string CharsetParameter(std::string_view contentType) {
  std::size_t at = contentType.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = contentType.substr(at + 1);
    const std::size_t equals = rest.find('=');
    const std::size_t semicolon = rest.find(';');
    if (equals == std::string_view::npos) return {};
    if (semicolon < equals) {  // a parameter without a value
      at += 1 + semicolon;
      continue;
    }
    const bool isCharset = EqualsIgnoringAsciiCase(TrimBlanks(rest.substr(0, equals)), "charset");
    rest = TrimBlanks(rest.substr(equals + 1));
    std::string value;
    std::size_t end = 0;  // in `rest`, where the parameter ends
    if (!rest.empty() && rest.front() == '"') {
      for (end = 1; end < rest.size() && rest[end] != '"'; ++end) {
        if (rest[end] == '\\' && end + 1 < rest.size()) ++end;
        value.push_back(rest[end]);
      }
      end = rest.find(';', end);
    } else {
      end = rest.find(';');
      value = TrimBlanks(rest.substr(0, end));
    }
    if (isCharset) return value;
    if (end == std::string_view::npos) return {};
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

}  // namespace toolcatalog
