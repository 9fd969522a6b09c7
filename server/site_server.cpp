#include "server/site_server.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "base/ascii.h"
#include "server/site_system.h"

namespace toolcatalog {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, whatever the locale; bytes above 127 pass through unchanged.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The size test comes first because the subtraction below it would wrap round for a text shorter
// than the suffix.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

// The first matching suffix wins, and only the end of the name counts: "a.tar.gz" is
// application/gzip, not application/x-tar. The dot is part of the suffix, so a file named just
// "gz" falls through to the default.
std::string ContentTypeFor(std::string_view name) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type kTypes[] = {
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".pdf", "application/pdf"},
      {".woff2", "font/woff2"},
      {".zip", "application/zip"},
      {".gz", "application/gzip"},
      {".tgz", "application/gzip"},
      {".xz", "application/x-xz"},
      {".bz2", "application/x-bzip2"},
      {".tar", "application/x-tar"},
      {".7z", "application/x-7z-compressed"},
  };
  for (const Type& t : kTypes) {
    if (EndsWithIgnoringCase(name, t.extension)) return std::string(t.type);
  }
  return "application/octet-stream";
}

// True when a whole segment is "..", or a backslash or NUL appears anywhere. "/a/../b" is refused
// even though it would stay inside the site, while "/a..b" and "/..." are accepted, since only
// complete segments are compared.
bool LeavesSite(std::string_view path) {
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return true;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::map<std::string, SiteFile, std::less<>> LoadSite(const fs::path& dir) {
  CheckFolder(dir);
  std::map<std::string, SiteFile, std::less<>> files;
  try {
    const fs::path base = fs::canonical(dir);
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file()) continue;
      const fs::path real = fs::canonical(entry.path());
      const auto rel = real.lexically_relative(base);
      if (rel.empty() || *rel.begin() == "..") continue;  // a symlink out of the folder
      // Appended rather than "/" + ...: GCC 12 at -O3 warns (-Wrestrict) of an overlap in the
      // inlined insert at the front that cannot happen.
      std::string key = "/";
      key += entry.path().lexically_relative(base).generic_string();
      SiteFile& file = files[key];
      file.content = ReadWholeFile(entry.path());
      file.contentType = ContentTypeFor(key);
      SetValidators(file, ModifiedTime(entry.path()));
    }
  } catch (const fs::filesystem_error& e) {
    CannotRead(e.path1().empty() ? dir : e.path1(), e.code().value());
  }
  return files;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Undoes percent-escapes exactly once, refuses paths that leave the site, then rebuilds the path
// in the form of a table key. "/a//./b%20c" becomes "/a/b c", and "/a/" becomes "/a/index.htm". A
// decoded "%25" stays a plain percent sign and is not read as the start of another escape.
TargetPath DecodeTargetPath(std::string_view raw) {
  if (raw.empty() || raw.front() != '/') return {TargetPath::Verdict::kMalformed, {}};
  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      decoded += raw[i];
      continue;
    }
    // Both digits must exist before either is read. In "/%4" the percent sign is at 1 and 1 + 2 is
    // not below the size 3, so high is -1 and raw[i + 2] is never touched.
    const int high = i + 2 < raw.size() ? HexValue(raw[i + 1]) : -1;
    const int low = high < 0 ? -1 : HexValue(raw[i + 2]);
    if (low < 0) return {TargetPath::Verdict::kMalformed, {}};
    const char c = static_cast<char>(high * 16 + low);
    // An escaped separator would make one path segment look like two (or hide a "..").
    if (c == '/' || c == '\\' || c == '\0') return {TargetPath::Verdict::kForbidden, {}};
    decoded += c;
    i += 2;
  }
  // Checked after decoding, so "/%2e%2e/x" is caught just as "/../x" is.
  if (LeavesSite(decoded)) return {TargetPath::Verdict::kForbidden, {}};
  // Empty and "." segments name the folder they are in; ".." never gets here.
  std::string path;
  // The slash plus "index.htm" can add at most 9 bytes to the decoded path: "/" has 1 byte and
  // "/index.htm" has 10.
  path.reserve(decoded.size() + 9);
  std::string_view rest = std::string_view(decoded).substr(1);
  // Starts true so that "/" alone, which has no segments to loop over, still gets its index page.
  bool folder = true;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Only the last segment's value survives the loop: a path is a folder if it ends in a slash or
    // in ".". "/docs" is therefore looked up as a file, without the index name.
    folder = slash != std::string_view::npos || segment == ".";
    if (segment.empty() || segment == ".") continue;
    path += '/';
    path += segment;
  }
  if (folder) path += "/index.htm";
  return {TargetPath::Verdict::kFile, std::move(path)};
}

std::optional<std::string_view> PathOfTarget(std::string_view target, int ownPort) {
  if (target.starts_with('/')) return target;
  constexpr std::string_view kScheme = "http://";
  if (target.size() < kScheme.size() || !EqualsIgnoringCase(target.substr(0, 7), kScheme)) {
    return std::nullopt;
  }
  target.remove_prefix(kScheme.size());
  const std::size_t pathStart = target.find('/');
  const std::string_view authority = target.substr(0, pathStart);
  const std::size_t colon = authority.rfind(':');
  const std::string_view host = authority.substr(0, colon);
  const std::string_view port =
      colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
  const bool ownHost = host == "127.0.0.1" || EqualsIgnoringCase(host, "localhost");
  // A URL without a port means 80, the default for http, so it matches only when the server itself
  // listens there.
  const bool samePort = port == std::to_string(ownPort) ||
                        ((port.empty() || colon == std::string_view::npos) && ownPort == 80);
  if (!ownHost || !samePort) return std::nullopt;
  if (pathStart == std::string_view::npos) return std::string_view("/");
  return target.substr(pathStart);
}

namespace {

// Stands for both an open end, as in "5-", and a number too large to hold. ChooseRange cuts either
// down to the last byte of the file.
constexpr std::uint64_t kNoNumber = std::numeric_limits<std::uint64_t>::max();

bool IsOws(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimOws(std::string_view s) {
  while (!s.empty() && IsOws(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsOws(s.back())) s.remove_suffix(1);
  return s;
}

// 1*DIGIT; a number too big for 64 bits saturates (it is past the end of any file anyway).
std::optional<std::uint64_t> ParseDigits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the arithmetic cannot overflow. Once saturated, the value stays
    // at the maximum through any further digits, which are still checked for being digits.
    value = value > (kNoNumber - digit) / 10 ? kNoNumber : value * 10 + digit;
  }
  return value;
}

}  // namespace

bool TransferCodingsFrame(const std::vector<std::string_view>& values) {
  // The library takes the value as chunked only when it is that word and nothing else, blanks
  // after it included (it drops those before it).
  return values.empty() || (values.size() == 1 && EqualsIgnoringCase(values.front(), "chunked"));
}

bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F ||
        std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// An empty result means the field is ignored and the whole file sent. For a size of 1000,
// "bytes=0-499" gives 0 to 499, "bytes=900-" gives 900 to 999, "bytes=-200" gives 800 to 999, and
// "bytes=1000-" is unsatisfiable. Both ends of a partial result are inclusive.
RangeChoice ChooseRange(std::optional<std::string_view> header, std::uint64_t size) {
  using Kind = RangeChoice::Kind;
  if (!header) return {};
  // An empty representation has no byte to point at: it is always sent whole.
  if (size == 0) return {};
  const std::size_t equals = header->find('=');
  if (equals == std::string_view::npos) return {};
  // A unit other than bytes, or a set that does not parse, makes the field one to ignore.
  if (!EqualsIgnoringAsciiCase(header->substr(0, equals), "bytes")) return {};

  struct Asked {
    std::uint64_t first, last;
    bool satisfiable;
  };
  std::vector<Asked> ranges;
  std::string_view rest = header->substr(equals + 1);
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view element = TrimOws(rest.substr(0, comma));
    if (!element.empty()) {  // empty list elements are allowed and mean nothing
      const std::size_t dash = element.find('-');
      if (dash == std::string_view::npos) return {};
      const std::string_view left = element.substr(0, dash), right = element.substr(dash + 1);
      if (left.empty()) {  // suffix-range: the last N bytes
        const auto length = ParseDigits(right);
        if (!length) return {};
        // A suffix longer than the file means all of it: 5000 of 1000 bytes gives 0 to 999. "-0"
        // asks for nothing and is marked unsatisfiable. The subtraction size - 1 relies on the
        // zero size having returned earlier.
        const std::uint64_t count = std::min(*length, size);
        ranges.push_back({size - count, size - 1, *length > 0});
      } else {
        const auto first = ParseDigits(left);
        const auto last =
            right.empty() ? std::optional<std::uint64_t>(kNoNumber) : ParseDigits(right);
        // The order is checked on the numbers as sent, before clamping. "5-2" makes the whole
        // field ignored, whereas "1000-1200" of a 1000-byte file is well formed but unsatisfiable.
        if (!first || !last || *last < *first) return {};
        ranges.push_back({*first, std::min(*last, size - 1), *first < size});
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (ranges.empty()) return {};

  std::size_t satisfiable = 0;
  for (const Asked& s : ranges) satisfiable += s.satisfiable ? 1 : 0;
  // Comes before the test for several ranges, so a list in which none can be met is unsatisfiable,
  // while a list with at least one good range gets the whole file.
  if (satisfiable == 0) return {Kind::kUnsatisfiable, 0, 0};
  // Several ranges are answered with the whole file, which RFC 9110 allows instead of a
  // multipart reply; the catalogue's clients never ask for more than one.
  if (ranges.size() > 1) return {};
  return {Kind::kPartial, ranges.front().first, ranges.front().last};
}

namespace {

// Indexed by tm_wday and tm_mon, which count from Sunday and January as zero, so the order
// matters. The names are fixed English, as HTTP dates require in every locale.
constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the fields of `format` from `text`: 'D' a day name, 'M' a month name, 'n' a number
// (`digits` long, or 1 to `digits` for day numbers after a space), anything else itself.
struct DateReader {
  std::string_view text;
  // Turns false at the first mismatch and never back. The readers carry on harmlessly after that,
  // so a caller tests it once at the end, together with `text` being empty to refuse trailing
  // characters.
  bool ok = true;
  void Literal(std::string_view expected) {
    if (!text.starts_with(expected)) ok = false;
    text.remove_prefix(std::min(expected.size(), text.size()));
  }
  // Takes at most maxDigits and leaves further digits for the next step to reject. The callers ask
  // for four at most, so `value` cannot overflow.
  int Number(std::size_t minDigits, std::size_t maxDigits) {
    std::size_t n = 0;
    int value = 0;
    while (n < maxDigits && n < text.size() && text[n] >= '0' && text[n] <= '9') {
      value = value * 10 + (text[n] - '0');
      ++n;
    }
    if (n < minDigits) ok = false;
    text.remove_prefix(n);
    return value;
  }
  // Counts from zero, as tm_mon does, so MakeTime can store the result unchanged.
  int Month() {
    for (std::size_t i = 0; i < std::size(kMonths); ++i) {
      if (text.starts_with(kMonths[i])) {
        text.remove_prefix(3);
        return static_cast<int>(i);
      }
    }
    ok = false;
    return 0;
  }
  void DayName(bool longForm) {
    static constexpr std::string_view kLong[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
    for (std::size_t i = 0; i < std::size(kDays); ++i) {
      const std::string_view name = longForm ? kLong[i] : kDays[i];
      if (text.starts_with(name)) {
        text.remove_prefix(name.size());
        return;
      }
    }
    ok = false;
  }
};

std::optional<std::time_t> MakeTime(int year, int month, int day, int hour, int minute,
                                    int second) {
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::tm broken{};
  broken.tm_year = year - 1900;
  broken.tm_mon = month;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  return UtcTime(broken);
}

}  // namespace

// Tries the three date forms in turn, each with a fresh reader from the start of the text. A
// failed attempt may leave values in the shared variables, but a form that succeeds has set all
// six again.
std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const auto clock = [&](DateReader& r) {
    hour = r.Number(2, 2);
    r.Literal(":");
    minute = r.Number(2, 2);
    r.Literal(":");
    second = r.Number(2, 2);
  };
  {  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    DateReader r{text};
    r.DayName(false);
    r.Literal(", ");
    day = r.Number(2, 2);
    r.Literal(" ");
    month = r.Month();
    r.Literal(" ");
    year = r.Number(4, 4);
    r.Literal(" ");
    clock(r);
    r.Literal(" GMT");
    if (r.ok && r.text.empty()) return MakeTime(year, month, day, hour, minute, second);
  }
  {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT (a two-digit year is taken as 19xx or 20xx,
     // whichever is nearer the 1990s it was meant for: years below 70 are 20xx)
    DateReader r{text};
    r.DayName(true);
    r.Literal(", ");
    day = r.Number(2, 2);
    r.Literal("-");
    month = r.Month();
    r.Literal("-");
    year = r.Number(2, 2);
    year += year < 70 ? 2000 : 1900;
    r.Literal(" ");
    clock(r);
    r.Literal(" GMT");
    if (r.ok && r.text.empty()) return MakeTime(year, month, day, hour, minute, second);
  }
  {  // asctime: Sun Nov  6 08:49:37 1994
    DateReader r{text};
    r.DayName(false);
    r.Literal(" ");
    month = r.Month();
    r.Literal(" ");
    // A day below 10 is padded with a space, so "Nov  6" has a second space where "Nov 16" has a
    // digit.
    if (r.text.starts_with(' ')) r.text.remove_prefix(1);
    day = r.Number(1, 2);
    r.Literal(" ");
    clock(r);
    r.Literal(" ");
    year = r.Number(4, 4);
    if (r.ok && r.text.empty()) return MakeTime(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

std::string FormatHttpDate(std::time_t time) {
  const std::tm broken = UtcFields(time);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[broken.tm_wday].data(), broken.tm_mday, kMonths[broken.tm_mon].data(),
                broken.tm_year + 1900, broken.tm_hour, broken.tm_min, broken.tm_sec);
  return text;
}

void SetValidators(SiteFile& file, std::time_t modified) {
  file.modified = modified;
  file.lastModified = FormatHttpDate(modified);
  // FNV-1a over the bytes: the same file gets the same tag after a restart or on another
  // machine, and any change of content a new one.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : file.content) {
    // Without the cast, bytes above 127 would be sign-extended where char is signed, and the tag
    // would differ between machines.
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  char tag[32];
  // The quotes are part of the stored tag, so it compares directly with a tag cut from a header.
  // Zero padding keeps it at 18 characters.
  std::snprintf(tag, sizeof tag, "\"%016" PRIx64 "\"", hash);
  file.entityTag = tag;
}

namespace {

// Calls `each` with every entity-tag of a list (RFC 9110, section 8.8.3), weak ones with their
// "W/"; stops early when `each` returns true. False when the list does not parse.
template <typename Each>
bool ForEachEntityTag(std::string_view list, Each each) {
  // Each turn skips spaces and empty elements, then takes one tag up to its closing quote.
  // Searching for the quote rather than a comma keeps a tag such as "a,b" whole. Tags before a
  // syntax error have already been passed to `each`.
  while (true) {
    list = TrimOws(list);
    while (list.starts_with(',')) list = TrimOws(list.substr(1));
    if (list.empty()) return true;
    const std::size_t open = list.starts_with("W/") ? 2 : 0;
    if (list.size() <= open || list[open] != '"') return false;
    const std::size_t close = list.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    if (each(list.substr(0, close + 1))) return true;
    list.remove_prefix(close + 1);
    list = TrimOws(list);
    if (!list.empty() && list.front() != ',') return false;
  }
}

// Dropping the weak mark gives the weak comparison used for If-None-Match: W/"x" matches "x".
std::string_view Opaque(std::string_view tag) {
  return tag.starts_with("W/") ? tag.substr(2) : tag;
}

}  // namespace

bool NotModified(const SiteFile& file, std::optional<std::string_view> ifNoneMatch,
                 std::optional<std::string_view> ifModifiedSince) {
  // When If-None-Match is present it alone decides and the date is not looked at. A list that
  // breaks off before a match counts as no match, so the file is sent again.
  if (ifNoneMatch) {
    if (TrimOws(*ifNoneMatch) == "*") return true;
    bool matched = false;
    ForEachEntityTag(*ifNoneMatch, [&](std::string_view tag) {
      matched = Opaque(tag) == file.entityTag;
      return matched;
    });
    return matched;
  }
  if (!ifModifiedSince) return false;
  const auto since = ParseHttpDate(TrimOws(*ifModifiedSince));
  // An unreadable date gives false. Otherwise the copy is current if the file is no newer than the
  // date, in whole seconds.
  return since && file.modified <= *since;
}

// Stricter than NotModified, because a range is joined to bytes the client already holds. The tag
// must match exactly, and a date must equal the file's own: one second later fails here, though it
// would pass there.
bool IfRangeHolds(const SiteFile& file, std::string_view ifRange) {
  ifRange = TrimOws(ifRange);
  if (ifRange.starts_with('"')) return ifRange == file.entityTag;
  if (ifRange.starts_with("W/")) return false;  // a weak tag never matches strongly
  const auto date = ParseHttpDate(ifRange);
  return date && *date == file.modified;
}

}  // namespace toolcatalog
