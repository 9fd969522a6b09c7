#include "page_fetcher.h"

#include <curl/curl.h>

#include "fetch_loop.h"

namespace toolcatalog {

CPageFetcher g_pageFetcher;

CPageFetcher::CPageFetcher() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CPageFetcher::~CPageFetcher() {
  curl_global_cleanup();
}

PageEncoding CPageFetcher::Fetch(const FetchRequest& request, IPageSink& sink,
                                 IFetchObserver* observer) const {
  using std::chrono::milliseconds;
  FetchLoop loop(limits);
  const int id = loop.Start(request, sink);
  // Without an observer nobody waits for the slices: they only bound how late the progress
  // floor is checked.
  const milliseconds slice = observer != nullptr ? milliseconds(20) : milliseconds(200);
  while (loop.Running(id)) {
    loop.Run(slice, observer != nullptr ? observer->WakeDescriptors() : std::vector<int>{});
    if (observer != nullptr && loop.Running(id) && !observer->KeepGoing(loop.Progress(id))) {
      loop.Cancel(id);
    }
  }
  if (const std::exception_ptr error = loop.Error(id)) std::rethrow_exception(error);
  return loop.Encoding(id);
}

}  // namespace toolcatalog
