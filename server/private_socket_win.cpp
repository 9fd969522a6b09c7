// Windows 10 has Unix sockets (AF_UNIX, since version 1803), but there a folder only its user can
// enter is a matter of its ACL, not of a mode, and the check of it is not written yet: the server
// refuses --private-socket rather than serve one it cannot show to be private.
#include <stdexcept>

#include "server/private_socket.h"

namespace toolcatalog {

Listener ListenOnPrivateSocket(const std::string& folder, int) {
  throw std::runtime_error("cannot listen in " + folder +
                           ": a private socket is not served on Windows yet");
}

void RemovePrivateSocket(const std::string&) {}

}  // namespace toolcatalog
