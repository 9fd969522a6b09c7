/*
 * Answers who holds a loopback port: the arguments are checked first, then the port's owner is
 * looked up against this user and this program's own file, and the verdict becomes an exit status.
 * Standard output carries only the process id of an own server; words for people go to stderr, so
 * a script can read the number directly.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/numbers.h"
#include "base/server_owner.h"
#include "server/owner_check.h"

namespace toolcatalog {

namespace {

int Usage(const std::string& why) {
  std::fprintf(stderr,
               "toolcatalog-site: %s\nusage: toolcatalog-site --check-owner PORT [--pid PID]\n",
               why.c_str());
  return kOwnerUsage;
}

}  // namespace

int CheckOwnerMode(int argc, char** argv) {
  if (argc != 1 && argc != 3) return Usage("--check-owner takes a port, and --pid PID or nothing");
  const std::optional<int> port = ParsePort(argv[0]);
  // Port 0, which the server accepts as any free port, names no port to ask about.
  if (!port || *port == 0) {
    return Usage("--check-owner: '" + std::string(argv[0]) + "' is not a port (1-65535)");
  }
  std::optional<long> pid;
  if (argc == 3) {
    const std::string_view option = argv[1];
    const std::string_view value = argv[2];
    if (option != "--pid") return Usage("unknown option " + std::string(option));
    // Digits only and at most nine of them: 999999999 fits a 32-bit long, so std::stol below
    // cannot throw for its range.
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string_view::npos || value == "0") {
      return Usage("--pid: '" + std::string(value) + "' is not a process id");
    }
    pid = std::stol(std::string(value));
  }
  // This very program is the server's: the same file, or the one it replaced under a running
  // server when the package was upgraded.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Usage("cannot tell which program this is: " + error.message());
  const UserId user = CurrentUser();
  const PortOwner owner = CheckPortOwner(*port, user, self.string(), pid);
  const std::string where = "127.0.0.1:" + std::to_string(*port);
  switch (owner.verdict) {
    case PortVerdict::kOwnServer:
      std::printf("%ld\n", owner.pid);
      std::fprintf(stderr, "toolcatalog-site: %s is served by this user's toolcatalog-site (%ld)\n",
                   where.c_str(), owner.pid);
      // The flush is checked because printf may only have buffered the number: a script must not
      // get status 0 when the process id could not be written out.
      return std::fflush(stdout) == 0 ? kOwnerIsOwnServer : kOwnerUsage;
    case PortVerdict::kNothing:
      std::fprintf(stderr, "toolcatalog-site: nothing listens on %s\n", where.c_str());
      return kOwnerNothing;
    case PortVerdict::kOtherUser:
      std::fprintf(stderr, "toolcatalog-site: %s is taken by another user's program (user %ld)\n",
                   where.c_str(), static_cast<long>(owner.user));
      return kOwnerOtherUser;
    case PortVerdict::kOtherProgram:
      break;
  }
  // Only kOtherProgram gets here, the other verdicts having returned. The temporary string behind
  // c_str() lives until the whole call ends, so the pointer is good for fprintf.
  std::fprintf(stderr, "toolcatalog-site: %s is taken by a program of this user's that is not %s\n",
               where.c_str(),
               pid ? ("this toolcatalog-site's process " + std::to_string(*pid)).c_str()
                   : "this toolcatalog-site");
  return kOwnerOtherProgram;
}

}  // namespace toolcatalog
