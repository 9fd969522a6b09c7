#include "site_daemon.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "site_root.h"

namespace toolcatalog {

void UniqueFd::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

Listener ListenOnLoopback(int port) {
  const std::string where = "cannot listen on 127.0.0.1:" + std::to_string(port);
  Listener listener;
  listener.socket = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = listener.socket.Get();
  if (fd < 0) Fail(where, errno);
  // SO_REUSEADDR lets a restarted server take the port while old connections wait out TIME_WAIT;
  // SO_REUSEPORT is left off, so a second server on a taken port fails instead of sharing it.
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Accepted connections inherit this: a reply's last segment is not held back waiting for the
  // client's delayed acknowledgement (40 ms a request on a kept-alive connection).
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Fail(where, errno);
  }
  // SOMAXCONN is capped by net.core.somaxconn: the system's full queue, so a burst of clients
  // waits in it rather than being dropped and retried a second later.
  if (listen(fd, SOMAXCONN) != 0) Fail(where, errno);
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail(where, errno);
  listener.port = ntohs(address.sin_port);
  return listener;
}

std::string ServerSoftware() {
  return std::string("toolcatalog-site/") + TOOLCATALOG_VERSION;
}

namespace {

struct ResponseDeleter {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using ResponsePtr = std::unique_ptr<MHD_Response, ResponseDeleter>;

struct DaemonDeleter {
  void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};

// A reply whose body is `size` bytes at `data`, which must outlive it.
ResponsePtr MakeResponse(const char* data, std::size_t size, const std::string& contentType) {
  // MHD_RESPMEM_PERSISTENT: MHD neither copies nor frees the bytes.
  ResponsePtr response(
      MHD_create_response_from_buffer(size, const_cast<char*>(data), MHD_RESPMEM_PERSISTENT));
  if (!response) throw std::runtime_error("cannot make a reply: out of memory");
  MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
  MHD_add_response_header(response.get(), MHD_HTTP_HEADER_SERVER, ServerSoftware().c_str());
  return response;
}

// The raw path reaches the handler as the client sent it; DecodeTargetPath decodes it, so that an
// escaped "/" or NUL is seen for what it is instead of being decoded out of sight.
std::size_t KeepEscapes(void*, MHD_Connection*, char* text) {
  return std::strlen(text);
}

void LogLibraryMessage(void*, const char* format, va_list arguments) {
  std::fputs("toolcatalog-site: ", stderr);
  std::vfprintf(stderr, format, arguments);
}

// Request targets are logged with control bytes escaped, so a request cannot write to the
// terminal that shows the log.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

struct SiteDaemon::Impl {
  struct Entry {
    const SiteFile* file;
    ResponsePtr whole;
  };
  std::map<std::string, Entry, std::less<>> entries;
  ResponsePtr badRequest, forbidden, notFound, notAllowed;
  bool logRequests = true;
  std::unique_ptr<MHD_Daemon, DaemonDeleter> daemon;
  UniqueFd listenSocket;  // back from the daemon once it stops accepting

  static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char*, std::size_t*, void**);
  MHD_Result Reply(MHD_Connection* connection, std::string_view method, std::string_view url,
                   unsigned status, MHD_Response* response) const {
    if (logRequests) {
      std::fprintf(stderr, "%.*s %s %u\n", static_cast<int>(method.size()), method.data(),
                   Printable(url).c_str(), status);
    }
    return MHD_queue_response(connection, status, response);
  }
};

namespace {

// Every Range field of the request, joined as one list (a field may be sent more than once).
std::optional<std::string> RangeHeader(MHD_Connection* connection) {
  std::optional<std::string> joined;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        auto& out = *static_cast<std::optional<std::string>*>(cls);
        if (strcasecmp(key, MHD_HTTP_HEADER_RANGE) == 0) {
          out = out ? *out + "," + value : std::string(value);
        }
        return MHD_YES;
      },
      &joined);
  return joined;
}

}  // namespace

MHD_Result SiteDaemon::Impl::Answer(void* cls, MHD_Connection* connection, const char* url,
                                    const char* method, const char*, const char*,
                                    std::size_t* uploadSize, void** requestState) {
  const Impl& self = *static_cast<const Impl*>(cls);
  // The first call comes with the head alone. A reply queued then makes the library close the
  // connection after it (it cannot know where the next request starts), so the reply waits for
  // the call that says the request is complete; a body, which no answer here uses, is dropped.
  static char headSeen;
  if (*requestState == nullptr) {
    *requestState = &headSeen;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  const std::string_view verb = method;
  const bool head = verb == MHD_HTTP_METHOD_HEAD;
  if (!head && verb != MHD_HTTP_METHOD_GET) {
    return self.Reply(connection, verb, url, MHD_HTTP_METHOD_NOT_ALLOWED, self.notAllowed.get());
  }
  const TargetPath target = DecodeTargetPath(url);
  if (target.verdict == TargetPath::Verdict::kMalformed) {
    return self.Reply(connection, verb, url, MHD_HTTP_BAD_REQUEST, self.badRequest.get());
  }
  if (target.verdict == TargetPath::Verdict::kForbidden) {
    return self.Reply(connection, verb, url, MHD_HTTP_FORBIDDEN, self.forbidden.get());
  }
  const auto it = self.entries.find(target.path);
  if (it == self.entries.end()) {
    return self.Reply(connection, verb, url, MHD_HTTP_NOT_FOUND, self.notFound.get());
  }
  const SiteFile& file = *it->second.file;

  // Ranges are defined for GET only. With If-Range the client wants the range only if its copy
  // still matches, which it cannot know to be so: no validator is ever sent, so it gets it all.
  std::optional<std::string> range;
  if (!head && MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_RANGE) ==
                   nullptr) {
    range = RangeHeader(connection);
  }
  const RangeChoice choice = ChooseRange(range, file.content.size());
  switch (choice.kind) {
    case RangeChoice::Kind::kWhole:
      return self.Reply(connection, verb, url, MHD_HTTP_OK, it->second.whole.get());
    case RangeChoice::Kind::kPartial: {
      const std::size_t count = choice.last - choice.first + 1;
      const ResponsePtr part =
          MakeResponse(file.content.data() + choice.first, count, file.contentType);
      const std::string contentRange = "bytes " + std::to_string(choice.first) + "-" +
                                       std::to_string(choice.last) + "/" +
                                       std::to_string(file.content.size());
      MHD_add_response_header(part.get(), MHD_HTTP_HEADER_CONTENT_RANGE, contentRange.c_str());
      MHD_add_response_header(part.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
      return self.Reply(connection, verb, url, MHD_HTTP_PARTIAL_CONTENT, part.get());
    }
    case RangeChoice::Kind::kUnsatisfiable: {
      static constexpr std::string_view kText = "range not satisfiable\n";
      const ResponsePtr refusal = MakeResponse(kText.data(), kText.size(), "text/plain");
      const std::string contentRange = "bytes */" + std::to_string(file.content.size());
      MHD_add_response_header(refusal.get(), MHD_HTTP_HEADER_CONTENT_RANGE, contentRange.c_str());
      return self.Reply(connection, verb, url, MHD_HTTP_RANGE_NOT_SATISFIABLE, refusal.get());
    }
  }
  return MHD_NO;
}

SiteDaemon::SiteDaemon(const std::map<std::string, SiteFile, std::less<>>& files, Listener listener,
                       Options options)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.logRequests = options.logRequests;
  // Whole-file replies are made once and shared by every request for that file.
  for (const auto& [path, file] : files) {
    ResponsePtr whole = MakeResponse(file.content.data(), file.content.size(), file.contentType);
    MHD_add_response_header(whole.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    impl.entries.emplace(path, Impl::Entry{&file, std::move(whole)});
  }
  const auto text = [](std::string_view body) {
    return MakeResponse(body.data(), body.size(), "text/plain");
  };
  impl.badRequest = text("bad request\n");
  impl.forbidden = text("forbidden\n");
  impl.notFound = text("not found\n");
  impl.notAllowed = text("only GET and HEAD\n");
  MHD_add_response_header(impl.notAllowed.get(), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");

  // Each connection gets a memory pool for its request head and reply head. At the library's
  // default of 32 KiB, making and zeroing a fresh pool took a fifth of the server's time under
  // many short connections (page faults and TLB shootdowns, by perf); 16 KiB does not, and still
  // holds request heads far larger than the catalogue's clients send.
  constexpr std::size_t kConnectionMemory = 16 * 1024;
  const int listenFd = listener.socket.Release();
  impl.daemon.reset(MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr,
      nullptr, &Impl::Answer, &impl,                            //
      MHD_OPTION_EXTERNAL_LOGGER, &LogLibraryMessage, nullptr,  //
      MHD_OPTION_LISTEN_SOCKET, listenFd,                       //
      MHD_OPTION_THREAD_POOL_SIZE, options.threads,             //
      MHD_OPTION_CONNECTION_TIMEOUT, 30u,                       // idle clients let go
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,    //
      MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,      //
      MHD_OPTION_END));
  if (!impl.daemon) {
    // The library has closed the socket it was given; the reason is in its log line.
    throw std::runtime_error("cannot start the HTTP daemon on port " +
                             std::to_string(listener.port));
  }
}

SiteDaemon::~SiteDaemon() {
  // The socket comes back first and is closed only once the daemon's threads have stopped.
  impl_->listenSocket = UniqueFd(MHD_quiesce_daemon(impl_->daemon.get()));
  impl_->daemon.reset();
  impl_->listenSocket.Reset();
}

}  // namespace toolcatalog
