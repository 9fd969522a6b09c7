#include "site_daemon.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ascii.h"
#include "site_root.h"

namespace toolcatalog {

void UniqueFd::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

Listener ListenOnLoopback(int port) {
  const std::string where = "cannot listen on 127.0.0.1:" + std::to_string(port);
  Listener listener;
  listener.socket = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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

std::string ServerSoftware() {
  return std::string("toolcatalog-site/") + TOOLCATALOG_VERSION;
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

namespace {

struct ResponseDeleter {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using ResponsePtr = std::unique_ptr<MHD_Response, ResponseDeleter>;

struct DaemonDeleter {
  void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};

// Adds a header, or says why not (the library refuses only malformed or out-of-memory ones).
void AddHeader(MHD_Response* response, const char* name, const std::string& value) {
  if (MHD_add_response_header(response, name, value.c_str()) != MHD_YES) {
    throw std::runtime_error(std::string("cannot add the header ") + name + " to a reply");
  }
}

// A reply whose body is `size` bytes at `data`, which must outlive it.
ResponsePtr MakeResponse(const char* data, std::size_t size, const std::string& contentType) {
  // MHD_RESPMEM_PERSISTENT: MHD neither copies nor frees the bytes.
  ResponsePtr response(
      MHD_create_response_from_buffer(size, const_cast<char*>(data), MHD_RESPMEM_PERSISTENT));
  if (!response) throw std::runtime_error("cannot make a reply: out of memory");
  AddHeader(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  AddHeader(response.get(), MHD_HTTP_HEADER_SERVER, ServerSoftware());
  return response;
}

void AddValidators(MHD_Response* response, const SiteFile& file) {
  AddHeader(response, MHD_HTTP_HEADER_ETAG, file.entityTag);
  AddHeader(response, MHD_HTTP_HEADER_LAST_MODIFIED, file.lastModified);
}

// The raw path reaches the handler as the client sent it; DecodeTargetPath decodes it, so that an
// escaped "/" or NUL is seen for what it is instead of being decoded out of sight.
std::size_t KeepEscapes(void*, MHD_Connection*, char* text) {
  return std::strlen(text);
}

// The library's messages can quote what a client sent: escaped like the request lines. While the
// daemon starts, the last one is also kept, as the reason a start failed.
struct LibraryLog {
  BoundedLog* log = nullptr;
  std::mutex mutex;
  std::string last;
};

void LogLibraryMessage(void* cls, const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string_view message = text;
  while (message.ends_with('\n')) message.remove_suffix(1);
  try {
    const std::string printable = Printable(message);
    auto& log = *static_cast<LibraryLog*>(cls);
    log.log->LibraryLine("toolcatalog-site: " + printable);
    const std::lock_guard lock(log.mutex);
    log.last = printable;
  } catch (...) {
    // Out of memory: the message is lost, the library goes on.
  }
}

// Up to a few values of one request header field, gathered without allocating (the library's
// callback must not throw). Values point into the request, valid while it is answered.
struct FieldValues {
  const char* name;
  const char* values[4] = {};
  std::size_t count = 0;  // may exceed the values kept

  static MHD_Result Collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& self = *static_cast<FieldValues*>(cls);
    if (strcasecmp(key, self.name) == 0) {
      if (self.count < std::size(self.values)) self.values[self.count] = value ? value : "";
      ++self.count;
    }
    return MHD_YES;
  }
};

FieldValues Field(MHD_Connection* connection, const char* name) {
  FieldValues field{name};
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &FieldValues::Collect, &field);
  return field;
}

std::optional<std::string_view> SingleField(MHD_Connection* connection, const char* name) {
  const FieldValues field = Field(connection, name);
  if (field.count == 0) return std::nullopt;
  return std::string_view(field.values[0]);
}

using Clock = std::chrono::steady_clock;

}  // namespace

struct SiteDaemon::Impl {
  struct Entry {
    const SiteFile* file;
    ResponsePtr whole;
    ResponsePtr notModified;
  };
  std::map<std::string, Entry, std::less<>> entries;
  ResponsePtr badRequest, forbidden, notFound, notAllowed;
  bool logRequests = true;
  int port = 0;
  std::shared_ptr<BoundedLog> log;
  LibraryLog libraryLog;

  // The connections, what each is doing and since when. The library closes a connection only
  // after telling us, under this lock, so a descriptor found here is still that connection's.
  enum class Phase {
    kRequest,   // accepted, or its request's head or body still coming
    kIdle,      // kept alive after a reply, its next request not yet whole
    kReplying,  // a reply queued and not yet all sent: never cut but by the client
  };
  struct Tracked {
    int fd = -1;
    Phase phase = Phase::kRequest;
    Clock::time_point since;  // accepted, or its last reply sent
    bool dropped = false;
    std::size_t targetLength = 0;  // of the request line's target, up to a NUL in it
  };
  std::mutex connectionsMutex;
  std::unordered_map<MHD_Connection*, Tracked> connections;
  std::size_t evictFrom = 0;
  std::chrono::milliseconds requestDeadline{};
  Clock::duration evictionAge{};
  std::condition_variable changed;  // the watcher's wake-up, and a connection closed
  bool stopping = false;
  std::thread watcher;

  // Each thread runs a library daemon of its own and accepts its own connections, as a web
  // server's workers do: the listening socket is in every thread's epoll set, exclusively, so
  // that a new connection wakes one thread, which serves it itself. With the library's own
  // thread pool, each new connection woke every thread (a fifth of the rate of one thread, at
  // fifteen); with one thread accepting for all, each connection took a hand-over and a wake-up.
  struct Worker {
    std::unique_ptr<MHD_Daemon, DaemonDeleter> daemon;
    UniqueFd events;  // the epoll set: the listening socket, the daemon's own set, the stop
    std::thread thread;
  };
  UniqueFd listenSocket;
  UniqueFd stopEvent;  // readable once the stop begins
  std::size_t limit = 0;
  std::atomic<std::size_t> openCount{0};  // connections.size(), read without the lock
  std::atomic<bool> accepting{true};
  std::atomic<bool> finished{false};
  std::vector<Worker> workers;
  void Serve(Worker& worker);

  std::chrono::milliseconds stopGrace{};

  static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char*, std::size_t*,
                           void**) noexcept;
  static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) noexcept;
  static void OnCompleted(void* cls, MHD_Connection* connection, void** requestState,
                          MHD_RequestTerminationCode code) noexcept;

  MHD_Result Respond(MHD_Connection* connection, std::string_view method, std::string_view url,
                     std::string_view version) const;
  bool FramingHolds(MHD_Connection* connection, const char* method, const char* url,
                    const char* version);
  static void* OnRequestLine(void* cls, const char* uri, MHD_Connection* connection) noexcept;
  MHD_Result Reply(MHD_Connection* connection, std::string_view method, std::string_view url,
                   unsigned status, MHD_Response* response) const {
    if (logRequests) {
      log->Line(RequestLogLine(method, url, status));
    }
    return MHD_queue_response(connection, status, response);
  }
  void Enter(MHD_Connection* connection, Phase phase);
  // Ends a connection from outside the library's threads: the library sees the end of its
  // stream and closes it. Called with connectionsMutex held.
  static void Drop(Tracked& t) {
    if (t.dropped) return;
    shutdown(t.fd, SHUT_RDWR);
    t.dropped = true;
  }
  // Closes the connections past their deadline (all that are not replying, when stopping).
  void DropExpired(bool all);
  Tracked* Victim(MHD_Connection* except);
  void Watch();
};

void SiteDaemon::Impl::Enter(MHD_Connection* connection, Phase phase) {
  const std::lock_guard lock(connectionsMutex);
  const auto it = connections.find(connection);
  if (it == connections.end()) return;
  it->second.phase = phase;
  if (phase == Phase::kIdle) it->second.since = Clock::now();
}

void SiteDaemon::Impl::OnConnection(void* cls, MHD_Connection* connection, void**,
                                    MHD_ConnectionNotificationCode code) noexcept {
  auto& self = *static_cast<Impl*>(cls);
  const std::lock_guard lock(self.connectionsMutex);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    self.connections.erase(connection);
    self.openCount.store(self.connections.size(), std::memory_order_relaxed);
    // Only a stop waits for the connections to go; waking the watcher at every close would cost
    // a system call a connection.
    if (self.stopping) self.changed.notify_all();
    return;
  }
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;  // not watched: the library's idle time-out still holds
  try {
    self.connections[connection] = Tracked{info->connect_fd, Phase::kRequest, Clock::now()};
    self.openCount.store(self.connections.size(), std::memory_order_relaxed);
  } catch (...) {
    return;  // out of memory: as above
  }
  if (self.connections.size() < self.evictFrom) return;
  if (Tracked* victim = self.Victim(connection)) Drop(*victim);
}

// Room for a newcomer: an idle connection costs its client only a new connection; one whose
// request is coming is cut, the longest waiting first; a reply under way is never cut. Only a
// connection that has been idle or waited for `evictionAge` is taken: a busy client's kept-alive
// connections, idle for a moment between requests, are not traded for newcomers one after the
// other (the newcomers wait in the listening queue meanwhile, as they would at any full server).
SiteDaemon::Impl::Tracked* SiteDaemon::Impl::Victim(MHD_Connection* except) {
  const Clock::time_point staleBefore = Clock::now() - evictionAge;
  Tracked* victim = nullptr;
  const auto rank = [](const Tracked& t) { return t.phase == Phase::kIdle ? 0 : 1; };
  for (auto& [other, t] : connections) {
    if (other == except || t.dropped || t.phase == Phase::kReplying || t.since > staleBefore) {
      continue;
    }
    if (victim == nullptr || rank(t) < rank(*victim) ||
        (rank(t) == rank(*victim) && t.since < victim->since)) {
      victim = &t;
    }
  }
  return victim;
}

void SiteDaemon::Impl::OnCompleted(void* cls, MHD_Connection* connection, void**,
                                   MHD_RequestTerminationCode) noexcept {
  static_cast<Impl*>(cls)->Enter(connection, Phase::kIdle);
}

void SiteDaemon::Impl::DropExpired(bool all) {
  const Clock::time_point expired = Clock::now() - requestDeadline;
  for (auto& [connection, t] : connections) {
    if (t.phase != Phase::kReplying && (all || t.since < expired)) Drop(t);
  }
}

void SiteDaemon::Impl::Serve(Worker& worker) {
  MHD_Daemon* const daemon = worker.daemon.get();
  const int events = worker.events.Get(), listenFd = listenSocket.Get();
  const auto control = [&](int op, int fd, std::uint32_t kinds) {
    epoll_event event{};
    event.events = kinds;
    event.data.fd = fd;
    return epoll_ctl(events, op, fd, &event) == 0;
  };
  bool listening = false, stopSeen = false;
  while (!finished.load(std::memory_order_relaxed)) {
    // A full server accepts no one: the clients wait in the listening queue until room is made
    // (see Watch).
    const bool room = accepting.load(std::memory_order_relaxed) &&
                      openCount.load(std::memory_order_relaxed) < limit;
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
      if (ready[i].data.fd == stopEvent.Get()) {
        if (!stopSeen) stopSeen = control(EPOLL_CTL_DEL, stopEvent.Get(), 0);
      } else if (ready[i].data.fd == listenFd) {
        // A few at a time, so that one thread does not take all of a burst.
        for (int n = 0; n < 8 && openCount.load(std::memory_order_relaxed) < limit; ++n) {
          sockaddr_in address{};
          socklen_t length = sizeof address;
          const int client = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (client < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error != EAGAIN && error != EWOULDBLOCK && accepting.load()) {
              // Out of descriptors or memory: the clients wait in the queue a moment.
              try {
                log->LibraryLine(std::string("toolcatalog-site: cannot accept a connection: ") +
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

void SiteDaemon::Impl::Watch() {
  // A tick of a quarter of the deadline, between 10 and 250 ms.
  const Clock::duration tick = std::clamp<Clock::duration>(
      requestDeadline / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
  std::unique_lock lock(connectionsMutex);
  while (!stopping) {
    changed.wait_for(lock, tick);
    DropExpired(false);
    // A full server accepts no one, so room is also made here: the clients waiting in the
    // listening queue are then let in.
    std::size_t live = 0;
    for (const auto& [connection, t] : connections) live += t.dropped ? 0 : 1;
    for (; live >= evictFrom; --live) {
      Tracked* victim = Victim(nullptr);
      if (victim == nullptr) break;
      Drop(*victim);
    }
  }
}

void* SiteDaemon::Impl::OnRequestLine(void* cls, const char* uri,
                                      MHD_Connection* connection) noexcept {
  auto& self = *static_cast<Impl*>(cls);
  const std::lock_guard lock(self.connectionsMutex);
  const auto it = self.connections.find(connection);
  if (it != self.connections.end()) it->second.targetLength = std::strlen(uri);
  return nullptr;  // the first call of Answer still comes with no state of its own
}

// RFC 9112: a length that two fields give differently, or given with a transfer coding, leaves
// the request's end in doubt (sections 6.1 and 6.3); a NUL in the request line is not one of
// its characters. The library cuts the line's words at a NUL without a word (it parses in place
// and hands on C strings), so the NUL shows in where the words lie in its buffer: the method
// ends at the space before the target, the target at the space before the version. The target's
// length is taken before the library cuts off its query.
bool SiteDaemon::Impl::FramingHolds(MHD_Connection* connection, const char* method, const char* url,
                                    const char* version) {
  const FieldValues lengths = Field(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  const FieldValues codings = Field(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING);
  if (lengths.count > 0 && codings.count > 0) return false;
  if (codings.count > std::size(codings.values) ||
      !TransferCodingsFrame({codings.values, codings.values + codings.count})) {
    return false;
  }
  bool namesHold = true;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char*) -> MHD_Result {
        *static_cast<bool*>(cls) &= IsFieldName(key);
        return MHD_YES;
      },
      &namesHold);
  if (!namesHold) return false;
  if (lengths.count > std::size(lengths.values)) return false;
  for (std::size_t i = 1; i < lengths.count; ++i) {
    if (std::strcmp(lengths.values[i], lengths.values[0]) != 0) return false;
  }
  std::size_t targetLength = 0;
  {
    const std::lock_guard lock(connectionsMutex);
    const auto it = connections.find(connection);
    if (it == connections.end()) return true;  // not watched: the words cannot be checked
    targetLength = it->second.targetLength;
  }
  const auto at = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
  for (const char* p = method + std::strlen(method) + 1; at(p) < at(url); ++p) {
    if (*p != ' ') return false;
  }
  return at(url) + targetLength + 1 == at(version);
}

MHD_Result SiteDaemon::Impl::Answer(void* cls, MHD_Connection* connection, const char* url,
                                    const char* method, const char* version, const char*,
                                    std::size_t* uploadSize, void** requestState) noexcept {
  auto& self = *static_cast<Impl*>(cls);
  // The first call comes with the head alone. A reply queued then makes the library close the
  // connection after it (it cannot know where the next request starts), so the reply waits for
  // the call that says the request is complete; a body, which no answer here uses, is dropped.
  // Until that call the connection stays under the request's deadline, its body included.
  static char headSeen;
  try {
    if (*requestState == nullptr) {
      *requestState = &headSeen;
      self.Enter(connection, Phase::kRequest);
      // A request whose framing is ambiguous is refused at once: a reply queued with the head
      // closes the connection after it, so whatever body it carries is never read as a request.
      if (!self.FramingHolds(connection, method, url, version)) {
        self.Enter(connection, Phase::kReplying);
        return self.Reply(connection, method, url, MHD_HTTP_BAD_REQUEST, self.badRequest.get());
      }
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      *uploadSize = 0;
      return MHD_YES;
    }
    self.Enter(connection, Phase::kReplying);
    return self.Respond(connection, method, url, version);
  } catch (const std::exception& e) {
    // The library closes the connection without a reply; the reason goes to the log.
    std::fprintf(stderr, "toolcatalog-site: cannot answer a request: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "toolcatalog-site: cannot answer a request\n");
  }
  return MHD_NO;
}

MHD_Result SiteDaemon::Impl::Respond(MHD_Connection* connection, std::string_view verb,
                                     std::string_view url, std::string_view version) const {
  // RFC 9112, section 3.2: a request with two Host fields, or an HTTP/1.1 request with none,
  // is a bad one.
  const std::size_t hosts = Field(connection, MHD_HTTP_HEADER_HOST).count;
  if (hosts > 1 || (hosts == 0 && version == MHD_HTTP_VERSION_1_1)) {
    return Reply(connection, verb, url, MHD_HTTP_BAD_REQUEST, badRequest.get());
  }
  const bool head = verb == MHD_HTTP_METHOD_HEAD;
  if (!head && verb != MHD_HTTP_METHOD_GET) {
    return Reply(connection, verb, url, MHD_HTTP_METHOD_NOT_ALLOWED, notAllowed.get());
  }
  const std::optional<std::string_view> path = PathOfTarget(url, port);
  if (!path) return Reply(connection, verb, url, MHD_HTTP_BAD_REQUEST, badRequest.get());
  const TargetPath target = DecodeTargetPath(*path);
  if (target.verdict == TargetPath::Verdict::kMalformed) {
    return Reply(connection, verb, url, MHD_HTTP_BAD_REQUEST, badRequest.get());
  }
  if (target.verdict == TargetPath::Verdict::kForbidden) {
    return Reply(connection, verb, url, MHD_HTTP_FORBIDDEN, forbidden.get());
  }
  const auto it = entries.find(target.path);
  if (it == entries.end()) {
    return Reply(connection, verb, url, MHD_HTTP_NOT_FOUND, notFound.get());
  }
  const SiteFile& file = *it->second.file;
  if (NotModified(file, SingleField(connection, MHD_HTTP_HEADER_IF_NONE_MATCH),
                  SingleField(connection, MHD_HTTP_HEADER_IF_MODIFIED_SINCE))) {
    return Reply(connection, verb, url, MHD_HTTP_NOT_MODIFIED, it->second.notModified.get());
  }

  // Ranges are defined for GET only; with If-Range, only while the client's copy is still ours.
  std::optional<std::string> range;
  const auto ifRange = SingleField(connection, MHD_HTTP_HEADER_IF_RANGE);
  if (!head && (!ifRange || IfRangeHolds(file, *ifRange))) {
    const FieldValues fields = Field(connection, MHD_HTTP_HEADER_RANGE);
    if (fields.count > std::size(fields.values)) {
      range = "bytes=0-0,0-0";  // that many fields are that many ranges: sent whole
    } else if (fields.count > 0) {
      range.emplace(fields.values[0]);
      for (std::size_t i = 1; i < fields.count; ++i) *range += std::string(",") + fields.values[i];
    }
  }
  const RangeChoice choice = ChooseRange(range, file.content.size());
  switch (choice.kind) {
    case RangeChoice::Kind::kWhole:
      return Reply(connection, verb, url, MHD_HTTP_OK, it->second.whole.get());
    case RangeChoice::Kind::kPartial: {
      const std::size_t count = choice.last - choice.first + 1;
      const ResponsePtr part =
          MakeResponse(file.content.data() + choice.first, count, file.contentType);
      AddHeader(part.get(), MHD_HTTP_HEADER_CONTENT_RANGE,
                "bytes " + std::to_string(choice.first) + "-" + std::to_string(choice.last) + "/" +
                    std::to_string(file.content.size()));
      AddHeader(part.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
      AddValidators(part.get(), file);
      return Reply(connection, verb, url, MHD_HTTP_PARTIAL_CONTENT, part.get());
    }
    case RangeChoice::Kind::kUnsatisfiable: {
      static constexpr std::string_view kText = "range not satisfiable\n";
      const ResponsePtr refusal = MakeResponse(kText.data(), kText.size(), "text/plain");
      AddHeader(refusal.get(), MHD_HTTP_HEADER_CONTENT_RANGE,
                "bytes */" + std::to_string(file.content.size()));
      return Reply(connection, verb, url, MHD_HTTP_RANGE_NOT_SATISFIABLE, refusal.get());
    }
  }
  return MHD_NO;
}

SiteDaemon::SiteDaemon(const std::map<std::string, SiteFile, std::less<>>& files, Listener listener,
                       Options options)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  if (options.requestDeadline <= std::chrono::milliseconds::zero()) {
    throw std::invalid_argument("the request deadline must be more than zero");
  }
  impl.logRequests = options.logRequests;
  impl.log = options.log ? std::move(options.log)
                         : std::make_shared<BoundedLog>(STDERR_FILENO, BoundedLog::Limits{});
  impl.libraryLog.log = impl.log.get();
  impl.stopGrace = options.stopGrace;
  impl.port = listener.port;
  // Whole-file replies are made once and shared by every request for that file.
  for (const auto& [path, file] : files) {
    ResponsePtr whole = MakeResponse(file.content.data(), file.content.size(), file.contentType);
    AddHeader(whole.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    AddValidators(whole.get(), file);
    ResponsePtr notModified(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
    if (!notModified) throw std::runtime_error("cannot make a reply: out of memory");
    // RFC 9110 (section 8.6) wants no Content-Length on a 304 unless it is the 200's. Not sent
    // here: libmicrohttpd 0.9.75 adds "Content-Length: 0" to every reply without a body and has
    // no way to leave it out (told to take ours, it sends both, so the 200's length cannot be
    // given either). Caches do not take a length from a 304 (RFC 9111, section 3.2).
    AddHeader(notModified.get(), MHD_HTTP_HEADER_SERVER, ServerSoftware());
    AddValidators(notModified.get(), file);
    impl.entries.emplace(path, Impl::Entry{&file, std::move(whole), std::move(notModified)});
  }
  const auto text = [](std::string_view body) {
    return MakeResponse(body.data(), body.size(), "text/plain");
  };
  impl.badRequest = text("bad request\n");
  impl.forbidden = text("forbidden\n");
  impl.notFound = text("not found\n");
  impl.notAllowed = text("only GET and HEAD\n");
  AddHeader(impl.notAllowed.get(), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");

  const unsigned limit =
      options.maxConnections ? options.maxConnections : ConnectionLimitForMachine(options.threads);
  impl.evictFrom = std::max<std::size_t>(1, limit - limit / 8);
  impl.requestDeadline = options.requestDeadline;
  impl.evictionAge = std::clamp<Clock::duration>(
      options.requestDeadline / 10, std::chrono::milliseconds(10), std::chrono::seconds(1));
  // Each connection gets a memory pool for its request head and reply head. At the library's
  // default of 32 KiB, making and zeroing a fresh pool took a fifth of the server's time under
  // many short connections (page faults and TLB shootdowns, by perf); 16 KiB does not, and still
  // holds request heads far larger than the catalogue's clients send.
  constexpr std::size_t kConnectionMemory = 16 * 1024;
  impl.limit = limit;
  impl.listenSocket = std::move(listener.socket);
  impl.stopEvent = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (impl.stopEvent.Get() < 0) Fail("cannot start the HTTP daemon", errno);
  impl.workers.resize(std::max(1u, options.threads));
  for (Impl::Worker& worker : impl.workers) {
    worker.daemon.reset(
        MHD_start_daemon(MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG, 0, nullptr,
                         nullptr, &Impl::Answer, &impl,                                     //
                         MHD_OPTION_EXTERNAL_LOGGER, &LogLibraryMessage, &impl.libraryLog,  //
                         MHD_OPTION_CONNECTION_LIMIT, limit,                                //
                         MHD_OPTION_CONNECTION_TIMEOUT, 30u,  // a reply the client stops reading
                         MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,     //
                         MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,       //
                         MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, &impl,  //
                         MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, &impl,    //
                         MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine, &impl,  //
                         MHD_OPTION_END));
    if (!worker.daemon) {
      const std::lock_guard lock(impl.libraryLog.mutex);
      throw std::runtime_error("cannot start the HTTP daemon on port " +
                               std::to_string(listener.port) +
                               (impl.libraryLog.last.empty() ? "" : ": " + impl.libraryLog.last));
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(worker.daemon.get(), MHD_DAEMON_INFO_EPOLL_FD);
    worker.events = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
    if (info == nullptr || worker.events.Get() < 0) {
      Fail("cannot start the HTTP daemon", info == nullptr ? ENOSYS : errno);
    }
    for (const int fd : {info->epoll_fd, impl.stopEvent.Get()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (epoll_ctl(worker.events.Get(), EPOLL_CTL_ADD, fd, &event) != 0) {
        Fail("cannot start the HTTP daemon", errno);
      }
    }
  }
  impl.watcher = std::thread(&Impl::Watch, &impl);
  for (Impl::Worker& worker : impl.workers) {
    worker.thread = std::thread(&Impl::Serve, &impl, std::ref(worker));
  }
}

SiteDaemon::~SiteDaemon() {
  Impl& impl = *impl_;
  {
    const std::lock_guard lock(impl.connectionsMutex);
    impl.stopping = true;
  }
  impl.changed.notify_all();
  impl.watcher.join();
  // No new connection: the threads stop accepting, and the listening socket shut down refuses new
  // clients rather than leaving them in the queue. It stays open until the threads are gone, so
  // that its number is not given to another descriptor while one may still look at it.
  impl.accepting = false;
  const std::uint64_t one = 1;
  if (write(impl.stopEvent.Get(), &one, sizeof one) != sizeof one) {
    // Then each thread sees the stop within its 50 ms look for room.
  }
  shutdown(impl.listenSocket.Get(), SHUT_RDWR);
  // The connections waiting for a request are closed; the replies under way go on until they
  // are sent or the grace time is over, then the library closes whatever is left.
  {
    std::unique_lock lock(impl.connectionsMutex);
    const Clock::time_point end = Clock::now() + impl.stopGrace;
    while (!impl.connections.empty() && Clock::now() < end) {
      impl.DropExpired(true);
      impl.changed.wait_until(lock, std::min(end, Clock::now() + std::chrono::milliseconds(50)));
    }
  }
  impl.finished = true;
  for (Impl::Worker& worker : impl.workers) worker.thread.join();
  impl.workers.clear();  // the daemons stop, closing what is left
}

}  // namespace toolcatalog
