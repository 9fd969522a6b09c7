#include "fetch/page_fetcher.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fetch/fetch_loop.h"

namespace toolcatalog {

CPageFetcher g_pageFetcher;

namespace {

using Clock = std::chrono::steady_clock;

// Waits on the network no longer than this between two looks at the loads' progress.
constexpr std::chrono::milliseconds kSlice = kProgressEvery;

// The load of a caller that waits: the page and the progress go on to the caller's sink and
// observer, the end wakes the caller.
class WaitedLoad : public IPageLoad {
 public:
  WaitedLoad(IPageSink& sink, IFetchObserver* observer) : sink_(sink), observer_(observer) {}

  void Begin(const ResponseHead& head) override { sink_.Begin(head); }
  void Append(std::string_view text) override { sink_.Append(text); }
  void End() override { sink_.End(); }
  void Progress(const FetchProgress& progress) override {
    if (observer_ != nullptr && !observer_->KeepGoing(progress)) throw FetchCancelled();
  }
  void Ended(std::exception_ptr error, const PageEncoding& encoding) override {
    const std::lock_guard lock(mutex_);
    error_ = std::move(error);
    encoding_ = encoding;
    ended_ = true;
    endedSignal_.notify_all();
  }

  PageEncoding Wait() {
    std::unique_lock lock(mutex_);
    endedSignal_.wait(lock, [this] { return ended_; });
    if (error_) std::rethrow_exception(error_);
    return encoding_;
  }

 private:
  IPageSink& sink_;
  IFetchObserver* observer_;
  std::mutex mutex_;
  std::condition_variable endedSignal_;
  bool ended_ = false;
  std::exception_ptr error_;
  PageEncoding encoding_;
};

}  // namespace

PageEncoding FetchAndWait(IPageFetcher& fetcher, const FetchRequest& request, IPageSink& sink,
                          IFetchObserver* observer) {
  const auto load = std::make_shared<WaitedLoad>(sink, observer);
  fetcher.Start(request, load);
  return load->Wait();
}

// The worker thread and what it is asked. Loads are started, cancelled and told only there; the
// other threads only queue commands and wake it.
struct CPageFetcher::Worker {
  struct Command {
    enum class What { kStart, kCancel } what;
    LoadId id;
    FetchRequest request;
    FetchLimits limits;
    std::shared_ptr<IPageLoad> load;
  };
  struct Running {
    LoadId id;
    int transfer;
    std::shared_ptr<IPageLoad> load;
    Clock::time_point lastProgress;
  };

  Worker() : thread([this] { Run(); }) {}
  ~Worker() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    Wake();
    thread.join();
  }

  void Queue(Command command) {
    {
      const std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    Wake();
  }
  // Whichever wait the worker is in, or goes into next: for commands, or for the network.
  void Wake() {
    commandSignal.notify_one();
    loop.Wakeup();
  }

  void Run() {
    std::vector<Running> running;
    for (;;) {
      std::deque<Command> todo;
      bool stop = false;
      {
        std::unique_lock lock(mutex);
        // With nothing to fetch the worker sleeps until it is asked something.
        if (running.empty()) {
          commandSignal.wait(lock, [this] { return !commands.empty() || stopping; });
        }
        todo.swap(commands);
        stop = stopping;
      }
      for (Command& command : todo) {
        if (command.what == Command::What::kStart) {
          const int transfer = loop.Start(command.request, *command.load, command.limits);
          running.push_back({command.id, transfer, std::move(command.load), Clock::now()});
        } else {
          for (const Running& r : running) {
            if (r.id == command.id) loop.Cancel(r.transfer);
          }
        }
      }
      if (stop) {
        for (const Running& r : running) loop.Cancel(r.transfer);
      }
      loop.Run(kSlice);
      const auto now = Clock::now();
      for (std::size_t i = 0; i < running.size();) {
        Running& r = running[i];
        if (loop.Running(r.transfer) && now - r.lastProgress >= kProgressEvery) {
          r.lastProgress = now;
          try {
            r.load->Progress(loop.Progress(r.transfer));
          } catch (...) {
            loop.End(r.transfer, std::current_exception());
          }
        }
        if (loop.Running(r.transfer)) {
          ++i;
          continue;
        }
        const std::exception_ptr error = loop.Error(r.transfer);
        const PageEncoding encoding = loop.Encoding(r.transfer);
        loop.Forget(r.transfer);
        const std::shared_ptr<IPageLoad> load = std::move(r.load);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        // Told with nothing held: a load may start or cancel others from here.
        try {
          load->Ended(error, encoding);
        } catch (...) {
          // The end has nobody else to go to; a load that cannot take it has only itself to lose.
        }
      }
      if (stop && running.empty()) return;
    }
  }

  std::mutex mutex;
  std::condition_variable commandSignal;
  std::deque<Command> commands;
  bool stopping = false;
  FetchLoop loop;  // made, with its libcurl session, before the thread starts
  std::thread thread;
};

CPageFetcher::CPageFetcher() = default;

CPageFetcher::~CPageFetcher() {
  Stop();
}

LoadId CPageFetcher::Start(const FetchRequest& request, std::shared_ptr<IPageLoad> load) {
  const std::lock_guard lock(mutex_);
  if (!worker_) worker_ = std::make_unique<Worker>();
  const LoadId id = nextId_++;
  worker_->Queue({Worker::Command::What::kStart, id, request, limits, std::move(load)});
  return id;
}

void CPageFetcher::Cancel(LoadId id) {
  const std::lock_guard lock(mutex_);
  if (worker_) worker_->Queue({Worker::Command::What::kCancel, id, {}, {}, nullptr});
}

void CPageFetcher::Stop() {
  std::unique_ptr<Worker> worker;
  {
    const std::lock_guard lock(mutex_);
    worker = std::move(worker_);
  }
  worker.reset();  // cancels what runs, tells each load its end, and joins the thread
}

CurlProcess::CurlProcess() {
  if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    throw std::runtime_error(std::string("cannot start libcurl: ") + curl_easy_strerror(code));
  }
}

CurlProcess::~CurlProcess() {
  g_pageFetcher.Stop();
  curl_global_cleanup();
}

}  // namespace toolcatalog
