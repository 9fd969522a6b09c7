// Who serves on a port of this machine's loopback, and where this user's own server keeps its
// private socket. One check for every program and script that must tell this user's catalogue
// server from whatever else took its port: the window's loads, the run command and the desktop
// launcher (the last two through toolcatalog-site --check-owner).
#pragma once

#include "user_id.h"

#include <optional>
#include <string>

namespace toolcatalog {

// A TCP socket listening where 127.0.0.1:port reaches it: on 127.0.0.1, on every IPv4 address,
// on every IPv6 address (which takes IPv4 too), or on the v4-mapped ::ffff:127.0.0.1.
struct LoopbackListener {
  UserId user{};            // whose socket it is
  unsigned long inode = 0;  // the socket's inode, by which its holders' descriptors name it
};

// The listener on 127.0.0.1:`port` from the kernel's tables `procNet`/tcp and `procNet`/tcp6;
// nullopt when none listens there (or the tables cannot be read).
std::optional<LoopbackListener> FindLoopbackListener(int port,
                                                     const std::string& procNet = "/proc/net");

// What listens on a loopback port, as the own-server check sees it.
enum class PortVerdict {
  kOwnServer,     // a socket of `user`'s, held by a process of `user`'s running `executable`
  kNothing,       // nothing listens
  kOtherUser,     // another user's socket
  kOtherProgram,  // `user`'s socket, but no process of `user`'s running `executable` holds it
};

struct PortOwner {
  PortVerdict verdict = PortVerdict::kNothing;
  UserId user{};  // the socket's user, when something listens
  long pid = 0;   // the server's process, for kOwnServer
};

// Whether this user's own server (`executable`, a program file's path) listens on
// 127.0.0.1:`port`. When `pid` is given, only that process counts as the server. A program
// upgraded under a running server still counts: " (deleted)" after the path is taken as the path.
// `proc` names the kernel's process folder (its tables in net/); tests hand a copy.
PortOwner CheckPortOwner(int port, UserId user, const std::string& executable,
                         std::optional<long> pid = std::nullopt, const std::string& proc = "/proc");

// Why `path` is not a folder only `user` can enter: "" when it is a folder (not a symlink) owned
// by `user` that no group or other user may read, write or enter (mode 0700 or stricter).
std::string PrivateFolderProblem(const std::string& path, UserId user);

// The user's private runtime folder, by the launcher's rule: XDG_RUNTIME_DIR, else
// /run/user/UID, else ${TMPDIR:-/tmp}/toolcatalog-UID, the first that is a private folder of
// `user`'s (another user's folder, or one of the user's that others may enter, is never taken).
// Empty when none is. Nothing is made.
std::string PrivateRuntimeFolder(const char* xdgRuntimeDir, const char* tmpDir, UserId user);

// The socket the server serving on 127.0.0.1:`port` listens on in the private folder `folder`.
inline std::string PrivateSocketPath(const std::string& folder, int port) {
  return folder + "/toolcatalog-site-" + std::to_string(port) + ".sock";
}

}  // namespace toolcatalog
