// The catalogue site served from memory: every file of a folder, read once at start.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace toolcatalog {

struct SiteFile {
  std::string content;
  std::string contentType;
};

// The files of `dir` (and its subfolders) keyed by their URL path ("/packers.htm"). Files reached
// through a symlink that points out of `dir` are left out. Throws when `dir` is not a folder.
std::map<std::string, SiteFile, std::less<>> LoadSite(const std::filesystem::path& dir);

// The content type served for a file name, by its extension.
std::string ContentTypeFor(std::string_view name);

// Whether a decoded request path tries to leave the site folder (a ".." step, a backslash, a NUL).
bool LeavesSite(std::string_view path);

}  // namespace toolcatalog
