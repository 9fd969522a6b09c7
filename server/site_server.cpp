#include "site_server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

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

std::map<std::string, SiteFile, std::less<>> LoadSite(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw std::runtime_error(dir.string() + " is not a folder");
  const fs::path base = fs::canonical(dir);
  std::map<std::string, SiteFile, std::less<>> files;
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    if (!entry.is_regular_file()) continue;
    const fs::path real = fs::canonical(entry.path());
    const auto rel = real.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") continue;  // a symlink out of the folder
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string key = "/" + entry.path().lexically_relative(base).generic_string();
    files[key] = SiteFile{std::move(content).str(), ContentTypeFor(key)};
  }
  return files;
}

}  // namespace toolcatalog
