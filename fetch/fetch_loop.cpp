#include "fetch_loop.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "ascii.h"
#include "body_pipeline.h"
#include "text_convert.h"

namespace toolcatalog {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Server-supplied text (a reason phrase, a redirect target) as it may appear in a message:
// printable ASCII, at most `limit` bytes.
std::string Printable(std::string_view text, std::size_t limit = 300) {
  std::string out;
  for (const char c : text.substr(0, limit)) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b >= 0x20 && b < 0x7F ? c : '?');
  }
  if (text.size() > limit) out += "...";
  return out;
}

// The scheme and the host of an address, in lower case; empty when it has none.
std::pair<std::string, std::string> SchemeAndHost(const std::string& url) {
  std::pair<std::string, std::string> result;
  CURLU* handle = curl_url();
  if (handle == nullptr) return result;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) result.first = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) result.second = part;
    curl_free(part);
  }
  curl_url_cleanup(handle);
  for (std::string* s : {&result.first, &result.second}) {
    *s = AsciiLower(*s);
  }
  return result;
}

FetchFailure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return FetchFailure::kAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchFailure::kResolve;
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
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000);
  return text;
}

}  // namespace

struct FetchLoop::Transfer {
  // Where the response now arriving stands.
  enum class Phase { kHead, kBody, kRedirectBody };

  FetchLoop* loop = nullptr;
  int id = 0;
  IPageSink* sink = nullptr;
  std::string charset;  // empty: the text stays UTF-8
  std::string siteHost;
  std::unique_ptr<CURL, EasyDeleter> easy;
  char errorText[CURL_ERROR_SIZE] = "";
  Clock::time_point started = Clock::now();

  std::string url;  // the address now fetched: the request's, or a redirect's
  std::string wireUrl;
  long redirects = 0;

  Phase phase = Phase::kHead;
  std::string statusLine;
  std::int64_t announced = -1;
  std::uint64_t bodyBytes = 0;
  std::optional<BodyPipeline> body;

  // The progress floor: bytes of this hop, sampled while it runs.
  bool connected = false;
  std::uint64_t bytes = 0;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples;

  bool running = true;
  std::exception_ptr error;
  std::exception_ptr callbackError;  // thrown inside a callback, kept until libcurl returns

  long Status() const {
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  // A 3xx answer with a Location to go to: its body is not the page.
  const char* RedirectTarget() const {
    const long status = Status();
    if (status < 300 || status > 399) return nullptr;
    char* target = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &target);
    return target;
  }
  void Sample(Clock::time_point now) {
    if (samples.empty() || now - samples.back().first >= std::chrono::milliseconds(100)) {
      samples.emplace_back(now, bytes);
    }
  }

  // The final response's head: the sink hears of it before any of the body.
  void BeginBody() {
    curl_off_t length = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    announced = length;
    const std::size_t limit = loop->limits_.maxBodyBytes;
    if (length > 0 && static_cast<std::uint64_t>(length) > limit) {
      throw PageTooLarge(url, limit);
    }
    ResponseHead head;
    head.status = Status();
    head.statusLine = statusLine.empty() ? "HTTP " + std::to_string(head.status) : statusLine;
    head.url = url;
    head.announced = length;
    phase = Phase::kBody;
    sink->Begin(head);
    body.emplace(*sink, charset, limit, url);
  }
};

namespace {

using Transfer = FetchLoop::Transfer;

// Every line of every head counts as a sign of life; the status line is kept for messages.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.bytes += n;
  std::string_view line(data, n);
  if (t.phase == Transfer::Phase::kHead && line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found" becomes "HTTP 404 Not Found".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    t.statusLine = "HTTP " + Printable(space == line.npos ? "" : line.substr(space + 1));
  }
  return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.bytes += n;
  try {
    if (t.phase == Transfer::Phase::kHead) {
      if (t.RedirectTarget() != nullptr) {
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
  t.connected = true;
  t.samples.clear();
  t.samples.emplace_back(Clock::now(), t.bytes);
  return CURL_PREREQFUNC_OK;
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

CURLM* Multi(void* multi) {
  return static_cast<CURLM*>(multi);
}

}  // namespace

FetchLoop::FetchLoop(const FetchLimits& limits)
    : limits_(limits), multi_(curl_multi_init()), headers_(HeaderList()) {
  if (multi_ == nullptr) throw std::runtime_error("cannot start an HTTP session");
}

FetchLoop::~FetchLoop() {
  for (const auto& t : transfers_) {
    if (t->easy) curl_multi_remove_handle(Multi(multi_), t->easy.get());
    t->easy.reset();
  }
  curl_multi_cleanup(Multi(multi_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

int FetchLoop::Start(const FetchRequest& request, IPageSink& sink) {
  auto owned = std::make_unique<Transfer>();
  Transfer& t = *owned;
  t.loop = this;
  t.id = static_cast<int>(transfers_.size());
  t.sink = &sink;
  t.url = request.url;
  transfers_.push_back(std::move(owned));

  const std::string charset = LocaleCharset();
  if (request.convertFromUtf8) t.charset = charset;
  t.wireUrl = WireAddress(request.url, charset);
  t.siteHost =
      SchemeAndHost(request.siteRoot.empty() ? t.wireUrl : WireAddress(request.siteRoot, charset))
          .second;
  t.easy.reset(curl_easy_init());
  if (!t.easy) {
    Finish(t, std::make_exception_ptr(CInternetException(CURLE_FAILED_INIT, FetchFailure::kOther,
                                                         t.url, "cannot start an HTTP session")));
    return t.id;
  }
  CURL* h = t.easy.get();
  curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(h, CURLOPT_URL, t.wireUrl.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers_));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, hop by hop, so each target is checked before it is asked.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxBodyBytes));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
  // Big pieces mean fewer reads and fewer calls into the join and the conversion.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_multi_add_handle(Multi(multi_), h);
  return t.id;
}

void FetchLoop::Run(std::chrono::milliseconds slice) {
  if (!AnyRunning()) return;
  int ready = 0;
  curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(slice.count()), &ready);
  int active = 0;
  curl_multi_perform(Multi(multi_), &active);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
    const CURLcode result = message->data.result;
    if (t != nullptr && t->running) Completed(*t, result);
  }
  const auto now = Clock::now();
  for (const auto& t : transfers_) {
    if (t->running) CheckFloor(*t, now);
  }
}

void FetchLoop::Completed(Transfer& t, int result) {
  if (t.callbackError) {
    Finish(t, t.callbackError);
    return;
  }
  if (result != CURLE_OK) {
    const auto code = static_cast<CURLcode>(result);
    if (code == CURLE_FILESIZE_EXCEEDED) {
      Finish(t, std::make_exception_ptr(PageTooLarge(t.url, limits_.maxBodyBytes)));
      return;
    }
    const std::string reason = *t.errorText ? t.errorText : curl_easy_strerror(code);
    Finish(t, std::make_exception_ptr(CInternetException(code, FailureOf(code), t.url, reason)));
    return;
  }
  try {
    const char* redirect = t.phase == Transfer::Phase::kBody ? nullptr : t.RedirectTarget();
    if (redirect == nullptr) {
      if (t.phase == Transfer::Phase::kHead) t.BeginBody();  // a page with no body
      t.body->Finish();
      Finish(t, nullptr);
      return;
    }
    const std::string target = redirect;
    if (++t.redirects > limits_.maxRedirects) {
      throw CInternetException(CURLE_TOO_MANY_REDIRECTS, FetchFailure::kRedirects, t.url,
                               "more than " + std::to_string(limits_.maxRedirects) + " redirects");
    }
    const auto [scheme, host] = SchemeAndHost(target);
    if ((scheme != "http" && scheme != "https") || host.empty() || host != t.siteHost) {
      // libcurl's own code for a redirect it would not follow.
      throw CInternetException(CURLE_UNSUPPORTED_PROTOCOL, FetchFailure::kOffSite, t.url,
                               "redirected off the catalogue site to " + Printable(target));
    }
    // The next hop, on the same handle: libcurl keeps the connection when it can.
    CURL* h = t.easy.get();
    curl_multi_remove_handle(Multi(multi_), h);
    t.url = target;
    t.wireUrl = target;
    t.phase = Transfer::Phase::kHead;
    t.statusLine.clear();
    t.connected = false;
    t.samples.clear();
    *t.errorText = '\0';
    curl_easy_setopt(h, CURLOPT_URL, t.wireUrl.c_str());
    curl_multi_add_handle(Multi(multi_), h);
  } catch (...) {
    Finish(t, std::current_exception());
  }
}

void FetchLoop::CheckFloor(Transfer& t, Clock::time_point now) {
  if (!t.connected) return;  // connecting has its own limit
  t.Sample(now);
  const auto window = std::chrono::milliseconds(limits_.floorWindowMs);
  // The oldest sample kept is the last one at least a window old: what came since is at least
  // what came in the last window.
  while (t.samples.size() >= 2 && t.samples[1].first <= now - window) t.samples.pop_front();
  const auto& [since, bytesThen] = t.samples.front();
  if (since > now - window || t.bytes - bytesThen >= limits_.floorBytes) return;
  Finish(t, std::make_exception_ptr(CInternetException(
                CURLE_OPERATION_TIMEDOUT, FetchFailure::kTimeout, t.url,
                "the server sent less than " + std::to_string(limits_.floorBytes) + " bytes in " +
                    Seconds(limits_.floorWindowMs) + " s")));
}

void FetchLoop::Finish(Transfer& t, std::exception_ptr error) {
  t.running = false;
  t.error = std::move(error);
  if (t.easy) curl_multi_remove_handle(Multi(multi_), t.easy.get());
  t.easy.reset();
  t.body.reset();
  t.samples.clear();
}

void FetchLoop::Cancel(int id) {
  Transfer& t = *transfers_.at(static_cast<std::size_t>(id));
  if (t.running) Finish(t, std::make_exception_ptr(FetchCancelled()));
}

bool FetchLoop::Running(int id) const {
  return transfers_.at(static_cast<std::size_t>(id))->running;
}

bool FetchLoop::AnyRunning() const {
  return std::any_of(transfers_.begin(), transfers_.end(),
                     [](const auto& t) { return t->running; });
}

std::exception_ptr FetchLoop::Error(int id) const {
  return transfers_.at(static_cast<std::size_t>(id))->error;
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
