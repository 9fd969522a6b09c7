#include "server/site_daemon.h"

#include <microhttpd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "base/ascii.h"
#include "config/site_root.h"
#include "server/site_daemon_impl.h"

namespace toolcatalog {

std::string ServerSoftware() {
  return std::string("toolcatalog-site/") + TOOLCATALOG_VERSION;
}

namespace {

// Adds a header, or says why not (the library refuses only malformed or out-of-memory ones).
void AddHeader(MHD_Response* response, const char* name, const std::string& value) {
  if (MHD_add_response_header(response, name, value.c_str()) != MHD_YES) {
    throw std::runtime_error(std::string("cannot add the header ") + name + " to a reply");
  }
}

// A reply whose body is `size` bytes at `data`, which must outlive it.
ResponsePtr MakeResponse(const char* data, std::size_t size, const std::string& contentType) {
  // MHD_RESPMEM_PERSISTENT: MHD neither copies nor frees the bytes.
  ResponsePtr response(
      MHD_create_response_from_buffer(size, const_cast<char*>(data), MHD_RESPMEM_PERSISTENT));
  if (!response) throw std::runtime_error("cannot make a reply: out of memory");
  AddHeader(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  AddHeader(response.get(), MHD_HTTP_HEADER_SERVER, ServerSoftware());
  return response;
}

void AddValidators(MHD_Response* response, const SiteFile& file) {
  AddHeader(response, MHD_HTTP_HEADER_ETAG, file.entityTag);
  AddHeader(response, MHD_HTTP_HEADER_LAST_MODIFIED, file.lastModified);
}

}  // namespace

std::size_t KeepEscapes(void*, MHD_Connection*, char* text) {
  return std::strlen(text);
}

void LogLibraryMessage(void* cls, const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string_view message = text;
  while (message.ends_with('\n')) message.remove_suffix(1);
  try {
    const std::string printable = Printable(message);
    auto& log = *static_cast<LibraryLog*>(cls);
    log.log->LibraryLine("toolcatalog-site: " + printable);
    const std::lock_guard lock(log.mutex);
    log.last = printable;
  } catch (...) {
    // Out of memory: the message is lost, the library goes on.
  }
}

namespace {

// Up to a few values of one request header field, gathered without allocating (the library's
// callback must not throw). Values point into the request, valid while it is answered.
struct FieldValues {
  const char* name;
  const char* values[4] = {};
  std::size_t count = 0;  // may exceed the values kept

  static MHD_Result Collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& self = *static_cast<FieldValues*>(cls);
    if (strcasecmp(key, self.name) == 0) {
      if (self.count < std::size(self.values)) self.values[self.count] = value ? value : "";
      ++self.count;
    }
    return MHD_YES;
  }
};

FieldValues Field(MHD_Connection* connection, const char* name) {
  FieldValues field{name};
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &FieldValues::Collect, &field);
  return field;
}

std::optional<std::string_view> SingleField(MHD_Connection* connection, const char* name) {
  const FieldValues field = Field(connection, name);
  if (field.count == 0) return std::nullopt;
  return std::string_view(field.values[0]);
}

}  // namespace

void* SiteDaemon::Impl::OnRequestLine(void* cls, const char* uri,
                                      MHD_Connection* connection) noexcept {
  auto& self = *static_cast<Impl*>(cls);
  const std::lock_guard lock(self.connectionsMutex);
  const auto it = self.connections.find(connection);
  if (it != self.connections.end()) it->second.targetLength = std::strlen(uri);
  return nullptr;  // the first call of Answer still comes with no state of its own
}

// RFC 9112: a length that two fields give differently, or given with a transfer coding, leaves
// the request's end in doubt (sections 6.1 and 6.3); a NUL in the request line is not one of
// its characters. The library cuts the line's words at a NUL without a word (it parses in place
// and hands on C strings), so the NUL shows in where the words lie in its buffer: the method
// ends at the space before the target, the target at the space before the version. The target's
// length is taken before the library cuts off its query.
bool SiteDaemon::Impl::FramingHolds(MHD_Connection* connection, const char* method, const char* url,
                                    const char* version) {
  const FieldValues lengths = Field(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  const FieldValues codings = Field(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING);
  if (lengths.count > 0 && codings.count > 0) return false;
  if (codings.count > std::size(codings.values) ||
      !TransferCodingsFrame({codings.values, codings.values + codings.count})) {
    return false;
  }
  bool namesHold = true;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char*) -> MHD_Result {
        *static_cast<bool*>(cls) &= IsFieldName(key);
        return MHD_YES;
      },
      &namesHold);
  if (!namesHold) return false;
  if (lengths.count > std::size(lengths.values)) return false;
  for (std::size_t i = 1; i < lengths.count; ++i) {
    if (std::strcmp(lengths.values[i], lengths.values[0]) != 0) return false;
  }
  std::size_t targetLength = 0;
  {
    const std::lock_guard lock(connectionsMutex);
    const auto it = connections.find(connection);
    if (it == connections.end()) return true;  // not watched: the words cannot be checked
    targetLength = it->second.targetLength;
  }
  const auto at = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
  for (const char* p = method + std::strlen(method) + 1; at(p) < at(url); ++p) {
    if (*p != ' ') return false;
  }
  return at(url) + targetLength + 1 == at(version);
}

MHD_Result SiteDaemon::Impl::Answer(void* cls, MHD_Connection* connection, const char* url,
                                    const char* method, const char* version, const char*,
                                    std::size_t* uploadSize, void** requestState) noexcept {
  auto& self = *static_cast<Impl*>(cls);
  // The first call comes with the head alone. A reply queued then makes the library close the
  // connection after it (it cannot know where the next request starts), so the reply waits for
  // the call that says the request is complete; a body, which no answer here uses, is dropped.
  // Until that call the connection stays under the request's deadline, its body included.
  static char headSeen;
  try {
    if (*requestState == nullptr) {
      *requestState = &headSeen;
      self.Enter(connection, Phase::kRequest);
      // A request whose framing is ambiguous is refused at once: a reply queued with the head
      // closes the connection after it, so whatever body it carries is never read as a request.
      if (!self.FramingHolds(connection, method, url, version)) {
        self.Enter(connection, Phase::kReplying);
        return self.Reply(connection, method, url, MHD_HTTP_BAD_REQUEST, self.badRequest.get());
      }
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      *uploadSize = 0;
      return MHD_YES;
    }
    self.Enter(connection, Phase::kReplying);
    return self.Respond(connection, method, url, version);
  } catch (const std::exception& e) {
    // The library closes the connection without a reply; the reason goes to the log.
    std::fprintf(stderr, "toolcatalog-site: cannot answer a request: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "toolcatalog-site: cannot answer a request\n");
  }
  return MHD_NO;
}

MHD_Result SiteDaemon::Impl::Respond(MHD_Connection* connection, std::string_view verb,
                                     std::string_view url, std::string_view version) const {
  // RFC 9112, section 3.2: a request with two Host fields, or an HTTP/1.1 request with none,
  // is a bad one.
  const std::size_t hosts = Field(connection, MHD_HTTP_HEADER_HOST).count;
  if (hosts > 1 || (hosts == 0 && version == MHD_HTTP_VERSION_1_1)) {
    return Reply(connection, verb, url, MHD_HTTP_BAD_REQUEST, badRequest.get());
  }
  const bool head = verb == MHD_HTTP_METHOD_HEAD;
  if (!head && verb != MHD_HTTP_METHOD_GET) {
    return Reply(connection, verb, url, MHD_HTTP_METHOD_NOT_ALLOWED, notAllowed.get());
  }
  const std::optional<std::string_view> path = PathOfTarget(url, port);
  if (!path) return Reply(connection, verb, url, MHD_HTTP_BAD_REQUEST, badRequest.get());
  const TargetPath target = DecodeTargetPath(*path);
  if (target.verdict == TargetPath::Verdict::kMalformed) {
    return Reply(connection, verb, url, MHD_HTTP_BAD_REQUEST, badRequest.get());
  }
  if (target.verdict == TargetPath::Verdict::kForbidden) {
    return Reply(connection, verb, url, MHD_HTTP_FORBIDDEN, forbidden.get());
  }
  const auto it = entries.find(target.path);
  if (it == entries.end()) {
    return Reply(connection, verb, url, MHD_HTTP_NOT_FOUND, notFound.get());
  }
  const SiteFile& file = *it->second.file;
  if (NotModified(file, SingleField(connection, MHD_HTTP_HEADER_IF_NONE_MATCH),
                  SingleField(connection, MHD_HTTP_HEADER_IF_MODIFIED_SINCE))) {
    return Reply(connection, verb, url, MHD_HTTP_NOT_MODIFIED, it->second.notModified.get());
  }

  // Ranges are defined for GET only; with If-Range, only while the client's copy is still ours.
  std::optional<std::string> range;
  const auto ifRange = SingleField(connection, MHD_HTTP_HEADER_IF_RANGE);
  if (!head && (!ifRange || IfRangeHolds(file, *ifRange))) {
    const FieldValues fields = Field(connection, MHD_HTTP_HEADER_RANGE);
    if (fields.count > std::size(fields.values)) {
      range = "bytes=0-0,0-0";  // that many fields are that many ranges: sent whole
    } else if (fields.count > 0) {
      range.emplace(fields.values[0]);
      for (std::size_t i = 1; i < fields.count; ++i) *range += std::string(",") + fields.values[i];
    }
  }
  const RangeChoice choice = ChooseRange(range, file.content.size());
  switch (choice.kind) {
    case RangeChoice::Kind::kWhole:
      return Reply(connection, verb, url, MHD_HTTP_OK, it->second.whole.get());
    case RangeChoice::Kind::kPartial: {
      const std::size_t count = choice.last - choice.first + 1;
      const ResponsePtr part =
          MakeResponse(file.content.data() + choice.first, count, file.contentType);
      AddHeader(part.get(), MHD_HTTP_HEADER_CONTENT_RANGE,
                "bytes " + std::to_string(choice.first) + "-" + std::to_string(choice.last) + "/" +
                    std::to_string(file.content.size()));
      AddHeader(part.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
      AddValidators(part.get(), file);
      return Reply(connection, verb, url, MHD_HTTP_PARTIAL_CONTENT, part.get());
    }
    case RangeChoice::Kind::kUnsatisfiable: {
      static constexpr std::string_view kText = "range not satisfiable\n";
      const ResponsePtr refusal = MakeResponse(kText.data(), kText.size(), "text/plain");
      AddHeader(refusal.get(), MHD_HTTP_HEADER_CONTENT_RANGE,
                "bytes */" + std::to_string(file.content.size()));
      return Reply(connection, verb, url, MHD_HTTP_RANGE_NOT_SATISFIABLE, refusal.get());
    }
  }
  return MHD_NO;
}

std::vector<MHD_OptionItem> SiteDaemon::Impl::CommonOptions(std::size_t connectionMemory) {
  // The library takes its callbacks through the array's integer field.
  const auto call = [](auto function) { return reinterpret_cast<intptr_t>(function); };
  return {
      {MHD_OPTION_EXTERNAL_LOGGER, call(&LogLibraryMessage), &libraryLog},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limit), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, 30, nullptr},  // a reply the client stops reading
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(connectionMemory), nullptr},
      {MHD_OPTION_UNESCAPE_CALLBACK, call(&KeepEscapes), nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, call(&Impl::OnConnection), this},
      {MHD_OPTION_NOTIFY_COMPLETED, call(&Impl::OnCompleted), this},
      {MHD_OPTION_URI_LOG_CALLBACK, call(&Impl::OnRequestLine), this},
      {MHD_OPTION_END, 0, nullptr},
  };
}

void SiteDaemon::Impl::CannotStart() {
  const std::lock_guard lock(libraryLog.mutex);
  throw std::runtime_error("cannot start the HTTP daemon on port " + std::to_string(port) +
                           (libraryLog.last.empty() ? "" : ": " + libraryLog.last));
}

SiteDaemon::SiteDaemon(const std::map<std::string, SiteFile, std::less<>>& files, Listener listener,
                       Options options)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  if (options.requestDeadline <= std::chrono::milliseconds::zero()) {
    throw std::invalid_argument("the request deadline must be more than zero");
  }
  impl.logRequests = options.logRequests;
  impl.log = options.log ? std::move(options.log)
                         : std::make_shared<BoundedLog>(STDERR_FILENO, BoundedLog::Limits{});
  impl.libraryLog.log = impl.log.get();
  impl.stopGrace = options.stopGrace;
  impl.port = listener.port;
  // Whole-file replies are made once and shared by every request for that file.
  for (const auto& [path, file] : files) {
    ResponsePtr whole = MakeResponse(file.content.data(), file.content.size(), file.contentType);
    AddHeader(whole.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    AddValidators(whole.get(), file);
    ResponsePtr notModified(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
    if (!notModified) throw std::runtime_error("cannot make a reply: out of memory");
    // RFC 9110 (section 8.6) wants no Content-Length on a 304 unless it is the 200's. Not sent
    // here: libmicrohttpd 0.9.75 adds "Content-Length: 0" to every reply without a body and has
    // no way to leave it out (told to take ours, it sends both, so the 200's length cannot be
    // given either). Caches do not take a length from a 304 (RFC 9111, section 3.2).
    AddHeader(notModified.get(), MHD_HTTP_HEADER_SERVER, ServerSoftware());
    AddValidators(notModified.get(), file);
    impl.entries.emplace(path, Impl::Entry{&file, std::move(whole), std::move(notModified)});
  }
  const auto text = [](std::string_view body) {
    return MakeResponse(body.data(), body.size(), "text/plain");
  };
  impl.badRequest = text("bad request\n");
  impl.forbidden = text("forbidden\n");
  impl.notFound = text("not found\n");
  impl.notAllowed = text("only GET and HEAD\n");
  AddHeader(impl.notAllowed.get(), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");

  const unsigned limit =
      options.maxConnections ? options.maxConnections : ConnectionLimitForMachine(options.threads);
  impl.evictFrom = std::max<std::size_t>(1, limit - limit / 8);
  impl.requestDeadline = options.requestDeadline;
  impl.evictionAge = std::clamp<Clock::duration>(
      options.requestDeadline / 10, std::chrono::milliseconds(10), std::chrono::seconds(1));
  // Each connection gets a memory pool for its request head and reply head. At the library's
  // default of 32 KiB, making and zeroing a fresh pool took a fifth of the server's time under
  // many short connections (page faults and TLB shootdowns, by perf); 16 KiB does not, and still
  // holds request heads far larger than the catalogue's clients send.
  constexpr std::size_t kConnectionMemory = 16 * 1024;
  impl.limit = limit;
  impl.listenSocket = std::move(listener.socket);
  impl.StartWorkers(options.threads, kConnectionMemory);
  impl.watcher = std::thread(&Impl::Watch, &impl);
}

SiteDaemon::~SiteDaemon() {
  Impl& impl = *impl_;
  {
    const std::lock_guard lock(impl.connectionsMutex);
    impl.stopping = true;
  }
  impl.changed.notify_all();
  impl.watcher.join();
  // No new connection from here on.
  impl.StopAccepting();
  // The connections waiting for a request are closed; the replies under way go on until they
  // are sent or the grace time is over, then the library closes whatever is left.
  {
    std::unique_lock lock(impl.connectionsMutex);
    const Clock::time_point end = Clock::now() + impl.stopGrace;
    while (!impl.connections.empty() && Clock::now() < end) {
      impl.DropExpired(true);
      impl.changed.wait_until(lock, std::min(end, Clock::now() + std::chrono::milliseconds(50)));
    }
  }
  impl.StopWorkers();
}

}  // namespace toolcatalog
