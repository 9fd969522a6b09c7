// toolcatalog-site: serves the bundled demo catalogue on 127.0.0.1.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "site_daemon.h"
#include "site_root.h"
#include "site_server.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kUsage[] =
    "usage: toolcatalog-site [--port N] [--dir DIR] [--until-unlocked FILE]";

void PrintHelp(const fs::path& defaultDir) {
  std::printf(
      "%s\n"
      "Serves the catalogue site in DIR on http://127.0.0.1:N/ until it is stopped (SIGINT,\n"
      "SIGTERM). Every file is read at start; one line a request goes to stderr.\n"
      "\n"
      "  --port N               the port on 127.0.0.1 (default %d; 0 takes any free port, the\n"
      "                         address is printed on stdout once the server listens)\n"
      "  --dir DIR              the site folder (default %s)\n"
      "  --until-unlocked FILE  stop once no other process holds a lock on FILE (flock)\n"
      "  -h, --help             show this help and exit\n"
      "  -V, --version          show the version and exit\n"
      "\n"
      "Options take their value as the next argument or after '=' (--port=8936).\n",
      kUsage, TOOLCATALOG_SITE_PORT, defaultDir.c_str());
}

// The installed catalogue sits beside the program's share folder; a build tree uses the sources.
fs::path DefaultSiteDir(const char* argv0) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path installed =
      (ec ? fs::path(argv0) : exe).parent_path() / "../share/toolcatalog/site";
  if (fs::is_directory(installed, ec)) return installed.lexically_normal();
  return TOOLCATALOG_SOURCE_SITE_DIR;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "toolcatalog-site: %s\n%s\n", why.c_str(), kUsage);
  return 2;
}

std::optional<int> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

struct Settings {
  int port = TOOLCATALOG_SITE_PORT;
  fs::path dir;
  std::optional<fs::path> lockFile;
};

// Takes the lock as soon as no one else holds one, then asks the main thread to stop the server.
// The descriptor stays open, so the lock is held until the process has closed its port: a
// launcher that waits for the lock finds the port free, not a server about to go.
void StopWhenUnlocked(int fd, std::string name) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    std::fprintf(stderr, "toolcatalog-site: cannot lock %s: %s\n", name.c_str(),
                 std::strerror(errno));
    break;
  }
  std::fprintf(stderr, "toolcatalog-site: %s is no longer in use; stopping\n", name.c_str());
  kill(getpid(), SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const fs::path defaultDir = DefaultSiteDir(argv[0]);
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
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    if (arg != "--port" && arg != "--dir" && arg != "--until-unlocked") {
      return Usage("unknown option " + std::string(argv[i]));
    }
    if (!value) {
      if (i + 1 >= argc) return Usage("missing value after " + std::string(arg));
      value = argv[++i];
    }
    if (arg == "--port") {
      const auto port = ParsePort(*value);
      if (!port) return Usage("--port: '" + std::string(*value) + "' is not a port (0-65535)");
      settings.port = *port;
    } else if (value->empty()) {
      return Usage(std::string(arg) + ": an empty name");
    } else if (arg == "--dir") {
      settings.dir = fs::path(*value);
    } else {
      settings.lockFile = fs::path(*value);
    }
  }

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
                 settings.dir.c_str());
  }
  toolcatalog::UniqueFd lock;
  if (settings.lockFile) {
    lock = toolcatalog::UniqueFd(open(settings.lockFile->c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.Get() < 0) {
      std::fprintf(stderr, "toolcatalog-site: cannot open %s: %s\n", settings.lockFile->c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  // SIGINT and SIGTERM are taken by sigwait below, so the server stops between requests. The mask
  // is set before any thread starts, so every thread inherits it.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::optional<toolcatalog::SiteDaemon> daemon;
  int port = 0;
  try {
    toolcatalog::Listener listener = toolcatalog::ListenOnLoopback(settings.port);
    port = listener.port;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    daemon.emplace(files, std::move(listener),
                   toolcatalog::SiteDaemon::Options{std::min(cores, 4u), true});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "toolcatalog-site: %s\n", e.what());
    return 1;
  }
  std::printf("toolcatalog-site: serving %s at http://127.0.0.1:%d/\n", settings.dir.c_str(), port);
  std::fflush(stdout);

  if (settings.lockFile) {
    std::thread(StopWhenUnlocked, lock.Get(), settings.lockFile->string()).detach();
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  daemon.reset();
  std::fprintf(stderr, "toolcatalog-site: stopped\n");
  return 0;
}
