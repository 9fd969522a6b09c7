// toolcatalog-site: serves the bundled demo catalogue on 127.0.0.1.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "base/numbers.h"
#include "base/server_owner.h"
#include "config/site_root.h"
#include "server/owner_check.h"
#include "server/private_socket.h"
#include "server/site_daemon.h"
#include "server/site_process.h"
#include "server/site_server.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kUsage[] =
    "usage: toolcatalog-site [--port N] [--dir DIR] [--until-unlocked FILE]\n"
    "                        [--private-socket DIR]\n"
    "       toolcatalog-site --check-owner PORT [--pid PID]";

void PrintHelp(const fs::path& defaultDir) {
  std::printf(
      "%s\n"
      "Serves the catalogue site in DIR on http://127.0.0.1:N/ until it is stopped\n"
      "(SIGINT, SIGTERM; on Windows Ctrl-C, Ctrl-Break, the console closed): new\n"
      "connections are refused and the replies under way are finished, for up to\n"
      "10 s. Every file is read at start; one line a request goes to stderr (each\n"
      "line cut at 2 KiB, and nothing more written once stderr, a file, has reached\n"
      "8 MiB).\n"
      "\n"
      "  --port N               the port on 127.0.0.1 (default %d; 0 takes any free\n"
      "                         port, the address is printed on stdout once the\n"
      "                         server listens)\n"
      "  --dir DIR              the site folder, by default\n"
      "                         %s\n"
      "  --until-unlocked FILE  stop once no other process holds a lock on FILE (flock;\n"
      "                         on Windows LockFileEx, a lock from byte 0)\n"
      "  --private-socket DIR   also serve on the Unix socket\n"
      "                         DIR/toolcatalog-site-N.sock, DIR being a folder only\n"
      "                         this user can enter (mode 0700; not on Windows yet)\n"
      "  --check-owner PORT     serve nothing; say whether this user's own\n"
      "                         toolcatalog-site (this program, or process PID with\n"
      "                         --pid) listens on 127.0.0.1:PORT: exit status 0 (its\n"
      "                         process id on stdout), 1 nothing listens, 3 another\n"
      "                         user's program, 4 another program of this user's\n"
      "  -h, --help             show this help and exit\n"
      "  -V, --version          show the version and exit\n"
      "\n"
      "Options take their value as the next argument or after '=' (--port=8936).\n",
      kUsage, TOOLCATALOG_SITE_PORT, defaultDir.string().c_str());
}

// The catalogue sits beside the program's folder, in share/toolcatalog/site: installed, or in a
// build tree, where the build links it to the sources (so no build path is compiled in).
fs::path DefaultSiteDir(const char* argv0) {
  // lexically_normal folds the .. in the text alone, without looking at the disk:
  // /usr/bin/toolcatalog-site gives /usr/share/toolcatalog/site, whether or not that folder
  // exists.
  return (toolcatalog::ProgramFile(argv0).parent_path() / "../share/toolcatalog/site")
      .lexically_normal();
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "toolcatalog-site: %s\n%s\n", why.c_str(), kUsage);
  return 2;
}

// dir has no default here: ParseArguments sets it before reading the options, since it depends on
// the program's path.
struct Settings {
  int port = TOOLCATALOG_SITE_PORT;
  fs::path dir;
  std::optional<fs::path> lockFile;
  std::optional<std::string> privateFolder;
};

// Stores the value of one option that takes a value; an exit status for a bad value.
std::optional<int> TakeValue(Settings& settings, std::string_view option, std::string_view value) {
  if (option == "--port") {
    const auto port = toolcatalog::ParsePort(value);
    if (!port) return Usage("--port: '" + std::string(value) + "' is not a port (0-65535)");
    settings.port = *port;
  } else if (value.empty()) {
    return Usage(std::string(option) + ": an empty name");
  } else if (option == "--dir") {
    settings.dir = fs::path(value);
  } else if (option == "--private-socket") {
    settings.privateFolder = std::string(value);
  } else {
    // Only --until-unlocked is left, because ParseArguments lets just four names through. An
    // option added there needs its own branch here, or its value would end up as the lock file.
    settings.lockFile = fs::path(value);
  }
  return std::nullopt;
}

// The settings, or the status to exit with at once (help, version, a usage error).
std::variant<Settings, int> ParseArguments(int argc, char** argv, const fs::path& defaultDir) {
  Settings settings;
  settings.dir = defaultDir;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp(defaultDir);
      return 0;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("toolcatalog-site %s\n", TOOLCATALOG_VERSION);
      return 0;
    }
    std::optional<std::string_view> value;
    // Splits at the first '=' only, so --dir=a=b gives the option --dir and the value a=b. The
    // value is cut out before arg is shortened, as both come from the same view. A single-dash
    // argument is not split.
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    if (arg != "--port" && arg != "--dir" && arg != "--until-unlocked" &&
        arg != "--private-socket") {
      return Usage("unknown option " + std::string(argv[i]));
    }
    // An empty value after '=' still counts as given, and TakeValue judges it; only an option
    // without '=' takes the next argument, whatever that looks like: --dir --port makes --port the
    // folder. The ++i keeps the loop from reading it again as an option.
    if (!value) {
      if (i + 1 >= argc) return Usage("missing value after " + std::string(arg));
      value = argv[++i];
    }
    if (const auto status = TakeValue(settings, arg, *value)) return *status;
  }
  return settings;
}

// Takes the lock as soon as no one else holds one, then asks the main thread to stop the server.
// When the lock cannot be waited for at all, the server stops too (nothing would ever stop it
// otherwise), and says why.
void StopWhenUnlocked(const std::function<std::string()>& waitForLock, const std::string& name) {
  // waitForLock blocks this thread until the lock is obtained or the wait fails; an empty string
  // means obtained. Both ways lead on to RequestStop, which lets Serve return from WaitForStop.
  if (const std::string problem = waitForLock(); problem.empty()) {
    std::fprintf(stderr, "toolcatalog-site: %s is no longer in use; stopping\n", name.c_str());
  } else {
    std::fprintf(stderr,
                 "toolcatalog-site: cannot wait for the lock on %s (%s), so cannot tell when it "
                 "is no longer in use; stopping\n",
                 name.c_str(), problem.c_str());
  }
  toolcatalog::RequestStop();
}

// Binds, serves and blocks until a stop is asked for, then returns the exit status: 0 after a
// stop, 1 when it could not start. Both daemons build replies that point straight into files, so
// the caller must keep that map alive and unchanged until this returns.
int Serve(const Settings& settings,
          const std::map<std::string, toolcatalog::SiteFile, std::less<>>& files,
          std::function<std::string()> waitForLock) {
  try {
    toolcatalog::PrepareStop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "toolcatalog-site: %s\n", e.what());
    return 1;
  }
  std::optional<toolcatalog::SiteDaemon> daemon;
  std::optional<toolcatalog::SiteDaemon> privateDaemon;
  std::string privateSocket;
  int port = 0;
  try {
    toolcatalog::Listener listener = toolcatalog::ListenOnLoopback(settings.port);
    // Read before the listener is moved into the daemon below. With --port 0 this is the port the
    // system picked, which the printed address and the private socket's name both need.
    port = listener.port;
    toolcatalog::SiteDaemon::Options options;
    options.threads = toolcatalog::ThreadsForMachine();
    // One log for both doors, so its bound is the server's.
    options.log =
        std::make_shared<toolcatalog::BoundedLog>(STDERR_FILENO, toolcatalog::BoundedLog::Limits{});
    if (settings.privateFolder) {
      // Named by the loopback port, which is known once it is bound.
      toolcatalog::SiteDaemon::Options own = options;
      own.threads = 2;
      own.maxConnections = 256;  // only this user's own programs can connect
      privateDaemon.emplace(files,
                            toolcatalog::ListenOnPrivateSocket(*settings.privateFolder, port), own);
      privateSocket = toolcatalog::PrivateSocketPath(*settings.privateFolder, port);
    }
    daemon.emplace(files, std::move(listener), options);
  } catch (const std::exception& e) {
    // The name is set only when the private door was already up and the loopback daemon then
    // failed; the socket file would otherwise stay behind, as closing a Unix socket does not
    // delete it.
    if (!privateSocket.empty()) toolcatalog::RemovePrivateSocket(privateSocket);
    std::fprintf(stderr, "toolcatalog-site: %s\n", e.what());
    return 1;
  }
  std::printf("toolcatalog-site: serving %s at http://127.0.0.1:%d/\n",
              settings.dir.string().c_str(), port);
  // A pipe or file makes stdout fully buffered, and the process now goes on for as long as it
  // serves, so without the flush a program waiting for the address would not see it.
  std::fflush(stdout);

  // main fills waitForLock only when lockFile is set, so the dereference holds. The thread is
  // detached because a signal may stop the server while it still waits for the lock, and joining
  // it would hold up the exit. It owns its function and name, so it needs nothing from this frame.
  if (waitForLock) {
    std::thread(StopWhenUnlocked, std::move(waitForLock), settings.lockFile->string()).detach();
  }
  toolcatalog::WaitForStop();
  // The socket goes first: a program of this user's finds no socket rather than one that no
  // longer answers.
  if (!privateSocket.empty()) toolcatalog::RemovePrivateSocket(privateSocket);
  // Each reset runs a destructor that waits for replies under way, up to its stop grace. They run
  // one after the other, so the loopback daemon still serves while the private one finishes, and
  // the message below is true once both are gone.
  privateDaemon.reset();
  daemon.reset();
  std::fprintf(stderr, "toolcatalog-site: stopped\n");
  toolcatalog::StopDone();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Recognised as the first argument only; anywhere else ParseArguments calls it an unknown
  // option. The two skipped entries are the program name and the option itself.
  if (argc >= 2 && std::string_view(argv[1]) == "--check-owner") {
    return toolcatalog::CheckOwnerMode(argc - 2, argv + 2);
  }
  const auto parsed = ParseArguments(argc, argv, DefaultSiteDir(argv[0]));
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Settings& settings = std::get<Settings>(parsed);

  std::map<std::string, toolcatalog::SiteFile, std::less<>> files;
  try {
    files = toolcatalog::LoadSite(settings.dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "toolcatalog-site: %s\n", e.what());
    return 1;
  }
  if (files.count("/index.htm") == 0) {
    std::fprintf(stderr,
                 "toolcatalog-site: warning: %s has no index.htm; the site's root address "
                 "will answer 404\n",
                 settings.dir.string().c_str());
  }
  std::function<std::string()> waitForLock;
  if (settings.lockFile) {
    try {
      // Called here so that a failure is reported before the server listens; the wait itself
      // happens later, on the thread Serve starts.
      waitForLock = toolcatalog::OpenLockWaiter(*settings.lockFile);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "toolcatalog-site: %s\n", e.what());
      return 1;
    }
  }
  toolcatalog::RaiseDescriptorLimit();
  return Serve(settings, files, std::move(waitForLock));
}
