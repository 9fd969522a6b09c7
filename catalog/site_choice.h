// Which catalogue site the program browses: given on the command line, in the environment, in
// the settings file, or the one built in.
#pragma once

#include "user_id.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fetch/fetch_types.h"

namespace toolcatalog {

// The environment variable that names the catalogue root.
inline constexpr char kRootVariable[] = "TOOLCATALOG_ROOT";
// The environment variable that names the certificates an https root is checked against.
inline constexpr char kCaFileVariable[] = "TOOLCATALOG_CA_FILE";

// A settings file is a line or two: one larger than this is not one.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{64} << 10;

// A root that cannot be used; what() says why and where it came from.
class RootError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `root` is a site root the program can browse: "http://" or "https://", a host name, an
// IPv4 address or a bracketed IPv6 address, an optional port from 1 to 65535, and a closing "/".
// A host name has at most 253 characters, and at most 63 between two dots.
bool IsSiteRoot(std::string_view root);

// `root` with the "/" that closes a site root, when only that is missing (http://host:port is
// taken as http://host:port/); anything else as it is.
std::string WithFinalSlash(std::string_view root);

// The usage error of a root from `source` that is not a site root: at most 300 bytes of it are
// shown, its password never.
std::string BadRootMessage(const std::string& source, std::string_view root);

// The settings file: $XDG_CONFIG_HOME/toolcatalog/toolcatalog.conf, or ~/.config/... where that
// variable is unset, empty or not an absolute path; empty when neither place is known.
std::string SettingsFilePath(const char* xdgConfigHome, const char* home);

// This user's settings file: SettingsFilePath of the environment on a POSIX system, and on
// Windows toolcatalog\toolcatalog.conf in the user's roaming application data (%APPDATA%);
// empty when neither place is known.
std::string UserSettingsFile();

// The root a settings file sets (its last "root = URL" line), or nothing when the file is not
// there or sets none. Blank lines and lines starting with '#' are skipped. The file is read
// without blocking, up to kMaxSettingsBytes. Throws RootError naming the file for one that cannot
// be read, is not a regular file or is larger than that, for a byte-order mark, UTF-16 or a zero
// byte, a line that is not "name = value", an unknown name, or a bad root.
std::optional<std::string> ReadRootSetting(const std::string& path);

// Where a root may come from, in the order they win.
struct RootSources {
  std::optional<std::string> option;       // --root
  std::optional<std::string> environment;  // TOOLCATALOG_ROOT, when set and not empty
  std::string settingsFile;                // read only when neither of the above is given
  std::string compiled;                    // the built-in root
};

struct ChosenRoot {
  std::string root;
  std::string source;  // "--root", "TOOLCATALOG_ROOT", the settings file's path, or "built in"
};

// The root to browse: the option, else the variable, else the settings file, else the compiled
// root. Throws RootError naming the source of a root that is not a site root.
ChosenRoot ChooseRoot(const RootSources& sources);

// The sources of this process: `option` with its environment and the user's settings file.
RootSources ProcessRootSources(std::optional<std::string> option, std::string compiled);

// The CA file named by TOOLCATALOG_CA_FILE, empty when unset.
std::string ProcessCaFile();

// Refuses, with a RootError naming it, a certificate file (non-empty `path`) that the fetches
// could not read: not there, not a regular file, larger than kMaxCaFileBytes. Called at start,
// before any network work.
void CheckCaFile(const std::string& path);

// The environment variable the desktop launcher sets for a window it hands its user's own
// catalogue server: the lock file that keeps that server running while it is held.
inline constexpr char kOwnServerVariable[] = "TOOLCATALOG_OWN_SERVER";

// Holds a shared lock on `path` for the rest of the process, so the server waiting for that file
// to be unlocked keeps running while this window is open, whatever becomes of the program that
// started it. The descriptor is closed on exec: a program the window starts does not hold it.
// Throws std::runtime_error with the reason when the file cannot be opened or locked.
void HoldSharedLock(const std::string& path);

// The user owning the TCP socket that listens on 127.0.0.1:`port` (or on every address, which
// takes 127.0.0.1 too), from the kernel's tables under `procNet`; nullopt when none listens.
// Windows: the account of the listening process's token, from the system's TCP tables (IPv4 and
// IPv6); and when `program` is not empty, a listener whose process does not run that very
// executable (its full path, in any case) is owned by no one this program knows, as is one whose
// process cannot be asked. POSIX asks the user alone (`program` unused: the launcher checks the
// server's executable where it hands one over).
std::optional<UserId> LoopbackListenerOwner(int port, const std::string& procNet = "/proc/net",
                                            const std::string& program = {});

#ifdef _WIN32
// What LoopbackListenerOwner says of the listener's process `pid`: its token's account when it
// runs `program` (any program when that is empty), else "(unknown)", as for a process that
// cannot be asked.
UserId ProcessOwner(unsigned long pid, const std::string& program);
#endif

// The executable this user's own catalogue server runs, as LoopbackListenerOwner compares it:
// on Windows toolcatalog-site.exe in this program's own folder; empty on POSIX.
std::string OwnServerProgram();

// Whose catalogue server the program browses. When `root` is an http root on 127.0.0.1 given as
// this user's own server (the built-in root, or one the launcher hands over), every page of it is
// fetched only while the socket listening on its port is this user's: a server that has stopped
// cannot be stood in for by another user's program on the same port. Other roots are not checked.
class OwnServer {
 public:
  OwnServer() = default;
  // `program`: the server's executable the listener must run (LoopbackListenerOwner), or empty.
  OwnServer(std::string_view root, UserId user, std::string procNet = "/proc/net",
            std::string program = {});
  // Throws CInternetException (a failed connection, with the reason) when `address` is on the
  // root and the socket on its port is gone or not this user's.
  void Check(std::string_view address) const;

 private:
  std::string root_;
  int port_ = 0;
  UserId user_{};
  std::string procNet_;
  std::string program_;
};

// The environment variable the launcher sets for a window beside kOwnServerVariable: the Unix
// socket its user's catalogue server also listens on.
inline constexpr char kOwnSocketVariable[] = "TOOLCATALOG_OWN_SOCKET";

// Why `path` is not a folder only `user` can enter: "" when it is a folder (not a symlink) owned
// by `user` that no group or other user may read, write or enter (mode 0700 or stricter).
std::string PrivateFolderProblem(const std::string& path, UserId user);

// The user's private runtime folder, by the launcher's rule: XDG_RUNTIME_DIR, else
// /run/user/UID, else ${TMPDIR:-/tmp}/toolcatalog-UID, the first that is a private folder of
// `user`'s (another user's folder, or one of the user's that others may enter, is never taken).
// Empty when none is. Nothing is made.
std::string PrivateRuntimeFolder(const char* xdgRuntimeDir, const char* tmpDir, UserId user);

// The socket the server serving on 127.0.0.1:`port` listens on in the private folder `folder`.
std::string PrivateSocketPath(const std::string& folder, int port);

// The Unix socket through which `root` (an http root on 127.0.0.1, this user's own server) is
// fetched: `given` (kOwnSocketVariable) when set, else the server's socket in the user's private
// runtime folder. Used only when it is a socket owned by `user` in a folder that is private to
// `user`; empty otherwise (the loads then fall back on the owner check of the port).
std::string FindOwnSocket(std::string_view root, const char* given, UserId user);

// What to do when a fetch found nothing answering on this machine's loopback (where the bundled
// catalogue is served): start its server, or choose another catalogue. Empty for any other
// failure.
std::string NoServerAdvice(const CInternetException& error);

// The process's own: set once at start by the window; none (no check) until then.
void SetOwnServer(OwnServer server);
const OwnServer& ProcessOwnServer();

// Whether the chosen root is this user's own catalogue server: the built-in one, or one handed
// over as such (kOwnServerVariable or kOwnSocketVariable set, by the launcher or the run command).
bool IsOwnServerRoot(const ChosenRoot& chosen);

// Makes `root` this process's own server (SetOwnServer, for this user) and has `limits` fetch
// it over its private socket when it has one (FindOwnSocket, with kOwnSocketVariable).
void UseOwnServer(std::string_view root, FetchLimits& limits);

}  // namespace toolcatalog
