// Downloads pages of the catalogue site with the program's request headers, handing their text on
// while it arrives: one engine, on a thread of its own, for the window, the command line and the
// search of every kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "fetch/fetch_types.h"

namespace toolcatalog {

// How often a running load hears of its progress, whether or not bytes came.
inline constexpr std::chrono::milliseconds kProgressEvery{100};

// A load as the fetcher tells it, on the fetcher's own thread: the page as it arrives (the
// IPageSink calls), its progress, and its end.
class IPageLoad : public IPageSink {
 public:
  // About every kProgressEvery while the load runs. May throw to end the load with that error.
  virtual void Progress(const FetchProgress& progress) { (void)progress; }
  // Told once, and last. `error` is null when the page came whole (`encoding` says how it read),
  // FetchCancelled when the load was cancelled, else CInternetException (or whatever one of the
  // calls above threw).
  virtual void Ended(std::exception_ptr error, const PageEncoding& encoding) = 0;
};

// A load's number, unique in its fetcher's life; 0 is none.
using LoadId = std::uint64_t;

// The one seam between the browsing commands and the network.
class IPageFetcher {
 public:
  virtual ~IPageFetcher() = default;
  // Starts GETting the page: its text goes to `load` while it arrives, each line preceded by CR
  // LF, carriage returns dropped, converted from UTF-8 to the locale's charset when asked. The
  // load is told on the fetcher's thread (a fake fetcher may tell it before Start returns).
  virtual LoadId Start(const FetchRequest& request, std::shared_ptr<IPageLoad> load) = 0;
  // A load not yet ended ends with FetchCancelled, as soon as the fetcher's thread sees it: that
  // thread's wait for the network is woken for it. An unknown or ended load: nothing.
  virtual void Cancel(LoadId id) = 0;
};

// Runs one load and waits for its end: `sink` and `observer` are told on the fetcher's thread
// while the caller waits. Returns how the page read as UTF-8, for a caller to say when it may be
// in another encoding. Failures throw CInternetException; a load the observer cancels throws
// FetchCancelled.
PageEncoding FetchAndWait(IPageFetcher& fetcher, const FetchRequest& request, IPageSink& sink,
                          IFetchObserver* observer = nullptr);

// The engine: libcurl's multi interface on a worker thread, started with the first load. A new
// load or a cancel wakes the worker's wait for the network at once (curl_multi_wakeup).
class CPageFetcher : public IPageFetcher {
 public:
  CPageFetcher();
  // Stop().
  ~CPageFetcher() override;
  CPageFetcher(const CPageFetcher&) = delete;
  CPageFetcher& operator=(const CPageFetcher&) = delete;

  LoadId Start(const FetchRequest& request, std::shared_ptr<IPageLoad> load) override;
  void Cancel(LoadId id) override;
  // Cancels every load (each is told its end) and ends the worker; a later Start makes another.
  // Not from a load's own calls.
  void Stop();

  // FetchAndWait on this fetcher.
  PageEncoding Fetch(const FetchRequest& request, IPageSink& sink,
                     IFetchObserver* observer = nullptr) {
    return FetchAndWait(*this, request, sink, observer);
  }

  // Read by each Start, on the thread that starts loads.
  FetchLimits limits;

 private:
  struct Worker;
  std::mutex mutex_;  // guards worker_'s making and ending, and nextId_
  std::unique_ptr<Worker> worker_;
  LoadId nextId_ = 1;
};

// The program's one fetcher.
extern CPageFetcher g_pageFetcher;

// libcurl's process-wide set-up, made first thing in a program's main (and a test program's):
// throws std::runtime_error when libcurl cannot start. When it goes, the program's fetcher is
// stopped before libcurl is cleaned up.
class CurlProcess {
 public:
  CurlProcess();
  ~CurlProcess();
  CurlProcess(const CurlProcess&) = delete;
  CurlProcess& operator=(const CurlProcess&) = delete;
};

}  // namespace toolcatalog
