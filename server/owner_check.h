// toolcatalog-site --check-owner PORT [--pid PID]: whether this user's own catalogue server
// listens on 127.0.0.1:PORT, for the scripts that start or share one (the run command, the
// desktop launcher), so that they ask the same check as the window rather than a copy of it.
#pragma once

namespace toolcatalog {

// The exit statuses of the check; the verdict in words goes to stderr.
inline constexpr int kOwnerIsOwnServer = 0;   // the server's process id is printed on stdout
inline constexpr int kOwnerNothing = 1;       // nothing listens there
inline constexpr int kOwnerUsage = 2;         // a usage error, or no check on this system
inline constexpr int kOwnerOtherUser = 3;     // another user's program listens
inline constexpr int kOwnerOtherProgram = 4;  // a program of this user's that is not this server

// Runs the check for the arguments after --check-owner; returns the exit status.
int CheckOwnerMode(int argc, char** argv);

}  // namespace toolcatalog
