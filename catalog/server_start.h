// The bundled catalogue's server that the program starts for itself where no launcher does (on
// Windows): when it browses the built-in root and no server of this user's answers there.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "catalog/root_choice.h"

namespace toolcatalog {

// How long a server that was started is waited for before it counts as not starting.
inline constexpr std::chrono::milliseconds kOwnServerStartWait{10000};

// A toolcatalog-site this process started, serving the bundled catalogue on a free loopback port.
// It lives no longer than this process: it is stopped when this object goes, and the system
// ends it should the process end another way (killed, crashed).
class StartedServer {
 public:
  // Starts `program` (a full path, no shell, nothing from the environment) with "--port 0" and
  // waits, for at most `wait`, for the line that says where it serves. Throws
  // std::runtime_error saying why it did not start: not there, ended (with its last words),
  // or silent for that long (then stopped).
  StartedServer(const std::string& program, std::chrono::milliseconds wait);
  ~StartedServer();
  StartedServer(const StartedServer&) = delete;
  StartedServer& operator=(const StartedServer&) = delete;

  // Where it serves: http://127.0.0.1:PORT/.
  const std::string& Root() const { return root_; }
  // Whether it still runs.
  bool Running() const;

 private:
  struct Process;
  std::unique_ptr<Process> process_;
  std::string root_;
};

// For the main of the window and of the command line, once the root is chosen and before any
// page is fetched. When `chosen` is the built-in root (source "built in") and what listens on its
// port is not this user's own server (LoopbackListenerOwner with OwnServerProgram()), starts one
// from beside this program (StartedServer) and makes `chosen.root` its root. Returns the server it
// started, or nothing when the root is another, the own server already answers there, or the
// system is one whose launcher starts the server (POSIX). Throws std::runtime_error when one was
// needed and could not be started.
std::unique_ptr<StartedServer> StartOwnServerFor(ChosenRoot& chosen);

}  // namespace toolcatalog
