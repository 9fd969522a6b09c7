/*
 * Settles which catalogue root the process browses, and checks that a server on a loopback root is
 * this user's own. ProcessRootSources gathers the candidates and ChooseRoot takes the first one
 * present; a root from the option, the environment or the settings file must pass IsSiteRoot, and
 * a bad one ends in a RootError instead of falling through to the next source. UseOwnServer then
 * stores one OwnServer for the whole process, whose Check throws for addresses under that root
 * unless the port's listener belongs to the user.
 */
#include "catalog/site_choice.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/numbers.h"
#include "base/outside_input.h"
#include "fetch/fetch_types.h"

namespace toolcatalog {

namespace {

// Plain ASCII ranges, so the locale has no say and a byte above 127 is refused. The underscore is
// allowed.
bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// A root's port: any but 0, which names no server.
bool IsPort(std::string_view port) {
  const std::optional<int> value = ParsePort(port);
  return value && *value >= 1;
}

// The carriage return is dropped only at the end, where a CRLF file leaves one once its lines are
// split at '\n'. The result is a view into the caller's bytes.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A host name as DNS allows it: at most 253 characters, each dot-separated label at most 63.
bool IsHostLength(std::string_view host) {
  if (host.size() > 253) return false;
  while (!host.empty()) {
    const std::size_t dot = host.find('.');
    // Without a dot, `dot` is npos and substr takes all that is left, so the last label is
    // measured too.
    if (host.substr(0, dot).size() > 63) return false;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return true;
}

// What a settings file's bytes say of how it was written, when that is not plain UTF-8 text the
// file can hold: a byte-order mark, UTF-16, a zero byte. Empty when the text is fine.
std::string OddEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    return "begins with a UTF-8 byte-order mark; save it as UTF-8 without one";
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return "is UTF-16 (it begins with a UTF-16 byte-order mark); save it as UTF-8";
  }
  const std::size_t zero = bytes.find('\0');
  if (zero == std::string_view::npos) return {};
  // ASCII in UTF-16 has a zero byte beside every character.
  if (bytes.size() >= 4 && (bytes[1] == '\0') != (bytes[0] == '\0') &&
      (bytes[3] == '\0') == (bytes[1] == '\0')) {
    // Both byte orders come here: "ro" is 72 00 6F 00 or 00 72 00 6F. In each, exactly one of the
    // first two bytes is zero, and the fourth byte is zero just when the second is.
    return "looks like UTF-16 (zero bytes between its characters); save it as UTF-8";
  }
  return "holds a zero byte (at byte " + std::to_string(zero + 1) + "); it must be text";
}

}  // namespace

std::string BadRootMessage(const std::string& source, std::string_view root) {
  // Masked whole before it is cut: a password cut in two would no longer be known as one.
  RememberCredentialsOf(root);
  const std::string shown = WithoutCredentials(root);
  return source + " must be of the form http[s]://host[:port]/, got '" + shown.substr(0, 300) +
         (shown.size() > 300 ? "...'" : "'");
}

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
    // For "[::1]:8080" the bracket closes at 4, so `host` is "[::1]", `port` is "8080" and the
    // literal is "::1". It is copied because inet_pton needs a string that ends in a zero byte.
    const std::string literal(host.substr(1, host.size() - 2));
    in6_addr address{};
    return inet_pton(AF_INET6, literal.c_str(), &address) == 1;
  }
  // The first colon splits host from port, so an IPv6 address must have brackets: a bare "::1"
  // would leave an empty host, which is refused.
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    if (!IsPort(rest.substr(colon + 1))) return false;
  }
  if (host.empty() || !IsHostLength(host)) return false;
  for (const char c : host) {
    if (!IsHostCharacter(c)) return false;
  }
  return true;
}

// Either argument may be null. An XDG folder that is not an absolute path is passed over for the
// home folder; with neither, the path is empty and ChooseRoot reads no settings file.
std::string SettingsFilePath(const char* xdgConfigHome, const char* home) {
  constexpr std::string_view kFile = "/toolcatalog/toolcatalog.conf";
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
    return xdgConfigHome + std::string(kFile);
  if (home != nullptr && home[0] != '\0')
    return home + std::string("/.config") + std::string(kFile);
  return {};
}

// Returns nothing when the file is missing or sets no root; any other trouble throws, so a broken
// file is never silently passed over. If root is set twice the last one counts, but each must be
// valid.
std::optional<std::string> ReadRootSetting(const std::string& path) {
  std::string bytes;
  try {
    bytes = ReadBoundedFile(path, kMaxSettingsBytes, "the settings file");
  } catch (const FileError& e) {
    if (e.Missing()) return std::nullopt;
    throw RootError(e.what());
  }
  if (const std::string odd = OddEncoding(bytes); !odd.empty()) {
    throw RootError("the settings file " + path + " " + odd);
  }
  std::optional<std::string> root;
  std::string_view rest = bytes;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::string_view text = Trimmed(line);
    // Skipped lines still count in `number`, so messages give the line an editor shows. A '#'
    // starts a comment only at the front of a line: after a value it is part of the value, and the
    // root is then refused.
    if (text.empty() || text.front() == '#') continue;
    const std::string where = path + " line " + std::to_string(number);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      // A line without '=' may still be a bare URL with a password in it, so it is masked before
      // it is cut and shown.
      RememberCredentialsOf(text);
      throw RootError(where + ": expected 'root = URL', got '" +
                      WithoutCredentials(text).substr(0, 300) + "'");
    }
    const std::string_view name = Trimmed(text.substr(0, equals));
    const std::string_view value = Trimmed(text.substr(equals + 1));
    if (name != "root") {
      throw RootError(where + ": unknown setting '" + std::string(name.substr(0, 100)) +
                      "' (the file sets only root = URL)");
    }
    root = WithFinalSlash(value);
    if (!IsSiteRoot(*root)) throw RootError(BadRootMessage(where + ": root", value));
  }
  return root;
}

std::string WithFinalSlash(std::string_view root) {
  std::string taken(root);
  if (!taken.ends_with('/') && IsSiteRoot(taken + "/")) taken += '/';
  return taken;
}

ChosenRoot ChooseRoot(const RootSources& sources) {
  if (sources.option) {
    std::string root = WithFinalSlash(*sources.option);
    if (!IsSiteRoot(root)) throw RootError(BadRootMessage("--root", *sources.option));
    return {std::move(root), "--root"};
  }
  if (sources.environment) {
    std::string root = WithFinalSlash(*sources.environment);
    if (!IsSiteRoot(root)) throw RootError(BadRootMessage(kRootVariable, *sources.environment));
    return {std::move(root), kRootVariable};
  }
  if (!sources.settingsFile.empty()) {
    if (std::optional<std::string> root = ReadRootSetting(sources.settingsFile)) {
      return {std::move(*root), sources.settingsFile};
    }
  }
  // The compiled root is not checked here. IsOwnServerRoot and StartOwnServerFor compare the
  // source with this exact text, so it must change in all three places or in none.
  return {sources.compiled, "built in"};
}

RootSources ProcessRootSources(std::optional<std::string> option, std::string compiled) {
  RootSources sources;
  sources.option = std::move(option);
  // A variable set to nothing counts as unset, whereas an empty --root is kept and refused by
  // ChooseRoot.
  if (const char* value = std::getenv(kRootVariable); value != nullptr && value[0] != '\0') {
    sources.environment = value;
  }
  sources.settingsFile = UserSettingsFile();
  sources.compiled = std::move(compiled);
  return sources;
}

std::string ProcessCaFile() {
  const char* value = std::getenv(kCaFileVariable);
  return value != nullptr ? value : "";
}

void CheckCaFile(const std::string& path) {
  if (path.empty()) return;
  try {
    // Read only to learn early that it can be read within the limit; the bytes are dropped. Unlike
    // the settings file, a missing one is an error.
    ReadBoundedFile(path, kMaxCaFileBytes, kCaFileVariable);
  } catch (const FileError& e) {
    throw RootError(e.what());
  }
}

OwnServer::OwnServer(std::string_view root, UserId user, std::string procNet, std::string program)
    : user_(user), procNet_(std::move(procNet)), program_(std::move(program)) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  // For any other root `root_` stays empty, which turns Check into a no-op.
  if (!root.starts_with(kLoopback) || !IsSiteRoot(root)) return;
  const std::optional<int> port =
      ParsePort(root.substr(kLoopback.size(), root.size() - 1 - kLoopback.size()));
  if (!port || *port == 0) return;
  root_ = std::string(root);
  port_ = *port;
}

void OwnServer::Check(std::string_view address) const {
  // `root_` ends in a slash, so a root on port 80 does not match an address on port 8080.
  if (root_.empty() || !address.starts_with(root_)) return;
  // Looked up afresh on each call, since another program may have taken the port since the last
  // one. An empty result never equals `user_`, so it goes on to the errors below.
  const std::optional<UserId> owner = LoopbackListenerOwner(port_, procNet_, program_);
  if (owner == user_) return;
  const std::string url(address);
  const std::string port = std::to_string(port_);
  if (owner) {
    throw CInternetException(
        7, FetchFailure::kNotOwnServer, url,
        "the program listening on 127.0.0.1:" + port +
            " is another user's (or another program's), not this user's catalogue "
            "server (toolcatalog-site), so nothing is fetched from it");
  }
  throw CInternetException(
      7, FetchFailure::kConnect, url,
      "nothing listens on 127.0.0.1:" + port +
          ": the bundled catalogue's server (toolcatalog-site) is not running");
}

std::string NoServerAdvice(const CInternetException& error) {
  // Another user's listener fails with kNotOwnServer, so it gets no advice to start a server on a
  // port already taken.
  if (error.Failure() != FetchFailure::kConnect) return {};
  const std::string& url = error.Url();
  for (const std::string_view host : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
    if (!url.starts_with(host)) continue;
    const std::string_view rest = std::string_view(url).substr(host.size());
    const std::string port(rest.substr(0, rest.find_first_not_of("0123456789")));
    if (port.empty()) return {};
    return "nothing answers on " + std::string(host.substr(7)) + port +
           ", so the bundled catalogue is not running there: start its server with "
           "'toolcatalog-site --port " +
           port +
           "' (opening ToolCatalog from the desktop's menu starts one too), or give another "
           "catalogue with --root URL";
  }
  return {};
}

std::string PrivateSocketPath(const std::string& folder, int port) {
  return folder + "/toolcatalog-site-" + std::to_string(port) + ".sock";
}

namespace {
OwnServer& ProcessOwnServerSlot() {
  static OwnServer server;
  return server;
}
}  // namespace

void SetOwnServer(OwnServer server) {
  // Replaces the object that ProcessOwnServer hands out by reference, without a lock, so it must
  // be done before other threads use that object.
  ProcessOwnServerSlot() = std::move(server);
}

const OwnServer& ProcessOwnServer() {
  return ProcessOwnServerSlot();
}

bool IsOwnServerRoot(const ChosenRoot& chosen) {
  // Only the presence of these two variables counts, even when they are empty.
  return chosen.source == "built in" || std::getenv(kOwnServerVariable) != nullptr ||
         std::getenv(kOwnSocketVariable) != nullptr;
}

void UseOwnServer(std::string_view root, FetchLimits& limits) {
  const UserId user = CurrentUser();
  SetOwnServer(OwnServer(root, user, "/proc/net", OwnServerProgram()));
  limits.channelSocket = FindOwnSocket(root, std::getenv(kOwnSocketVariable), user);
  // Set only along with a socket, so the two channel fields are either both filled or both empty.
  limits.channelRoot = limits.channelSocket.empty() ? "" : std::string(root);
}

}  // namespace toolcatalog
