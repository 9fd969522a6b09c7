// The HTTP side of toolcatalog-site: a listening socket on loopback and a libmicrohttpd daemon
// answering GET and HEAD from the in-memory file table.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "site_server.h"

namespace toolcatalog {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

struct Listener {
  UniqueFd socket;
  int port = 0;
};

// A TCP socket on 127.0.0.1:`port` (0: any free port) listening with the system's full backlog and
// Nagle's algorithm off. Throws std::runtime_error with the reason ("Address already in use").
Listener ListenOnLoopback(int port);

// The value of the Server header, which tells the launchers that the port is the bundled server's.
std::string ServerSoftware();

// How many connections a server may hold at once on this machine: what its open-file limit and
// a share of its memory allow, within [64, 16384].
unsigned ConnectionLimitForMachine();

// Serves `files` on `listener` until destroyed. The files must outlive the daemon: replies are
// sent straight from them.
//
// Slow and idle clients: a connection has `headDeadline` to send a request's whole head, counted
// from when it was accepted or its last reply was sent, however it trickles the bytes in; then it
// is closed (an idle kept-alive connection too). Once the connections number seven eighths of
// `maxConnections`, each new one closes the connection that has waited longest for a head, so a
// new client is served while the server holds as many as it can.
class SiteDaemon {
 public:
  struct Options {
    unsigned threads = 2;
    bool logRequests = true;  // one line a request on stderr: method, path, status
    std::chrono::milliseconds headDeadline = std::chrono::seconds(10);
    unsigned maxConnections = 0;  // 0: ConnectionLimitForMachine()
  };
  // Throws std::runtime_error with the library's reason when the daemon cannot start.
  SiteDaemon(const std::map<std::string, SiteFile, std::less<>>& files, Listener listener,
             Options options);
  // Stops accepting, closes the listening socket, finishes the requests under way.
  ~SiteDaemon();
  SiteDaemon(const SiteDaemon&) = delete;
  SiteDaemon& operator=(const SiteDaemon&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolcatalog
