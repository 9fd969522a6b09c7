#include "site_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "ascii.h"

namespace toolcatalog {

namespace fs = std::filesystem;

std::string ContentTypeFor(std::string_view name) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type kTypes[] = {
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".zip", "application/zip"},
      {".gz", "application/gzip"},
      {".7z", "application/x-7z-compressed"},
  };
  for (const Type& t : kTypes) {
    if (name.ends_with(t.extension)) return std::string(t.type);
  }
  return "application/octet-stream";
}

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

namespace {

[[noreturn]] void CannotRead(const fs::path& path, int error) {
  throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(error));
}

// The whole file, or an exception naming it: a file the server cannot read must not be served as
// an empty one.
std::string ReadWholeFile(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) CannotRead(path, errno);
  std::string content;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(info.st_size);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      CannotRead(path, error);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

}  // namespace

std::map<std::string, SiteFile, std::less<>> LoadSite(const fs::path& dir) {
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) CannotRead(dir, errno);
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(dir.string() + " is not a folder");
  std::map<std::string, SiteFile, std::less<>> files;
  try {
    const fs::path base = fs::canonical(dir);
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file()) continue;
      const fs::path real = fs::canonical(entry.path());
      const auto rel = real.lexically_relative(base);
      if (rel.empty() || *rel.begin() == "..") continue;  // a symlink out of the folder
      const std::string key = "/" + entry.path().lexically_relative(base).generic_string();
      files[key] = SiteFile{ReadWholeFile(entry.path()), ContentTypeFor(key)};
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

TargetPath DecodeTargetPath(std::string_view raw) {
  if (raw.empty() || raw.front() != '/') return {TargetPath::Verdict::kMalformed, {}};
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    const int high = i + 2 < raw.size() ? HexValue(raw[i + 1]) : -1;
    const int low = high < 0 ? -1 : HexValue(raw[i + 2]);
    if (low < 0) return {TargetPath::Verdict::kMalformed, {}};
    const char c = static_cast<char>(high * 16 + low);
    // An escaped separator would make one path segment look like two (or hide a "..").
    if (c == '/' || c == '\\' || c == '\0') return {TargetPath::Verdict::kForbidden, {}};
    path += c;
    i += 2;
  }
  if (LeavesSite(path)) return {TargetPath::Verdict::kForbidden, {}};
  if (path == "/") path = "/index.htm";
  return {TargetPath::Verdict::kFile, std::move(path)};
}

namespace {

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
    value = value > (kNoNumber - digit) / 10 ? kNoNumber : value * 10 + digit;
  }
  return value;
}

}  // namespace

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
        const std::uint64_t count = std::min(*length, size);
        ranges.push_back({size - count, size - 1, *length > 0});
      } else {
        const auto first = ParseDigits(left);
        const auto last =
            right.empty() ? std::optional<std::uint64_t>(kNoNumber) : ParseDigits(right);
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
  if (satisfiable == 0) return {Kind::kUnsatisfiable, 0, 0};
  // Several ranges are answered with the whole file, which RFC 9110 allows instead of a
  // multipart reply; the catalogue's clients never ask for more than one.
  if (ranges.size() > 1) return {};
  return {Kind::kPartial, ranges.front().first, ranges.front().last};
}

}  // namespace toolcatalog
