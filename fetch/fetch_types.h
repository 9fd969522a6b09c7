// What a fetch is asked, what it reports and how it fails: shared by the engine (FetchLoop, run by
// CPageFetcher on a thread of its own), the body's road to its sink and the loads above them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/outside_input.h"

namespace toolcatalog {

// What went wrong, in the terms a person understands; the window words each in its own language.
enum class FetchFailure {
  kOther,
  kAddress,       // the address is not one that can be fetched
  kResolve,       // the host name is not known
  kProxy,         // the proxy the environment names cannot be used (malformed, or not found)
  kConnect,       // nobody answers at that address
  kTimeout,       // connecting took too long, or the page stopped coming
  kRedirects,     // too many redirects
  kOffSite,       // redirected away from the catalogue site
  kDowngrade,     // redirected from https down to unencrypted http
  kTooLarge,      // the page is larger than the limit
  kHttpStatus,    // the server answered with an error status
  kCertificate,   // the secure connection failed (certificate, handshake)
  kBrokenReply,   // the server's reply was cut short or is not HTTP
  kNotOwnServer,  // the program on the bundled catalogue's port is not this user's server
};

// A failed fetch: what failed, at which address (the last one after redirects), and the
// technical reason. what() is "ADDRESS: REASON".
class CInternetException : public std::runtime_error {
 public:
  // A user name and password in the address or the reason are never kept: they would show in a
  // message.
  CInternetException(int errorCode, FetchFailure failure, const std::string& url,
                     const std::string& reason)
      : std::runtime_error(WithoutCredentials(url) + ": " + WithoutCredentials(reason)),
        errorCode_(errorCode),
        failure_(failure),
        url_(WithoutCredentials(url)),
        reason_(WithoutCredentials(reason)) {}
  // libcurl's error code, or the HTTP status for kHttpStatus.
  int ErrorCode() const { return errorCode_; }
  FetchFailure Failure() const { return failure_; }
  const std::string& Url() const { return url_; }
  const std::string& Reason() const { return reason_; }

 private:
  int errorCode_;
  FetchFailure failure_;
  std::string url_;
  std::string reason_;
};

// The user stopped a fetch; not an error to report.
class FetchCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the fetch was cancelled"; }
};

// Sent with every request, exactly as it stands.
inline constexpr std::string_view kRequestHeaders =
    "Accept:*/*\r\n"
    "Accept-Language:zh-cn\r\n"
    "User-Agent:Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; .NET CLR "
    "2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0)\r\n";

// A certificate file as large as a system's whole bundle fits many times over.
inline constexpr std::size_t kMaxCaFileBytes = std::size_t{8} << 20;

// Transport limits; members so tests can shorten them.
struct FetchLimits {
  long connectTimeoutMs = 60'000;
  // Once connected, a transfer must receive at least floorBytes (head and body) in every window
  // of floorWindowMs, or it fails: a server that drips bytes cannot hold a fetch open.
  std::size_t floorBytes = 1024;
  long floorWindowMs = 30'000;
  // Bounds the bytes of a page's body as received.
  std::size_t maxBodyBytes = std::size_t{256} << 20;
  long maxRedirects = 10;
  // The file of certificates an https server's is checked against, in place of the system's;
  // empty for the system's own. Read at the start of each fetch, without blocking and up to a
  // bound; a file that cannot be read so fails the fetch before any network work.
  std::string caFile;
  // This user's own catalogue server reached over a Unix socket in a folder only this user can
  // enter: every fetch of an address on `channelRoot` goes through `channelSocket`, never the
  // loopback port anyone may take. Both empty for none.
  std::string channelRoot;
  std::string channelSocket;
};

// The head of the response whose body follows.
struct ResponseHead {
  long status = 0;
  std::string statusLine;       // "HTTP 404 Not Found"
  std::string url;              // the address answered, after redirects
  std::int64_t announced = -1;  // Content-Length, -1 when the server did not say
};

// Receives a page while it arrives: the head, then the text in pieces (lines joined, converted),
// then the end. Any of them may throw to refuse the page; the fetch then fails with that error.
class IPageSink {
 public:
  virtual ~IPageSink() = default;
  virtual void Begin(const ResponseHead& head) { (void)head; }
  virtual void Append(std::string_view text) = 0;
  virtual void End() {}
};

// Why a page's text may not read as its author wrote it: pages are read as UTF-8 whatever they
// say, each sequence that is not UTF-8 becoming U+FFFD.
enum class EncodingDoubt {
  kNone,
  kDeclared,       // the reply's Content-Type names a charset other than UTF-8 or ASCII
  kByteOrderMark,  // the page begins with a UTF-16 or UTF-32 byte-order mark
  kMostlyInvalid,  // most of what the page holds beyond ASCII is not UTF-8 (see kMostlyInvalidFrom)
};

// How a page's bytes read as UTF-8, known once the whole page has come.
struct PageEncoding {
  EncodingDoubt doubt = EncodingDoubt::kNone;
  // kDeclared: the charset as the header names it, made Printable and cut after 40 bytes;
  // kByteOrderMark: "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE".
  std::string charset;
  std::uint64_t characters = 0;  // well-formed characters beyond ASCII
  std::uint64_t invalid = 0;     // sequences that are not UTF-8, each one U+FFFD in the text
  bool operator==(const PageEncoding&) const = default;
};

// A page is mostly not UTF-8 when its invalid sequences outnumber its characters beyond ASCII and
// are at least this many: a stray byte or two in a page of ASCII is no other encoding.
inline constexpr std::uint64_t kMostlyInvalidFrom = 8;

// One page to fetch.
struct FetchRequest {
  std::string url;  // as listed: the locale's charset
  bool convertFromUtf8 = true;
  // Redirects are followed only to this site's host; empty means the host of `url`.
  std::string siteRoot;
};

// How far a fetch has come.
struct FetchProgress {
  std::string url;
  std::uint64_t received = 0;   // bytes of the page's body
  std::int64_t announced = -1;  // the body's length, when the server said
  std::chrono::steady_clock::duration elapsed{};
};

// Told of a fetch's progress while the caller waits for it (FetchAndWait): on the fetcher's own
// thread, about every kProgressEvery whether or not bytes came, so a front end can bound a whole
// command or stop it.
class IFetchObserver {
 public:
  virtual ~IFetchObserver() = default;
  // Returns false to cancel the fetch (which then throws FetchCancelled); may throw to end it with
  // another error.
  virtual bool KeepGoing(const FetchProgress& progress) = 0;
};

}  // namespace toolcatalog
