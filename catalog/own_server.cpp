/*
 * Ties a loopback catalogue root to the user expected to own the program listening on its port,
 * and throws when that does not hold. UseOwnServer builds the process-wide OwnServer from the root
 * and the current user and fills in the socket channel of the fetch limits; ProcessOwnServer then
 * hands out that same object for Check. NoServerAdvice works from an error afterwards and has text
 * only for kConnect, one of the two failures Check throws.
 */
#include "catalog/own_server.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "base/numbers.h"
#include "fetch/fetch_types.h"

namespace toolcatalog {

OwnServer::OwnServer(std::string_view root, UserId user, std::string procNet, std::string program)
    : user_(user), procNet_(std::move(procNet)), program_(std::move(program)) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  // Returning early leaves root_ empty, which makes Check accept every address without looking.
  if (!root.starts_with(kLoopback) || !IsSiteRoot(root)) return;
  const std::optional<int> port =
      ParsePort(root.substr(kLoopback.size(), root.size() - 1 - kLoopback.size()));
  if (!port || *port == 0) return;
  root_ = std::string(root);
  port_ = *port;
}

void OwnServer::Check(std::string_view address) const {
  if (root_.empty() || !address.starts_with(root_)) return;
  const std::optional<UserId> owner = LoopbackListenerOwner(port_, procNet_, program_);
  // An empty owner never equals user_, so a port without a listener goes on to the kConnect error
  // below.
  if (owner == user_) return;
  const std::string url(address);
  const std::string port = std::to_string(port_);
  if (owner) {
    throw CInternetException(
        7, FetchFailure::kNotOwnServer, url,
        "the program listening on 127.0.0.1:" + port +
            " is another user's (or another program's), not this user's catalogue server "
            "(toolcatalog-site), so nothing is fetched from it");
  }
  throw CInternetException(
      7, FetchFailure::kConnect, url,
      "nothing listens on 127.0.0.1:" + port +
          ": the bundled catalogue's server (toolcatalog-site) is not running");
}

std::string NoServerAdvice(const CInternetException& error) {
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

bool IsOwnServerRoot(const ChosenRoot& chosen) {
  return chosen.source == "built in" || std::getenv(kOwnServerVariable) != nullptr ||
         std::getenv(kOwnSocketVariable) != nullptr;
}

void UseOwnServer(std::string_view root, FetchLimits& limits) {
  const UserId user = CurrentUser();
  SetOwnServer(OwnServer(root, user, "/proc/net", OwnServerProgram()));
  limits.channelSocket = FindOwnSocket(root, std::getenv(kOwnSocketVariable), user);
  // Without a socket the root is cleared too, so no value from an earlier call lingers.
  limits.channelRoot = limits.channelSocket.empty() ? "" : std::string(root);
}

}  // namespace toolcatalog
