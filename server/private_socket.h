// The server's second door: a Unix socket in its user's private runtime folder, which only that
// user's programs can open, so the bundled catalogue's own pages never travel over a loopback port
// another user may take once the server has stopped.
#pragma once

#include <string>

#include "server/site_daemon.h"

namespace toolcatalog {

// A Unix socket listening at PrivateSocketPath(folder, port); the listener carries `port` (the
// loopback port of the same server), which the requests' Host fields name. The folder must be
// private to this process's user (PrivateFolderProblem); a socket left there by a server of the
// same port that has gone is replaced. The socket file is readable and writable by the user only.
// Throws std::runtime_error with the reason.
Listener ListenOnPrivateSocket(const std::string& folder, int port);

// Removes the socket file at `path` if it is still a socket (another server may have replaced it
// with its own only if this one's port was free again, which it is not while this one runs).
void RemovePrivateSocket(const std::string& path);

}  // namespace toolcatalog
