// Which catalogue the program browses: the root given on the command line, in the environment,
// in the settings file, or the one built in; and the certificates an https root is checked
// against.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace toolcatalog
