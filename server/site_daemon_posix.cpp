// The POSIX half of SiteDaemon: a thread a core, each with a library daemon of its own over epoll,
// accepting its own connections from the listening socket (EPOLLEXCLUSIVE); the limits taken from
// getrlimit and the memory.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "server/site_daemon_impl.h"

namespace toolcatalog {

void SocketDescriptor::Close(NativeSocket socket) noexcept {
  close(socket);
}

void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

Listener ListenOnLoopback(int port) {
  const std::string where = "cannot listen on 127.0.0.1:" + std::to_string(port);
  Listener listener;
  listener.socket = UniqueSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = listener.socket.Get();
  if (fd < 0) Fail(where, errno);
  // SO_REUSEADDR lets a restarted server take the port while old connections wait out TIME_WAIT;
  // SO_REUSEPORT is left off, so a second server on a taken port fails instead of sharing it.
  const int yes = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) Fail(where, errno);
  // Accepted connections inherit this: a reply's last segment is not held back waiting for the
  // client's delayed acknowledgement (40 ms a request on a kept-alive connection).
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0) Fail(where, errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Fail(where, errno);
  }
  // SOMAXCONN is capped by net.core.somaxconn: the system's full queue, so a burst of clients
  // waits in it rather than being dropped and retried a second later.
  if (listen(fd, SOMAXCONN) != 0) Fail(where, errno);
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail(where, errno);
  listener.port = ntohs(address.sin_port);
  return listener;
}

// Each connection costs a descriptor, the library's memory pool and the kernel's socket buffers.
// Memory is shared with the desktop the server runs on: a thirty-second of it at most. The
// descriptors are the hard bound: a limit above them leaves the library failing to accept, with
// an error logged for every try, while no connection is evicted to make room.
unsigned ThreadsForMachine() {
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
  // Each thread holds two descriptors: under a low open-file limit fewer threads leave most of
  // them to connections (at 64, four threads and 32 connections rather than fifteen and 10).
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const rlim_t spare = files.rlim_cur > 24 ? (files.rlim_cur - 24) / 10 : 1;
    threads = static_cast<unsigned>(std::min<rlim_t>(threads, std::max<rlim_t>(spare, 1)));
  }
  return threads;
}

unsigned ConnectionLimitForMachine(unsigned threads) {
  constexpr std::uint64_t kCeiling = 16384;
  constexpr std::uint64_t kBytesPerConnection = 64 * 1024;
  // Standard streams, the listening socket, the lock, and an epoll set and a wake-up descriptor
  // for each thread, with room to spare.
  const std::uint64_t spareDescriptors = 24 + 2 * std::uint64_t{threads};
  std::uint64_t limit = kCeiling;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    const std::uint64_t memory = static_cast<std::uint64_t>(pages) * pageSize;
    limit = std::min(limit, std::max<std::uint64_t>(memory / 32 / kBytesPerConnection, 64));
  }
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    limit = std::min<std::uint64_t>(
        limit, files.rlim_cur > spareDescriptors ? files.rlim_cur - spareDescriptors : 1);
  }
  return static_cast<unsigned>(std::max<std::uint64_t>(limit, 1));
}

// Each thread runs a library daemon of its own and accepts its own connections, as a web
// server's workers do: the listening socket is in every thread's epoll set, exclusively, so
// that a new connection wakes one thread, which serves it itself. With the library's own
// thread pool, each new connection woke every thread (a fifth of the rate of one thread, at
// fifteen); with one thread accepting for all, each connection took a hand-over and a wake-up.
struct SiteDaemon::Impl::Workers {
  struct Worker {
    std::unique_ptr<MHD_Daemon, DaemonDeleter> daemon;
    UniqueFd events;  // the epoll set: the listening socket, the daemon's own set, the stop
    std::thread thread;
  };
  UniqueFd stopEvent;  // readable once the stop begins
  std::atomic<bool> accepting{true};
  std::atomic<bool> finished{false};
  // Held from the look at the count to the library's counting of the new connection (it counts it
  // before MHD_add_connection returns): threads woken together would otherwise each see room for
  // one more and take the server past its limit.
  std::mutex admitting;
  std::vector<Worker> threads;
};

void SiteDaemon::Impl::WorkersDeleter::operator()(Workers* workers) const {
  delete workers;
}

void SiteDaemon::Impl::ShutDown(NativeSocket fd) {
  // Fails only for a socket already shut or gone, which is what was asked.
  static_cast<void>(shutdown(fd, SHUT_RDWR));
}

namespace {

using Workers = SiteDaemon::Impl::Workers;

void Serve(SiteDaemon::Impl& impl, Workers& workers, Workers::Worker& worker) {
  MHD_Daemon* const daemon = worker.daemon.get();
  const int events = worker.events.Get(), listenFd = impl.listenSocket.Get();
  const int stopFd = workers.stopEvent.Get();
  const auto control = [&](int op, int fd, std::uint32_t kinds) {
    epoll_event event{};
    event.events = kinds;
    event.data.fd = fd;
    return epoll_ctl(events, op, fd, &event) == 0;
  };
  bool listening = false, stopSeen = false;
  while (!workers.finished.load(std::memory_order_relaxed)) {
    // A full server accepts no one: the clients wait in the listening queue until room is made
    // (see Watch).
    const bool room = workers.accepting.load(std::memory_order_relaxed) &&
                      impl.openCount.load(std::memory_order_relaxed) < impl.limit;
    if (room != listening) {
      listening = room ? control(EPOLL_CTL_ADD, listenFd, EPOLLIN | EPOLLEXCLUSIVE)
                       : !control(EPOLL_CTL_DEL, listenFd, 0);
    }
    // The daemon's time-outs; a full or stopping server looks again for room or the end soon.
    MHD_UNSIGNED_LONG_LONG wait = listening ? 1000 : 50;
    MHD_UNSIGNED_LONG_LONG due = 0;
    if (MHD_get_timeout(daemon, &due) == MHD_YES) wait = std::min(wait, due);
    epoll_event ready[4];
    const int count = epoll_wait(events, ready, 4, static_cast<int>(wait));
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd == stopFd) {
        if (!stopSeen) stopSeen = control(EPOLL_CTL_DEL, stopFd, 0);
      } else if (ready[i].data.fd == listenFd) {
        // A few at a time, so that one thread does not take all of a burst.
        for (int n = 0; n < 8; ++n) {
          const std::lock_guard admit(workers.admitting);
          if (impl.openCount.load(std::memory_order_relaxed) >= impl.limit) break;
          sockaddr_in address{};
          socklen_t length = sizeof address;
          const int client = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (client < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error != EAGAIN && error != EWOULDBLOCK && workers.accepting.load()) {
              // Out of descriptors or memory: the clients wait in the queue a moment.
              try {
                impl.log->LibraryLine(
                    std::string("toolcatalog-site: cannot accept a connection: ") +
                    std::strerror(error));
              } catch (...) {
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            break;
          }
          if (MHD_add_connection(daemon, client, reinterpret_cast<sockaddr*>(&address), length) !=
              MHD_YES) {
            break;  // the library has closed the socket and logged why (out of memory)
          }
        }
      }
    }
    if (MHD_run(daemon) != MHD_YES) {
      // The daemon's own poll failed (it has logged why): a moment's pause, not a busy loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

void SiteDaemon::Impl::StartWorkers(unsigned threads, std::size_t connectionMemory) {
  workers.reset(new Workers);
  workers->stopEvent = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (workers->stopEvent.Get() < 0) Fail("cannot start the HTTP daemon", errno);
  std::vector<MHD_OptionItem> options = CommonOptions(connectionMemory);
  workers->threads.resize(std::max(1u, threads));
  for (Workers::Worker& worker : workers->threads) {
    worker.daemon.reset(MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
        &Impl::Answer, this, MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END));
    if (!worker.daemon) CannotStart();
    const MHD_DaemonInfo* info = MHD_get_daemon_info(worker.daemon.get(), MHD_DAEMON_INFO_EPOLL_FD);
    worker.events = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
    if (info == nullptr || worker.events.Get() < 0) {
      Fail("cannot start the HTTP daemon", info == nullptr ? ENOSYS : errno);
    }
    for (const int fd : {info->epoll_fd, workers->stopEvent.Get()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (epoll_ctl(worker.events.Get(), EPOLL_CTL_ADD, fd, &event) != 0) {
        Fail("cannot start the HTTP daemon", errno);
      }
    }
  }
  for (Workers::Worker& worker : workers->threads) {
    worker.thread = std::thread(Serve, std::ref(*this), std::ref(*workers), std::ref(worker));
  }
}

// The threads stop accepting, and the listening socket shut down refuses new clients rather than
// leaving them in the queue. It stays open until the threads are gone, so that its number is not
// given to another descriptor while one may still look at it.
void SiteDaemon::Impl::StopAccepting() {
  workers->accepting = false;
  const std::uint64_t one = 1;
  if (write(workers->stopEvent.Get(), &one, sizeof one) != sizeof one) {
    // Then each thread sees the stop within its 50 ms look for room.
  }
  static_cast<void>(shutdown(listenSocket.Get(), SHUT_RDWR));  // as in ShutDown
}

void SiteDaemon::Impl::StopWorkers() {
  workers->finished = true;
  for (Workers::Worker& worker : workers->threads) worker.thread.join();
  workers->threads.clear();  // the daemons stop, closing what is left
}

}  // namespace toolcatalog
