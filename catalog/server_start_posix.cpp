// On POSIX systems the desktop's launcher starts and shares the user's catalogue server (it
// hands the window its root and lock), so the program itself starts none.
#include <stdexcept>

#include "catalog/server_start.h"

namespace toolcatalog {

struct StartedServer::Process {};

StartedServer::StartedServer(const std::string& /*program*/, std::chrono::milliseconds /*wait*/) {
  throw std::runtime_error(
      "the catalogue server is started by toolcatalog-launcher on this system, not by the program");
}

StartedServer::~StartedServer() = default;

bool StartedServer::Running() const {
  return false;
}

std::unique_ptr<StartedServer> StartOwnServerFor(ChosenRoot& /*chosen*/) {
  return nullptr;
}

}  // namespace toolcatalog
