#include "fetch/fetch_loop.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/numbers.h"
#include "base/outside_input.h"
#include "base/text_convert.h"
#include "fetch/body_pipeline.h"
#include "fetch/direct_route.h"
#include "fetch/reply_head.h"

namespace toolcatalog {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

FetchFailure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return FetchFailure::kAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
      return FetchFailure::kResolve;
    // libcurl's code for a proxy variable it cannot read as well as for one it cannot find.
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchFailure::kProxy;
    case CURLE_COULDNT_CONNECT:
      return FetchFailure::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchFailure::kTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return FetchFailure::kRedirects;
    case CURLE_FILESIZE_EXCEEDED:
      return FetchFailure::kTooLarge;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return FetchFailure::kCertificate;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return FetchFailure::kBrokenReply;
    default:
      return FetchFailure::kOther;
  }
}

std::string Seconds(long ms) {
  return FormatNumber(static_cast<double>(ms) / 1000);
}

// All the heads of one request (interim replies, the reply's own head, its trailers) together
// may hold this much: libcurl keeps every header line it is given, so a server that never ends
// its trailers would otherwise grow the program without bound.
constexpr std::size_t kMaxHeadBytes = std::size_t{256} << 10;

}  // namespace

struct FetchLoop::Transfer {
  // Where the response now arriving stands.
  enum class Phase { kHead, kBody, kRedirectBody };

  FetchLoop* loop = nullptr;
  int id = 0;
  FetchLimits limits;  // as they were when the fetch started
  IPageSink* sink = nullptr;
  std::string charset;  // empty: the text stays UTF-8
  std::string site;     // the site's root: redirects stay in its origin
  std::unique_ptr<CURL, EasyDeleter> easy;
  char errorText[CURL_ERROR_SIZE] = "";
  Clock::time_point started = Clock::now();

  std::string url;  // the address now fetched: the request's, or a redirect's
  std::string wireUrl;
  long redirects = 0;

  Phase phase = Phase::kHead;
  std::string statusLine;
  std::string location;         // of the head now arriving
  std::string contentEncoding;  // of the head now arriving
  std::string contentType;      // of the head now arriving
  std::optional<std::uint64_t> contentLength;
  std::size_t headBytes = 0;  // every head line of this request, trailers included
  std::int64_t announced = -1;
  std::uint64_t bodyBytes = 0;
  std::optional<BodyPipeline> body;
  PageEncoding encoding;  // once the page has come whole

  // The progress floor: bytes of this hop, sampled while it runs.
  bool connected = false;
  std::uint64_t bytes = 0;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples;

  bool running = true;
  std::exception_ptr error;
  std::exception_ptr callbackError;  // thrown inside a callback, kept until libcurl returns

  long Status() const {
    long status = 0;
    // 0, as before any reply, if libcurl cannot say.
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return status;
  }
  // A redirect with a Location to go to: its body is not the page.
  bool IsRedirect() const { return IsFollowedStatus(Status()) && !location.empty(); }
  void Sample(Clock::time_point now) {
    if (samples.empty() || now - samples.back().first >= std::chrono::milliseconds(100)) {
      samples.emplace_back(now, bytes);
    }
  }

  // One line of a head (a status line, a header, the blank line, or a trailer).
  void HeadLine(std::string_view line) {
    headBytes += line.size();
    if (headBytes > kMaxHeadBytes) {
      throw CInternetException(CURLE_WEIRD_SERVER_REPLY, FetchFailure::kBrokenReply, url,
                               "the server sent more than " + std::to_string(kMaxHeadBytes) +
                                   " bytes of header lines, interim replies and trailers");
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (phase != Phase::kHead) return;  // trailers only count
    if (line.starts_with("HTTP/")) {
      // A new head (after an interim reply, the final one) starts afresh.
      location.clear();
      contentEncoding.clear();
      contentType.clear();
      contentLength.reset();
      // "HTTP/1.1 404 Not Found" becomes "HTTP 404 Not Found".
      const std::size_t space = line.find(' ');
      statusLine = "HTTP " + Printable(space == line.npos ? "" : line.substr(space + 1), 300);
    } else if (const auto value = HeaderValue(line, "location")) {
      if (location.empty()) location = *value;
    } else if (const auto encoding = HeaderValue(line, "content-encoding")) {
      if (contentEncoding.empty()) contentEncoding = *encoding;
    } else if (const auto type = HeaderValue(line, "content-type")) {
      if (contentType.empty()) contentType = *type;
    } else if (const auto length = HeaderValue(line, "content-length")) {
      ContentLength(*length);
    }
  }
  // Two lengths that differ leave the body's end unknown (RFC 9112, 6.3): the reply is broken.
  void ContentLength(std::string_view values) {
    while (!values.empty()) {
      const std::size_t comma = values.find(',');
      std::string_view value = values.substr(0, comma);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      std::uint64_t number = 0;
      const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (failed == std::errc() && end == value.data() + value.size()) {
        if (contentLength && *contentLength != number) {
          throw CInternetException(CURLE_WEIRD_SERVER_REPLY, FetchFailure::kBrokenReply, url,
                                   "the reply gives two different lengths (" +
                                       std::to_string(*contentLength) + " and " +
                                       std::to_string(number) + " bytes)");
        }
        contentLength = number;
      }
      if (comma == std::string_view::npos) break;
      values.remove_prefix(comma + 1);
    }
  }

  // The final response's head: the sink hears of it before any of the body.
  void BeginBody() {
    curl_off_t length = -1;
    // Unknown (-1), as when the server names no length, if libcurl cannot say.
    if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
      length = -1;
    }
    announced = length;
    const std::size_t limit = limits.maxBodyBytes;
    if (length > 0 && static_cast<std::uint64_t>(length) > limit) {
      throw PageTooLarge(url, limit);
    }
    ResponseHead head;
    head.status = Status();
    head.statusLine = statusLine.empty() ? "HTTP " + std::to_string(head.status) : statusLine;
    head.url = url;
    head.announced = length;
    phase = Phase::kBody;
    // The sink may refuse the page by its status first: that is the better reason.
    sink->Begin(head);
    // Nothing asked for a compressed body; its bytes are not the page's text.
    if (!contentEncoding.empty() && AsciiLower(contentEncoding) != "identity") {
      throw CInternetException(CURLE_BAD_CONTENT_ENCODING, FetchFailure::kBrokenReply, url,
                               "the server sent the page compressed (Content-Encoding: " +
                                   Printable(contentEncoding, 40) +
                                   ") although the program does not ask for compression");
    }
    body.emplace(*sink, charset, limit, url, contentType);
  }
};

namespace {

using Transfer = FetchLoop::Transfer;

// Every line of every head counts as a sign of life, and against the bound of head lines.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.bytes += n;
  try {
    t.HeadLine(std::string_view(data, n));
  } catch (...) {
    t.callbackError = std::current_exception();
    return 0;  // makes libcurl abort the transfer
  }
  return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.bytes += n;
  try {
    if (t.phase == Transfer::Phase::kHead) {
      if (t.IsRedirect()) {
        t.phase = Transfer::Phase::kRedirectBody;
      } else {
        t.BeginBody();
      }
    }
    if (t.phase == Transfer::Phase::kBody) {
      t.bodyBytes += n;
      t.body->Feed({data, n});
    }
  } catch (...) {
    t.callbackError = std::current_exception();
    return 0;  // makes libcurl abort the transfer
  }
  return n;
}

// The connection is up (or reused) and the request about to go: the floor starts counting.
int OnConnected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    t.connected = true;
    t.samples.clear();
    t.samples.emplace_back(Clock::now(), t.bytes);
  } catch (...) {
    t.callbackError = std::current_exception();
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// The request headers as libcurl takes them; null when libcurl cannot make the list.
curl_slist* HeaderList() {
  curl_slist* list = nullptr;
  std::string_view rest = kRequestHeaders;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string line(rest.substr(0, end));
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return list;
}

CURLM* Multi(void* multi) {
  return static_cast<CURLM*>(multi);
}

// A libcurl failure outside any one transfer's reply (setting a handle up, the session itself).
CInternetException SessionError(const std::string& url, const std::string& what,
                                const char* libcurlText) {
  return CInternetException(CURLE_FAILED_INIT, FetchFailure::kOther, url,
                            what + ": " + (libcurlText != nullptr ? libcurlText : "unknown error"));
}

// Sets the options of a transfer's handle, stopping at the first libcurl refuses.
class HandleSetup {
 public:
  explicit HandleSetup(CURL* handle) : handle_(handle) {}
  template <typename Value>
  HandleSetup& Set(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(handle_, option, value);
    return *this;
  }
  CURLcode Result() const { return result_; }

 private:
  CURL* handle_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace

FetchLoop::FetchLoop() : multi_(curl_multi_init()), headers_(HeaderList()) {
  if (multi_ == nullptr || headers_ == nullptr) {
    static_cast<void>(curl_multi_cleanup(Multi(multi_)));  // failing to start: nothing to tell
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
    throw std::runtime_error("cannot start an HTTP session");
  }
}

FetchLoop::~FetchLoop() {
  for (const auto& t : transfers_) {
    if (!t) continue;
    // Removing fails only for a handle that is not one, or from inside a callback, which this
    // is not; the handle is cleaned up next either way.
    if (t->easy) static_cast<void>(curl_multi_remove_handle(Multi(multi_), t->easy.get()));
    t->easy.reset();
  }
  // Fails only for a handle that is not one, or from inside a callback; a destructor has no one
  // to tell.
  static_cast<void>(curl_multi_cleanup(Multi(multi_)));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

int FetchLoop::Start(const FetchRequest& request, IPageSink& sink, const FetchLimits& limits) {
  auto owned = std::make_unique<Transfer>();
  Transfer& t = *owned;
  t.loop = this;
  t.limits = limits;
  const FetchLimits& limits_ = t.limits;  // the set-up below reads the fetch's own copy
  t.id = static_cast<int>(transfers_.size());
  t.sink = &sink;
  t.url = request.url;
  transfers_.push_back(std::move(owned));

  const std::string charset = LocaleCharset();
  if (request.convertFromUtf8) t.charset = charset;
  t.wireUrl = WireAddress(request.url, charset);
  t.site = request.siteRoot.empty() ? t.wireUrl : WireAddress(request.siteRoot, charset);
  t.easy.reset(curl_easy_init());
  if (!t.easy) {
    Finish(t, std::make_exception_ptr(
                  SessionError(t.url, "cannot start an HTTP transfer", "curl_easy_init failed")));
    return t.id;
  }
  CURL* h = t.easy.get();
  const CURLcode setup =
      HandleSetup(h)
          .Set(CURLOPT_PRIVATE, &t)
          .Set(CURLOPT_URL, t.wireUrl.c_str())
          .Set(CURLOPT_HTTPGET, 1L)
          .Set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers_))
          .Set(CURLOPT_PROTOCOLS_STR, "http,https")
          .Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
          // Redirects are followed here, hop by hop, so each target is checked before it is asked.
          .Set(CURLOPT_FOLLOWLOCATION, 0L)
          .Set(CURLOPT_NOSIGNAL, 1L)
          // Loopback goes direct whatever the proxy variables say, as in a browser.
          .Set(CURLOPT_NOPROXY, GoesDirect(t.wireUrl.c_str()) ? "*" : nullptr)
          // The bundled catalogue over the channel only its user can reach; redirects stay in
          // the root's origin, so every hop of it does too.
          .Set(CURLOPT_UNIX_SOCKET_PATH, !limits_.channelSocket.empty() &&
                                                 !limits_.channelRoot.empty() &&
                                                 t.wireUrl.starts_with(limits_.channelRoot)
                                             ? limits_.channelSocket.c_str()
                                             : nullptr)
          .Set(CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs)
          .Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxBodyBytes))
          .Set(CURLOPT_ERRORBUFFER, t.errorText)
          .Set(CURLOPT_HEADERFUNCTION, &OnHeader)
          .Set(CURLOPT_HEADERDATA, &t)
          .Set(CURLOPT_WRITEFUNCTION, &OnBody)
          .Set(CURLOPT_WRITEDATA, &t)
          .Set(CURLOPT_PREREQFUNCTION, &OnConnected)
          .Set(CURLOPT_PREREQDATA, &t)
          // Big pieces mean fewer reads and fewer calls into the join, the conversion and the
          // scan: on loopback a megabyte took a tenth less time than half of one, and more
          // gained nothing while it held more memory.
          .Set(CURLOPT_BUFFERSIZE, 1024L * 1024)
          .Result();
  if (setup != CURLE_OK) {
    Finish(t, std::make_exception_ptr(
                  SessionError(t.url, "cannot set up the transfer", curl_easy_strerror(setup))));
    return t.id;
  }
  if (!limits_.caFile.empty()) {
    // Read here, without blocking and up to a bound, and handed over as bytes: libcurl would open
    // a FIFO or a device and wait on it, and read a file of any size.
    std::string certificates;
    try {
      certificates = ReadBoundedFile(limits_.caFile, kMaxCaFileBytes, "the certificate file");
    } catch (const FileError& e) {
      Finish(t, std::make_exception_ptr(CInternetException(
                    CURLE_SSL_CACERT_BADFILE, FetchFailure::kCertificate, t.url, e.what())));
      return t.id;
    }
    curl_blob blob{certificates.data(), certificates.size(), CURL_BLOB_COPY};
    if (const CURLcode ca = curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob); ca != CURLE_OK) {
      Finish(t, std::make_exception_ptr(
                    SessionError(t.url, "cannot use the certificates of " + limits_.caFile,
                                 curl_easy_strerror(ca))));
      return t.id;
    }
  }
  if (const CURLMcode added = curl_multi_add_handle(Multi(multi_), h); added != CURLM_OK) {
    Finish(t, std::make_exception_ptr(
                  SessionError(t.url, "cannot start the transfer", curl_multi_strerror(added))));
  }
  return t.id;
}

void FetchLoop::Run(std::chrono::milliseconds slice) {
  if (!AnyRunning()) return;
  int ready = 0;
  CURLMcode result =
      curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(slice.count()), &ready);
  int active = 0;
  if (result == CURLM_OK) result = curl_multi_perform(Multi(multi_), &active);
  if (result != CURLM_OK) {
    // The session itself failed: no transfer of it can go on.
    for (const auto& t : transfers_) {
      if (t && t->running) {
        Finish(*t, std::make_exception_ptr(SessionError(t->url, "the HTTP session failed",
                                                        curl_multi_strerror(result))));
      }
    }
    return;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    // Reading back the pointer Start gave each handle fails only for a handle that is not one.
    if (curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t) != CURLE_OK) t = nullptr;
    const CURLcode code = message->data.result;
    if (t != nullptr && t->running) Completed(*t, code);
  }
  const auto now = Clock::now();
  for (const auto& t : transfers_) {
    if (t && t->running) CheckFloor(*t, now);
  }
}

void FetchLoop::Completed(Transfer& t, int result) {
  const FetchLimits& limits = t.limits;
  if (t.callbackError) {
    Finish(t, t.callbackError);
    return;
  }
  if (result != CURLE_OK) {
    const auto code = static_cast<CURLcode>(result);
    if (code == CURLE_FILESIZE_EXCEEDED) {
      Finish(t, std::make_exception_ptr(PageTooLarge(t.url, limits.maxBodyBytes)));
      return;
    }
    if (code == CURLE_OUT_OF_MEMORY && t.phase != Transfer::Phase::kBody) {
      // libcurl keeps a head line whole and refuses one past its own bound with this code.
      Finish(t, std::make_exception_ptr(
                    CInternetException(CURLE_WEIRD_SERVER_REPLY, FetchFailure::kBrokenReply, t.url,
                                       "a header line of the reply is too long")));
      return;
    }
    const std::string reason = *t.errorText ? t.errorText : curl_easy_strerror(code);
    Finish(t, std::make_exception_ptr(CInternetException(code, FailureOf(code), t.url, reason)));
    return;
  }
  try {
    if (t.phase == Transfer::Phase::kBody || !t.IsRedirect()) {
      if (t.phase == Transfer::Phase::kHead) t.BeginBody();  // a page with no body
      t.body->Finish();
      t.encoding = t.body->Encoding();
      Finish(t, nullptr);
      return;
    }
    if (++t.redirects > limits.maxRedirects) {
      throw CInternetException(CURLE_TOO_MANY_REDIRECTS, FetchFailure::kRedirects, t.url,
                               "more than " + std::to_string(limits.maxRedirects) + " redirects");
    }
    const std::string target = ResolveLocation(t.wireUrl, t.location, t.url);
    switch (JudgeRedirect(t.site, t.wireUrl, target)) {
      case RedirectVerdict::kFollow:
        break;
      // libcurl's own code for a redirect it would not follow.
      case RedirectVerdict::kDowngrade:
        throw CInternetException(
            CURLE_UNSUPPORTED_PROTOCOL, FetchFailure::kDowngrade, t.url,
            "refused a redirect from https down to unencrypted http: " + Printable(target, 300));
      case RedirectVerdict::kOffSite:
        throw CInternetException(CURLE_UNSUPPORTED_PROTOCOL, FetchFailure::kOffSite, t.url,
                                 "redirected off the catalogue site to " + Printable(target, 300));
    }
    // The next hop, on the same handle: libcurl keeps the connection when it can.
    CURL* h = t.easy.get();
    if (const CURLMcode removed = curl_multi_remove_handle(Multi(multi_), h); removed != CURLM_OK) {
      throw SessionError(t.url, "cannot follow the redirect", curl_multi_strerror(removed));
    }
    t.url = target;
    t.wireUrl = target;
    t.phase = Transfer::Phase::kHead;
    t.statusLine.clear();
    t.location.clear();
    t.contentEncoding.clear();
    t.contentType.clear();
    t.contentLength.reset();
    t.headBytes = 0;
    t.connected = false;
    t.samples.clear();
    *t.errorText = '\0';
    if (const CURLcode set = curl_easy_setopt(h, CURLOPT_URL, t.wireUrl.c_str()); set != CURLE_OK) {
      throw SessionError(t.url, "cannot set up the transfer", curl_easy_strerror(set));
    }
    if (const CURLMcode added = curl_multi_add_handle(Multi(multi_), h); added != CURLM_OK) {
      throw SessionError(t.url, "cannot start the transfer", curl_multi_strerror(added));
    }
  } catch (...) {
    Finish(t, std::current_exception());
  }
}

void FetchLoop::CheckFloor(Transfer& t, Clock::time_point now) {
  const FetchLimits& limits = t.limits;
  if (!t.connected) return;  // connecting has its own limit
  t.Sample(now);
  const auto window = std::chrono::milliseconds(limits.floorWindowMs);
  // The oldest sample kept is the last one at least a window old: what came since is at least
  // what came in the last window.
  while (t.samples.size() >= 2 && t.samples[1].first <= now - window) t.samples.pop_front();
  const auto& [since, bytesThen] = t.samples.front();
  if (since > now - window || t.bytes - bytesThen >= limits.floorBytes) return;
  Finish(t, std::make_exception_ptr(CInternetException(
                CURLE_OPERATION_TIMEDOUT, FetchFailure::kTimeout, t.url,
                "the server sent less than " + std::to_string(limits.floorBytes) + " bytes in " +
                    Seconds(limits.floorWindowMs) + " s")));
}

void FetchLoop::Finish(Transfer& t, std::exception_ptr error) {
  t.running = false;
  t.error = std::move(error);
  // As in the destructor: nothing to do if removing fails, and the handle is cleaned up next.
  if (t.easy) static_cast<void>(curl_multi_remove_handle(Multi(multi_), t.easy.get()));
  t.easy.reset();
  t.body.reset();
  t.samples.clear();
}

void FetchLoop::Cancel(int id) {
  End(id, std::make_exception_ptr(FetchCancelled()));
}

void FetchLoop::End(int id, std::exception_ptr error) {
  Transfer& t = *transfers_.at(static_cast<std::size_t>(id));
  if (t.running) Finish(t, std::move(error));
}

void FetchLoop::Forget(int id) {
  auto& t = transfers_.at(static_cast<std::size_t>(id));
  if (t && t->running) Finish(*t, std::make_exception_ptr(FetchCancelled()));
  t.reset();
  // Slots of fetches forgotten at the end are given back, so a long run does not grow.
  while (!transfers_.empty() && !transfers_.back()) transfers_.pop_back();
}

void FetchLoop::Wakeup() {
  // If the wakeup cannot be sent, the loop still sees what it was woken for when its slice of
  // waiting ends: later, not lost.
  static_cast<void>(curl_multi_wakeup(Multi(multi_)));
}

bool FetchLoop::Running(int id) const {
  return transfers_.at(static_cast<std::size_t>(id))->running;
}

bool FetchLoop::AnyRunning() const {
  return std::any_of(transfers_.begin(), transfers_.end(),
                     [](const auto& t) { return t && t->running; });
}

std::exception_ptr FetchLoop::Error(int id) const {
  return transfers_.at(static_cast<std::size_t>(id))->error;
}

PageEncoding FetchLoop::Encoding(int id) const {
  return transfers_.at(static_cast<std::size_t>(id))->encoding;
}

FetchProgress FetchLoop::Progress(int id) const {
  const Transfer& t = *transfers_.at(static_cast<std::size_t>(id));
  FetchProgress progress;
  progress.url = t.url;
  progress.received = t.bodyBytes;
  progress.announced = t.announced;
  progress.elapsed = Clock::now() - t.started;
  return progress;
}

}  // namespace toolcatalog
