// What the two systems' halves of SiteDaemon share (site_daemon.cpp and site_daemon_posix.cpp
// or site_daemon_win.cpp): the library's handles, its log and the daemon's state.
#pragma once

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/site_daemon.h"

namespace toolcatalog {

[[noreturn]] void Fail(const std::string& what, int error);

struct ResponseDeleter {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using ResponsePtr = std::unique_ptr<MHD_Response, ResponseDeleter>;

struct DaemonDeleter {
  void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};

// The library's messages can quote what a client sent: escaped like the request lines. While the
// daemon starts, the last one is also kept, as the reason a start failed.
struct LibraryLog {
  BoundedLog* log = nullptr;
  std::mutex mutex;
  std::string last;
};

void LogLibraryMessage(void* cls, const char* format, va_list arguments);
// The raw path reaches the handler as the client sent it; DecodeTargetPath decodes it, so that an
// escaped "/" or NUL is seen for what it is instead of being decoded out of sight.
std::size_t KeepEscapes(void*, MHD_Connection*, char* text);

using Clock = std::chrono::steady_clock;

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
    NativeSocket fd = kNoSocket;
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
  // The threads that accept and serve the connections, each system's own (site_daemon_posix.cpp,
  // site_daemon_win.cpp).
  struct Workers;
  struct WorkersDeleter {
    void operator()(Workers* workers) const;
  };
  std::unique_ptr<Workers, WorkersDeleter> workers;
  UniqueSocket listenSocket;
  std::size_t limit = 0;
  std::atomic<std::size_t> openCount{0};  // connections.size(), read without the lock
  // The options every daemon is started with, whatever the system; the array's end included.
  std::vector<MHD_OptionItem> CommonOptions(std::size_t connectionMemory);
  // Starts the library's daemons on listenSocket. Throws std::runtime_error.
  void StartWorkers(unsigned threads, std::size_t connectionMemory);
  // New clients are refused from now on (the listening socket shut down).
  void StopAccepting();
  // The threads end, and the library's daemons with them, closing what is left.
  void StopWorkers();
  // Ends a connection's stream from outside the library's threads.
  static void ShutDown(NativeSocket fd);
  // Why the daemon of `port` could not start, with the library's last word.
  [[noreturn]] void CannotStart();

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
    ShutDown(t.fd);
    t.dropped = true;
  }
  // Closes the connections past their deadline (all that are not replying, when stopping).
  void DropExpired(bool all);
  Tracked* Victim(MHD_Connection* except);
  void Watch();
};

}  // namespace toolcatalog
