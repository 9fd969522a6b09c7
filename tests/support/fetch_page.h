// A whole page fetched into one text, for tests and benchmarks that look at what a fetch makes
// rather than at rows.
#pragma once

#include <string>

#include "fetch/page_fetcher.h"

namespace toolcatalog::testing {

// The whole page in `text`. The status code is not looked at. On failure throws
// CInternetException and leaves `text` alone.
void FetchPage(CPageFetcher& fetcher, const std::string& url, bool convertFromUtf8,
               std::string& text);

}  // namespace toolcatalog::testing
