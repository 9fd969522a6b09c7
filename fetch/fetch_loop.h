// Several page fetches at once on one thread: the engine's own (CPageFetcher's worker).
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fetch/fetch_types.h"
#include "fetch/reply_head.h"

namespace toolcatalog {

// Drives fetches with libcurl's multi interface, on the one thread that owns it: nothing blocks
// for longer than the slice the caller gives, and Wakeup (from any thread) ends a wait at once.
// Redirects are followed here, one hop at a time, and only on the site's own host.
class FetchLoop {
 public:
  FetchLoop();
  ~FetchLoop();
  FetchLoop(const FetchLoop&) = delete;
  FetchLoop& operator=(const FetchLoop&) = delete;

  // Starts fetching `request` into `sink` (which must outlive the fetch) within `limits`;
  // returns its number.
  int Start(const FetchRequest& request, IPageSink& sink, const FetchLimits& limits);
  // Waits at most `slice` for the network (or a Wakeup), then moves every running fetch on.
  void Run(std::chrono::milliseconds slice);
  // Ends a running fetch with FetchCancelled; with `error`.
  void Cancel(int id);
  void End(int id, std::exception_ptr error);
  // Lets go of an ended fetch's record; its number is not asked about again.
  void Forget(int id);
  // Ends the wait of a Run now under way, or the next one's; the only call safe from another
  // thread.
  void Wakeup();

  bool Running(int id) const;
  bool AnyRunning() const;
  // After a fetch has ended: null when it succeeded, else its error.
  std::exception_ptr Error(int id) const;
  // After a fetch has succeeded: how its page read as UTF-8 (no doubt for one that failed).
  PageEncoding Encoding(int id) const;
  FetchProgress Progress(int id) const;

  struct Transfer;

 private:
  void Finish(Transfer& transfer, std::exception_ptr error);
  void Completed(Transfer& transfer, int result);
  void CheckFloor(Transfer& transfer, std::chrono::steady_clock::time_point now);

  void* multi_ = nullptr;    // CURLM
  void* headers_ = nullptr;  // curl_slist of the request headers
  std::vector<std::unique_ptr<Transfer>> transfers_;
};

}  // namespace toolcatalog
