// The HTTP side of toolcatalog-site: a listening socket on loopback and a libmicrohttpd daemon
// answering GET and HEAD from the in-memory file table.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "native_socket.h"
#include "server/site_log.h"
#include "server/site_server.h"

namespace toolcatalog {

// A socket, closed when it goes out of scope.
struct SocketDescriptor {
  using Handle = NativeSocket;
  static constexpr NativeSocket kNone = kNoSocket;
  static void Close(NativeSocket socket) noexcept;
};
using UniqueSocket = UniqueDescriptor<SocketDescriptor>;

struct Listener {
  UniqueSocket socket;
  int port = 0;
};

// A TCP socket on 127.0.0.1:`port` (0: any free port) listening with the system's full backlog and
// Nagle's algorithm off. Throws std::runtime_error with the reason ("Address already in use").
Listener ListenOnLoopback(int port);

// The value of the Server header, which tells the launchers that the port is the bundled server's.
std::string ServerSoftware();

// How many threads answer requests on this machine: one a processor, as a web server's workers
// are, at most 64, and few enough that their own descriptors take at most a quarter of the
// open-file limit.
unsigned ThreadsForMachine();

// How many connections a server with `threads` threads may hold at once on this machine: what the
// descriptors left under its open-file limit and a share of its memory allow, at most 16384.
// Never more than the descriptors really available, so the library is not left failing to
// accept.
unsigned ConnectionLimitForMachine(unsigned threads = ThreadsForMachine());

// Serves `files` on `listener` until destroyed. The files must outlive the daemon: replies are
// sent straight from them.
//
// Slow and idle clients: a connection has `requestDeadline` to send a whole request, head and
// body, counted from when it was accepted or its last reply was sent, however it trickles the
// bytes in; then it is closed (an idle kept-alive connection too). A reply under way is bounded
// only by the client reading it (the library's idle time-out). Once the connections number seven
// eighths of `maxConnections`, room is made (as each new one comes, and by the watcher while the
// server is that full): an idle kept-alive connection goes first, else the one that has waited
// longest for its request, of those idle or waiting for a tenth of the deadline (up to a second);
// never one whose reply is under way.
//
// Framing: a request whose length is ambiguous (Content-Length with Transfer-Encoding, two
// different Content-Length values) or whose request line holds a NUL is answered 400 and the
// connection closed, so nothing it carries is taken for a next request.
class SiteDaemon {
 public:
  struct Options {
    unsigned threads = 2;
    unsigned maxConnections = 0;  // 0: ConnectionLimitForMachine(threads)
    bool logRequests = true;      // one line a request on stderr: method, path, status
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(10);  // more than zero
    // How long a stop waits for the replies under way before it closes them.
    std::chrono::milliseconds stopGrace = std::chrono::seconds(10);
    std::shared_ptr<BoundedLog> log;  // null: standard error, with the default limits
  };
  // Throws std::invalid_argument for a deadline that is not positive, std::runtime_error with the
  // library's reason when the daemon cannot start.
  SiteDaemon(const std::map<std::string, SiteFile, std::less<>>& files, Listener listener,
             Options options);
  // Stops accepting and closes the listening socket, so new clients are refused; closes the
  // connections that wait for a request, lets the replies under way finish for up to
  // `stopGrace`, then closes what is left.
  ~SiteDaemon();
  SiteDaemon(const SiteDaemon&) = delete;
  SiteDaemon& operator=(const SiteDaemon&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolcatalog
