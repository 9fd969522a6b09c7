// The catalogue site served from memory: every file of a folder, read once at start, and the
// decisions about a request that do not depend on the HTTP library (its path, its byte range).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace toolcatalog {

struct SiteFile {
  std::string content;
  std::string contentType;
  std::time_t modified = 0;  // the file's modification time, whole seconds
  std::string lastModified;  // `modified` as an HTTP-date
  std::string entityTag;     // a strong validator made from the content, quotes included
};

// Fills in a file's validators from its content and modification time.
void SetValidators(SiteFile& file, std::time_t modified);

// The files of `dir` (and its subfolders) keyed by their URL path ("/packers.htm"). Files reached
// through a symlink that points out of `dir` are left out. Throws std::runtime_error naming the
// file or folder and the reason when `dir` is not a folder or something in it cannot be read.
std::map<std::string, SiteFile, std::less<>> LoadSite(const std::filesystem::path& dir);

// The content type served for a file name, by its extension in any case.
std::string ContentTypeFor(std::string_view name);

// The path of a request target: the target itself in origin-form ("/a.htm"), the path of an
// absolute-form target naming this server ("http://127.0.0.1:PORT/a.htm", or "localhost"),
// nullopt for anything else (another host, another scheme, "*").
std::optional<std::string_view> PathOfTarget(std::string_view target, int ownPort);

// An HTTP-date (RFC 9110, section 5.6.7; the IMF-fixdate form and the two obsolete ones), or
// nullopt when `text` is none of them.
std::optional<std::time_t> ParseHttpDate(std::string_view text);
std::string FormatHttpDate(std::time_t time);

// Whether a conditional GET or HEAD is answered 304: If-None-Match (weak comparison, "*"), or,
// only without it, If-Modified-Since no earlier than the file's time. Arguments are the fields'
// values, nullopt when absent.
bool NotModified(const SiteFile& file, std::optional<std::string_view> ifNoneMatch,
                 std::optional<std::string_view> ifModifiedSince);

// Whether If-Range's validator still names `file` (strong comparison, or its exact date), so
// that the range asked for is sent.
bool IfRangeHolds(const SiteFile& file, std::string_view ifRange);

// Whether a decoded request path tries to leave the site folder (a ".." step, a backslash, a NUL).
bool LeavesSite(std::string_view path);

// What a request target's path (the part before any '?', still percent-encoded) asks for. Empty
// and "." segments are dropped ("//a/./b.htm" is "/a/b.htm"); a ".." segment is refused, never
// resolved.
struct TargetPath {
  enum class Verdict { kFile, kMalformed, kForbidden } verdict;
  std::string path;  // the decoded path when kFile; a folder ("/", "/a/") means its index.htm
};
TargetPath DecodeTargetPath(std::string_view rawPath);

// The answer to a Range header for a representation of `size` bytes (RFC 9110, section 14).
struct RangeChoice {
  enum class Kind {
    kWhole,          // 200 with everything: no Range, one that is ignored, or several ranges
    kPartial,        // 206 with bytes first..last
    kUnsatisfiable,  // 416 with "Content-Range: bytes */size"
  } kind = Kind::kWhole;
  std::uint64_t first = 0, last = 0;
};
// `header` is the Range field's value (several fields joined with ","), nullopt when absent.
RangeChoice ChooseRange(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace toolcatalog
