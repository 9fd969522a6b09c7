// The catalogue site served from memory: every file of a folder, read once at start, and the
// decisions about a request that do not depend on the HTTP library (its path, its byte range).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace toolcatalog {

struct SiteFile {
  std::string content;
  std::string contentType;
};

// The files of `dir` (and its subfolders) keyed by their URL path ("/packers.htm"). Files reached
// through a symlink that points out of `dir` are left out. Throws std::runtime_error naming the
// file or folder and the reason when `dir` is not a folder or something in it cannot be read.
std::map<std::string, SiteFile, std::less<>> LoadSite(const std::filesystem::path& dir);

// The content type served for a file name, by its extension.
std::string ContentTypeFor(std::string_view name);

// Whether a decoded request path tries to leave the site folder (a ".." step, a backslash, a NUL).
bool LeavesSite(std::string_view path);

// What a request target's path (the part before any '?', still percent-encoded) asks for.
struct TargetPath {
  enum class Verdict { kFile, kMalformed, kForbidden } verdict;
  std::string path;  // the decoded path when kFile, "/" answered by "/index.htm"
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
