// Servers on 127.0.0.1 with an ephemeral port, for tests that need a real peer.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace toolcatalog::testing {

// A cpp-httplib server for ordinary replies; handlers are registered on server() before use.
class HttpServer {
 public:
  HttpServer() = default;
  ~HttpServer() { Stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& server() { return server_; }
  // Answers GET `path` with `html` as a UTF-8 page.
  void Page(const std::string& path, std::string html) {
    server_.Get(path, [html = std::move(html)](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    });
  }
  // Listens on `host` (a loopback address); false when it cannot (no IPv6 loopback here).
  bool Start(const std::string& host = "127.0.0.1") {
    port_ = server_.bind_to_any_port(host.c_str());
    if (port_ <= 0) return false;
    host_ = host.find(':') == std::string::npos ? host : "[" + host + "]";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only takes effect once the server runs; wait for it, or Stop() could hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void Stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  int port() const { return port_; }
  std::string Root() const { return "http://" + host_ + ":" + std::to_string(port_) + "/"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
};

// A cpp-httplib server over TLS, its certificate (for 127.0.0.1, ::1 and localhost) signed by an
// authority only the tests trust: `certificates` holds ca.pem, server.pem and server.key.
class HttpsServer {
 public:
  explicit HttpsServer(const std::string& certificates)
      : server_((certificates + "/server.pem").c_str(), (certificates + "/server.key").c_str()) {}
  ~HttpsServer() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::SSLServer& server() { return server_; }
  void Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int port() const { return port_; }
  std::string Root() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

// A bare TCP listener whose connections get a hand-written (often malformed) reply.
class RawServer {
 public:
  using Handler = std::function<void(int fd, const std::string& requestHead)>;
  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string Root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Sends all of `bytes`; false once the client has gone.
  static bool Send(int fd, std::string_view bytes);
  // Sends nothing more until the client hangs up, or `limit` has passed: a server that stalls
  // longer than anything a test waits for, and costs the test nothing once the client has gone.
  static void HoldOpen(int fd, std::chrono::seconds limit);

 private:
  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int UnusedPort();

}  // namespace toolcatalog::testing
