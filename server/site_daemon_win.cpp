// The Windows half of SiteDaemon: the library's own thread pool over select (Winsock has no
// epoll), each thread's daemon listening on the one socket; the limits taken from the memory and
// from the library's fd_set, which holds 2048 sockets in its Windows build.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/windows/windows_text.h"
#include "server/site_daemon_impl.h"

namespace toolcatalog {

void SocketDescriptor::Close(NativeSocket socket) noexcept {
  closesocket(socket);
}

void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + SystemErrorText(static_cast<unsigned long>(error)));
}

namespace {

// Winsock is started once for the process and left running until it ends.
void StartWinsock() {
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) Fail("cannot start Winsock", started);
}

// The sockets one thread's daemon can watch: the library's FD_SETSIZE (2048 in its Windows
// build), less its own listening socket and wake-up pair, with room to spare.
constexpr unsigned kSocketsPerThread = 2040;

}  // namespace

Listener ListenOnLoopback(int port) {
  const std::string where = "cannot listen on 127.0.0.1:" + std::to_string(port);
  StartWinsock();
  Listener listener;
  // Not inherited by any process this one starts.
  listener.socket = UniqueSocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  const SOCKET fd = listener.socket.Get();
  if (fd == INVALID_SOCKET) Fail(where, WSAGetLastError());
  // Windows' SO_REUSEADDR lets a second socket take a port already bound (POSIX's SO_REUSEPORT,
  // and worse): SO_EXCLUSIVEADDRUSE instead, so a second server on a taken port fails. A port
  // whose old connections wait out TIME_WAIT can be bound again without either.
  const BOOL yes = TRUE;
  if (setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof yes) != 0) {
    Fail(where, WSAGetLastError());
  }
  // As on POSIX: a reply's last segment is not held back for the client's delayed
  // acknowledgement.
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes) !=
      0) {
    Fail(where, WSAGetLastError());
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Fail(where, WSAGetLastError());
  }
  if (listen(fd, SOMAXCONN) != 0) Fail(where, WSAGetLastError());
  int length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail(where, WSAGetLastError());
  }
  listener.port = ntohs(address.sin_port);
  return listener;
}

// One a processor, at most 64; a socket is a handle here, with no per-process limit to share.
unsigned ThreadsForMachine() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
}

// As on POSIX, a thirty-second of the memory at 64 KiB a connection and at most 16384; and no
// more than the threads' fd_sets hold (the library shares the limit out among its threads).
unsigned ConnectionLimitForMachine(unsigned threads) {
  constexpr std::uint64_t kCeiling = 16384;
  constexpr std::uint64_t kBytesPerConnection = 64 * 1024;
  std::uint64_t limit =
      std::min<std::uint64_t>(kCeiling, std::uint64_t{std::max(threads, 1u)} * kSocketsPerThread);
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory)) {
    limit = std::min(limit,
                     std::max<std::uint64_t>(memory.ullTotalPhys / 32 / kBytesPerConnection, 64));
  }
  return static_cast<unsigned>(std::max<std::uint64_t>(limit, 1));
}

struct SiteDaemon::Impl::Workers {
  std::unique_ptr<MHD_Daemon, DaemonDeleter> daemon;
};

void SiteDaemon::Impl::WorkersDeleter::operator()(Workers* workers) const {
  delete workers;
}

void SiteDaemon::Impl::ShutDown(NativeSocket fd) {
  shutdown(fd, SD_BOTH);
}

// The library's threads share the listening socket and accept from it themselves; a full server
// is left to the library, which refuses a connection past its limit (closes it at once) rather
// than leaving it in the queue as the POSIX threads do. The watcher still makes room as on POSIX.
void SiteDaemon::Impl::StartWorkers(unsigned threads, std::size_t connectionMemory) {
  workers.reset(new Workers);
  // A pool's size must not exceed the limit it shares out; one thread needs no pool.
  const unsigned pool = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), limit));
  // The pool shares the connection limit out among its threads: each one's share must fit its
  // fd_set.
  limit = std::min<std::size_t>(limit, std::size_t{pool} * kSocketsPerThread);
  std::vector<MHD_OptionItem> options = CommonOptions(connectionMemory);
  const MHD_socket listenFd = listenSocket.Get();
  if (pool > 1) {
    workers->daemon.reset(MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
        &Impl::Answer, this, MHD_OPTION_ARRAY, options.data(), MHD_OPTION_LISTEN_SOCKET, listenFd,
        MHD_OPTION_THREAD_POOL_SIZE, pool, MHD_OPTION_END));
  } else {
    workers->daemon.reset(
        MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0,
                         nullptr, nullptr, &Impl::Answer, this, MHD_OPTION_ARRAY, options.data(),
                         MHD_OPTION_LISTEN_SOCKET, listenFd, MHD_OPTION_END));
  }
  if (!workers->daemon) CannotStart();
}

// The library stops listening (its threads woken through their ITC) and hands the socket back,
// which is still ours. Winsock's shutdown does not take a listening socket out of service: once
// no thread looks at it, it is closed, so new clients are refused rather than left in the queue.
void SiteDaemon::Impl::StopAccepting() {
  if (MHD_quiesce_daemon(workers->daemon.get()) != MHD_INVALID_SOCKET) listenSocket.Reset();
}

void SiteDaemon::Impl::StopWorkers() {
  workers->daemon.reset();  // the library's threads end, closing what is left
}

}  // namespace toolcatalog
