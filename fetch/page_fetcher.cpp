#include "page_fetcher.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "text_convert.h"

namespace toolcatalog {

CPageFetcher g_pageFetcher;

namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the write callback needs while a body arrives.
struct Transfer {
  using Clock = std::chrono::steady_clock;
  Transfer(CURL* handle, const FetchLimits& limits)
      : curl(handle), maxBodyBytes(limits.maxBodyBytes), stallLimit(limits.stallTimeoutS) {}
  CURL* curl;
  std::size_t maxBodyBytes;
  std::chrono::seconds stallLimit;
  std::size_t received = 0;
  bool reserved = false;
  bool tooLarge = false;
  bool stalled = false;
  bool connected = false;
  Clock::time_point lastActivity;
  LineJoiner joiner;
  std::unique_ptr<Utf8Converter> converter;  // null when the page is kept as UTF-8
  std::string joined;                        // one piece's lines, before conversion
  std::string text;                          // the page, built while it arrives
};

// Any byte of the reply (head or body) counts as a sign of life.
std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->lastActivity = Transfer::Clock::now();
  return size * count;
}

// Called at least once a second: fails a transfer that has received nothing for the stall limit
// since it connected. Connecting has its own time-out.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = Transfer::Clock::now();
  if (!transfer.connected) {
    curl_off_t connectTime = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (connectTime == 0) return 0;
    transfer.connected = true;
    transfer.lastActivity = now;
  }
  if (now - transfer.lastActivity < transfer.stallLimit) return 0;
  transfer.stalled = true;
  return 1;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!transfer.reserved) {
    // Sizing the text once from the announced length saves the copies of growing it.
    transfer.reserved = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::size_t>(announced) <= transfer.maxBodyBytes) {
      // Lines add one byte each at most where they end in a bare LF; a sixteenth covers lines
      // longer than 16 bytes, so the text need not move while it grows.
      const auto body = static_cast<std::size_t>(announced);
      ReserveText(transfer.text, body + body / 16 + 64);
    }
  }
  transfer.lastActivity = Transfer::Clock::now();
  transfer.received += bytes;
  if (transfer.received > transfer.maxBodyBytes) {
    transfer.tooLarge = true;
    return 0;  // makes libcurl abort the transfer
  }
  // Joining and converting as the body arrives overlap the work with the transfer, and build
  // the page in one buffer.
  if (transfer.converter) {
    transfer.joined.clear();
    transfer.joiner.Feed({data, bytes}, transfer.joined);
    ReserveText(transfer.text, transfer.text.size() + 3 * transfer.joined.size() + 16);
    transfer.converter->Convert(transfer.joined, transfer.text);
  } else {
    ReserveText(transfer.text, transfer.text.size() + 2 * bytes + 2);
    transfer.joiner.Feed({data, bytes}, transfer.text);
  }
  return bytes;
}

curl_slist* HeaderList() {
  curl_slist* list = nullptr;
  std::string_view rest = kRequestHeaders;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string line(rest.substr(0, end));
    list = curl_slist_append(list, line.c_str());
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return list;
}

}  // namespace

CPageFetcher::CPageFetcher() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CPageFetcher::~CPageFetcher() {
  curl_global_cleanup();
}

void CPageFetcher::FetchPage(const std::string& url, bool convertFromUtf8,
                             std::string& text) const {
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) throw CInternetException(CURLE_FAILED_INIT, url + ": cannot start an HTTP session");
  const std::unique_ptr<curl_slist, SlistDeleter> headers(HeaderList());
  const std::string target = EncodeRequestTarget(url);
  char errorText[CURL_ERROR_SIZE] = "";
  Transfer transfer(curl.get(), limits);
  if (convertFromUtf8) transfer.converter = std::make_unique<Utf8Converter>(LocaleCharset());

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // Big pieces mean fewer reads and fewer calls into the join and the conversion.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(h);
  if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    throw CInternetException(
        CURLE_FILESIZE_EXCEEDED,
        url + ": the page is larger than " + std::to_string(limits.maxBodyBytes) + " bytes");
  }
  if (transfer.stalled) {
    throw CInternetException(
        CURLE_OPERATION_TIMEDOUT,
        url + ": no data received for " + std::to_string(limits.stallTimeoutS) + " seconds");
  }
  if (rc != CURLE_OK) {
    const std::string reason = *errorText ? errorText : curl_easy_strerror(rc);
    throw CInternetException(rc, url + ": " + reason);
  }

  if (transfer.converter) transfer.converter->Finish(transfer.text);
  text = std::move(transfer.text);
}

void CPageFetcher::Utf8ToAnsi(std::string_view in, std::string& out) const {
  out = ConvertUtf8(in, LocaleCharset());
}

}  // namespace toolcatalog
