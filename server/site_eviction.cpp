// The daemon's watch over its connections: what each is doing and since when, the deadline of
// a request that is slow to come, and the eviction that makes room on a full server.
#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "server/site_daemon_impl.h"

namespace toolcatalog {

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

}  // namespace toolcatalog
