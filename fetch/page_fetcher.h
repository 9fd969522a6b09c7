// Downloads pages of the catalogue site with the program's request headers, handing their text on
// while it arrives.
#pragma once

#include "fetch_types.h"

namespace toolcatalog {

class CPageFetcher {
 public:
  CPageFetcher();
  virtual ~CPageFetcher();
  CPageFetcher(const CPageFetcher&) = delete;
  CPageFetcher& operator=(const CPageFetcher&) = delete;

  // GETs the page and hands its text to `sink` while it arrives: each line preceded by CR LF,
  // carriage returns dropped, converted from UTF-8 to the locale's charset when asked. Returns
  // how the page read as UTF-8, for a caller to say when it may be in another encoding. Failures
  // throw CInternetException; a fetch the observer cancels throws FetchCancelled.
  PageEncoding Fetch(const FetchRequest& request, IPageSink& sink,
                     IFetchObserver* observer = nullptr) const;

  FetchLimits limits;
};

// The program's one fetcher.
extern CPageFetcher g_pageFetcher;

}  // namespace toolcatalog
