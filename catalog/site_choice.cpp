#include "site_choice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "fetch_types.h"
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

namespace {

// Whether a local address of /proc/net/tcp[6] ("0100007F:22E8") takes 127.0.0.1:`port`.
bool TakesLoopbackPort(std::string_view local, int port) {
  const std::size_t colon = local.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long value = 0;
  try {
    value = std::stoul(std::string(local.substr(colon + 1)), nullptr, 16);
  } catch (const std::exception&) {
    return false;
  }
  if (value != static_cast<unsigned long>(port)) return false;
  const std::string_view host = local.substr(0, colon);
  return host == "0100007F" || host.find_first_not_of('0') == std::string_view::npos ||
         host == "0000000000000000FFFF00000100007F";
}

}  // namespace

std::optional<uid_t> LoopbackListenerOwner(int port, const std::string& procNet) {
  for (const char* table : {"/tcp", "/tcp6"}) {
    std::ifstream file(procNet + table);
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid ...
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      long uid = -1;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
        continue;
      }
      if (state == "0A" && TakesLoopbackPort(local, port)) return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

OwnServer::OwnServer(std::string_view root, uid_t user, std::string procNet)
    : user_(user), procNet_(std::move(procNet)) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!root.starts_with(kLoopback) || !IsSiteRoot(root)) return;
  const std::optional<int> port =
      ParsePort(root.substr(kLoopback.size(), root.size() - 1 - kLoopback.size()));
  if (!port || *port == 0) return;
  root_ = std::string(root);
  port_ = *port;
}

void OwnServer::Check(std::string_view address) const {
  if (root_.empty() || !address.starts_with(root_)) return;
  const std::optional<uid_t> owner = LoopbackListenerOwner(port_, procNet_);
  if (owner == user_) return;
  const std::string url(address);
  throw CInternetException(
      7, FetchFailure::kConnect, url,
      owner ? "the program listening on port " + std::to_string(port_) +
                  " is another user's, not this user's catalogue server, so nothing is "
                  "fetched from it; close ToolCatalog and open it again"
            : "this user's catalogue server on port " + std::to_string(port_) +
                  " is no longer running; close ToolCatalog and open it again");
}

void HoldSharedLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  int result;
  do {
    result = flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    close(fd);
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
  }
  // Kept open, and so locked, until the process ends.
}

namespace {
OwnServer& ProcessOwnServerSlot() {
  static OwnServer server;
  return server;
}
}  // namespace

void SetOwnServer(OwnServer server) {
  ProcessOwnServerSlot() = std::move(server);
}

const OwnServer& ProcessOwnServer() {
  return ProcessOwnServerSlot();
}

}  // namespace toolcatalog
