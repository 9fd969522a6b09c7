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
#include <vector>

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

// Whether a request's Transfer-Encoding field lines (`values`, in order; none when the request
// has none, each as the library keeps it: leading blanks dropped) frame its body so that the
// server finds its end: no field, or one whose value is the coding "chunked" alone. RFC 9112
// (section 6.1) wants 400 for a list whose last coding is not chunked
// ("chunked, identity", "gzip"); a list that ends in chunked after another coding ("gzip,
// chunked") is refused too, as the library decodes chunked only on its own and would otherwise
// wait for a body it never sees end.
bool TransferCodingsFrame(const std::vector<std::string_view>& values);

// Whether a header field's name as received is a token with no blank in it: RFC 9112 (section
// 5.1) wants a request with whitespace between the name and the colon refused with 400, since
// an agent that ignores the blank reads the request otherwise ("Content-Length : 5").
bool IsFieldName(std::string_view name);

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
