// toolcatalog-site: serves the bundled demo catalogue on 127.0.0.1.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "site_root.h"
#include "site_server.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kUsage[] = "usage: toolcatalog-site [--port N] [--dir DIR]";

// The installed catalogue sits beside the program's share folder; a build tree uses the sources.
fs::path DefaultSiteDir(const char* argv0) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path installed =
      (ec ? fs::path(argv0) : exe).parent_path() / "../share/toolcatalog/site";
  if (fs::is_directory(installed)) return installed;
  return TOOLCATALOG_SOURCE_SITE_DIR;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "toolcatalog-site: %s\n%s\n", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = TOOLCATALOG_SITE_PORT;
  fs::path dir = DefaultSiteDir(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    }
    if (i + 1 >= argc) return Usage("missing value after " + std::string(arg));
    if (arg == "--port") {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return Usage("bad port");
      port = static_cast<int>(value);
    } else if (arg == "--dir") {
      dir = argv[++i];
    } else {
      return Usage("unknown option " + std::string(arg));
    }
  }

  std::map<std::string, toolcatalog::SiteFile, std::less<>> files;
  try {
    files = toolcatalog::LoadSite(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "toolcatalog-site: %s\n", e.what());
    return 1;
  }

  // SIGINT and SIGTERM are taken by sigwait below, so the server stops between requests.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  httplib::Server server;
  // Not SO_REUSEPORT, which cpp-httplib sets by default: a second server on the same port must
  // fail to start rather than silently share the port's connections with the first.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get(".*", [&files](const httplib::Request& req, httplib::Response& res) {
    if (toolcatalog::LeavesSite(req.path) || req.target.find("%2f") != std::string::npos ||
        req.target.find("%2F") != std::string::npos ||
        req.target.find("%5c") != std::string::npos ||
        req.target.find("%5C") != std::string::npos) {
      res.status = 403;
      res.set_content("forbidden\n", "text/plain");
      return;
    }
    const std::string path = req.path == "/" ? "/index.htm" : req.path;
    const auto it = files.find(path);
    if (it == files.end()) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    // Sent straight from the file table: copying a big file for every request would cost more
    // than sending it.
    const std::string& content = it->second.content;
    res.set_content_provider(
        content.size(), it->second.contentType,
        [&content](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          constexpr std::size_t kPiece = std::size_t{1} << 20;
          return sink.write(content.data() + offset, std::min(length, kPiece));
        });
  });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.target.c_str(), res.status);
  });

  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "toolcatalog-site: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("toolcatalog-site: serving %s at http://127.0.0.1:%d/\n", dir.c_str(), bound);
  std::fflush(stdout);

  std::thread listener([&server] { server.listen_after_bind(); });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  listener.join();
  std::fprintf(stderr, "toolcatalog-site: stopped\n");
  return 0;
}
