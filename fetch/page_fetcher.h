// Downloads one page of the catalogue site with the program's request headers.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace toolcatalog {

// A failed fetch: the error code of the HTTP client and a description a person can read.
class CInternetException : public std::runtime_error {
 public:
  CInternetException(int errorCode, const std::string& description)
      : std::runtime_error(description), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// Sent with every request, exactly as it stands.
inline constexpr std::string_view kRequestHeaders =
    "Accept:*/*\r\n"
    "Accept-Language:zh-cn\r\n"
    "User-Agent:Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; .NET CLR "
    "2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0)\r\n";

// Transport limits; the defaults are those of the system HTTP service the program grew up on.
struct FetchLimits {
  long connectTimeoutMs = 60'000;
  long stallTimeoutS = 30;  // a transfer that receives nothing for this long fails
  std::size_t maxBodyBytes = std::size_t{256} << 20;
  long maxRedirects = 10;
};

class CPageFetcher {
 public:
  CPageFetcher();
  virtual ~CPageFetcher();
  CPageFetcher(const CPageFetcher&) = delete;
  CPageFetcher& operator=(const CPageFetcher&) = delete;

  // GETs `url` and stores its body in `text`: each line preceded by CR LF, carriage returns
  // dropped, converted from UTF-8 to the locale's charset when `convertFromUtf8` is set. The
  // status code is not looked at. On failure throws CInternetException and leaves `text` alone.
  void FetchPage(const std::string& url, bool convertFromUtf8, std::string& text) const;

  // `in` read as UTF-8, re-encoded in the locale's charset.
  void Utf8ToAnsi(std::string_view in, std::string& out) const;

  FetchLimits limits;
};

// The program's one fetcher.
extern CPageFetcher g_pageFetcher;

}  // namespace toolcatalog
