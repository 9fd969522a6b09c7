#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "server/site_daemon.h"

namespace toolcatalog::testing {

namespace {

// A listening socket on 127.0.0.1's next free port, as the site server makes its own.
int ListenOnFreePort(int& port) {
  Listener listener = ListenOnLoopback(0);
  port = listener.port;
  return listener.socket.Release();
}

std::string ReadHead(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

}  // namespace

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ListenOnFreePort(port_);
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      handler_(fd, ReadHead(fd));
      static_cast<void>(close(fd));  // a socket whose replies are sent: closing loses nothing
    }
  });
}

RawServer::~RawServer() {
  stopping_ = true;
  thread_.join();
  static_cast<void>(close(listenFd_));  // a listening socket: nothing to lose
}

bool RawServer::Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawServer::HoldOpen(int fd, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char byte;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) return;  // hung up
  }
}

int UnusedPort() {
  int port = 0;
  const int fd = ListenOnFreePort(port);
  if (close(fd) != 0) throw std::runtime_error("cannot close the probe socket");
  // Nothing accepts on the port any more: a connection is refused.
  return port;
}

}  // namespace toolcatalog::testing
