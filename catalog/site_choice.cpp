#include "site_choice.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "numbers.h"

namespace toolcatalog {

namespace {

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// A root's port: any but 0, which names no server.
bool IsPort(std::string_view port) {
  const std::optional<int> value = ParsePort(port);
  return value && *value >= 1;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string BadRoot(const std::string& source, std::string_view root) {
  return source + " must be of the form http[s]://host[:port]/, got '" + std::string(root) + "'";
}

}  // namespace

bool IsSiteRoot(std::string_view root) {
  std::string_view rest;
  if (root.starts_with("http://")) {
    rest = root.substr(7);
  } else if (root.starts_with("https://")) {
    rest = root.substr(8);
  } else {
    return false;
  }
  if (!rest.ends_with('/')) return false;
  rest.remove_suffix(1);
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (!IsPort(port)) return false;
    }
    const std::string literal(host.substr(1, host.size() - 2));
    in6_addr address{};
    return inet_pton(AF_INET6, literal.c_str(), &address) == 1;
  }
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    if (!IsPort(rest.substr(colon + 1))) return false;
  }
  if (host.empty()) return false;
  for (const char c : host) {
    if (!IsHostCharacter(c)) return false;
  }
  return true;
}

std::string SettingsFilePath(const char* xdgConfigHome, const char* home) {
  constexpr std::string_view kFile = "/toolcatalog/toolcatalog.conf";
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
    return xdgConfigHome + std::string(kFile);
  if (home != nullptr && home[0] != '\0')
    return home + std::string("/.config") + std::string(kFile);
  return {};
}

std::optional<std::string> ReadRootSetting(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw RootError("cannot read " + path + ": " + std::strerror(errno));
  }
  std::optional<std::string> root;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    const std::string where = path + " line " + std::to_string(number);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      throw RootError(where + ": expected 'root = URL', got '" + std::string(text) + "'");
    }
    const std::string_view name = Trimmed(text.substr(0, equals));
    const std::string_view value = Trimmed(text.substr(equals + 1));
    if (name != "root") {
      throw RootError(where + ": unknown setting '" + std::string(name) +
                      "' (the file sets only root = URL)");
    }
    if (!IsSiteRoot(value)) throw RootError(BadRoot(where + ": root", value));
    root = std::string(value);
  }
  if (file.bad()) throw RootError("cannot read " + path + ": " + std::strerror(errno));
  return root;
}

ChosenRoot ChooseRoot(const RootSources& sources) {
  if (sources.option) {
    if (!IsSiteRoot(*sources.option)) throw RootError(BadRoot("--root", *sources.option));
    return {*sources.option, "--root"};
  }
  if (sources.environment) {
    if (!IsSiteRoot(*sources.environment)) {
      throw RootError(BadRoot(kRootVariable, *sources.environment));
    }
    return {*sources.environment, kRootVariable};
  }
  if (!sources.settingsFile.empty()) {
    if (std::optional<std::string> root = ReadRootSetting(sources.settingsFile)) {
      return {std::move(*root), sources.settingsFile};
    }
  }
  return {sources.compiled, "built in"};
}

RootSources ProcessRootSources(std::optional<std::string> option, std::string compiled) {
  RootSources sources;
  sources.option = std::move(option);
  if (const char* value = std::getenv(kRootVariable); value != nullptr && value[0] != '\0') {
    sources.environment = value;
  }
  sources.settingsFile = SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  sources.compiled = std::move(compiled);
  return sources;
}

std::string ProcessCaFile() {
  const char* value = std::getenv(kCaFileVariable);
  return value != nullptr ? value : "";
}

}  // namespace toolcatalog
