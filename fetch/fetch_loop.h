// Several page fetches at once on one thread, moved on in short slices.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fetch_types.h"

namespace toolcatalog {

enum class RedirectVerdict { kFollow, kOffSite, kDowngrade };

// Whether a redirect from the address `from` to `to` is followed on the site at `siteRoot` (all
// three absolute, as sent): only within the root's origin (scheme, host and port, a missing port
// being the scheme's own), or from http on port 80 up to https on port 443 of the root's host;
// never from https down to http, which is a downgrade rather than merely off the site.
RedirectVerdict JudgeRedirect(const std::string& siteRoot, const std::string& from,
                              const std::string& to);

// Drives fetches with libcurl's multi interface. Nothing blocks for longer than the slice the
// caller gives, so a window can draw between slices and a front end can bound a whole command.
// Redirects are followed here, one hop at a time, and only on the site's own host.
class FetchLoop {
 public:
  explicit FetchLoop(const FetchLimits& limits);
  ~FetchLoop();
  FetchLoop(const FetchLoop&) = delete;
  FetchLoop& operator=(const FetchLoop&) = delete;

  // Starts fetching `request` into `sink` (which must outlive the fetch); returns its number.
  int Start(const FetchRequest& request, IPageSink& sink);
  // Waits at most `slice` for the network (or input on one of `wake`), then moves every running
  // fetch on.
  void Run(std::chrono::milliseconds slice, const std::vector<int>& wake = {});
  // Ends a running fetch with FetchCancelled.
  void Cancel(int id);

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

  FetchLimits limits_;
  void* multi_ = nullptr;    // CURLM
  void* headers_ = nullptr;  // curl_slist of the request headers
  std::vector<std::unique_ptr<Transfer>> transfers_;
};

}  // namespace toolcatalog
