// toolcatalog-site over real loopback connections: each request of a table, written byte for byte,
// against the status, headers and body it must get back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "config/site_root.h"
#include "server/site_daemon.h"
#include "server/site_log.h"
#include "server/site_server.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_locale.h"

namespace toolcatalog {
namespace {

namespace fs = std::filesystem;

struct Reply {
  std::string statusLine;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A connection to 127.0.0.1:`port`, -1 when it cannot be made.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    static_cast<void>(close(fd));  // never connected: nothing to lose
    return -1;
  }
  return fd;
}

// Sends `request` as it is on a fresh connection and reads until the server closes it (then
// `*closed` is set) or 10 s have passed.
std::string Exchange(int port, std::string_view request, bool* closed = nullptr) {
  const int fd = Connect(port);
  std::string received;
  if (fd >= 0 && send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(request.size())) {
    timeval timeout{10, 0};
    // Without its bound the reading below could wait for ever: the test stops here instead.
    EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
    if (closed != nullptr) *closed = n == 0;
  }
  if (fd >= 0) {
    EXPECT_EQ(close(fd), 0);
  }
  return received;
}

// Splits the first reply off `bytes`, using its Content-Length (HEAD replies carry none of it).
std::optional<Reply> TakeReply(std::string& bytes, bool head) {
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return std::nullopt;
  Reply reply;
  std::string_view head_text = std::string_view(bytes).substr(0, headEnd);
  std::size_t lineEnd = head_text.find("\r\n");
  reply.statusLine = std::string(head_text.substr(0, lineEnd));
  while (lineEnd != std::string_view::npos) {
    head_text.remove_prefix(lineEnd + 2);
    lineEnd = head_text.find("\r\n");
    const std::string_view line = head_text.substr(0, lineEnd);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string name = AsciiLower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    reply.headers.emplace(std::move(name), std::string(value));
  }
  std::size_t length = 0;
  if (!head && reply.headers.count("content-length") == 1) {
    length = std::stoul(reply.headers.find("content-length")->second);
  }
  if (bytes.size() < headEnd + 4 + length) return std::nullopt;
  reply.body = bytes.substr(headEnd + 4, length);
  bytes.erase(0, headEnd + 4 + length);
  return reply;
}

std::string Header(const Reply& reply, const std::string& name) {
  const auto it = reply.headers.find(name);
  return it == reply.headers.end() ? "(none)" : it->second;
}

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("server_test_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "index.htm") << "<table>index</table>";
    std::ofstream(dir_ / "digits.txt") << "0123456789";
    std::ofstream(dir_ / "empty.htm");
    std::ofstream(dir_ / "sub" / "page.htm") << "sub page";
    std::ofstream(dir_ / "sub" / "index.htm") << "sub index";
    for (const char* name : {"a.JS", "b.svg", "c.Jpg", "d.json", "e.pdf", "f.TXT", "g.HTM"}) {
      std::ofstream(dir_ / name) << "x";
    }
    // 2001-09-09 01:46:40 UTC, one billion seconds after the epoch.
    const utimbuf times{1000000000, 1000000000};
    utime((dir_ / "digits.txt").c_str(), &times);
    site_ = std::make_unique<testing::ServedSite>(TOOLCATALOG_SITE_SERVER, dir_.string());
    const std::string_view prefix = "http://127.0.0.1:";
    if (!site_->Root().empty()) port_ = std::stoi(site_->Root().substr(prefix.size()));
  }
  static void TearDownTestSuite() {
    site_.reset();
    fs::remove_all(dir_);
  }
  void SetUp() override { ASSERT_NE(port_, 0) << "toolcatalog-site did not start"; }

  static inline fs::path dir_;
  static inline std::unique_ptr<testing::ServedSite> site_;
  static inline int port_ = 0;
};

TEST_F(ServerTest, AnswersEachRequestWithTheExactReply) {
  struct Case {
    std::string_view what;
    std::string_view target;
    std::string_view extraHeaders;  // each ending in \r\n
    std::string_view status;        // status code of the reply
    std::string_view body;
    std::string_view contentRange = "(none)";
    std::string_view method = "GET";
  };
  const Case cases[] = {
      {"whole file", "/digits.txt", "", "200", "0123456789"},
      {"the root is index.htm", "/", "", "200", "<table>index</table>"},
      {"a query is not part of the path", "/digits.txt?x=1", "", "200", "0123456789"},
      {"a subfolder", "/sub/page.htm", "", "200", "sub page"},
      {"an escaped letter", "/sub/p%61ge.htm", "", "200", "sub page"},
      // single ranges
      {"closed range", "/digits.txt", "Range: bytes=2-5\r\n", "206", "2345", "bytes 2-5/10"},
      {"one byte", "/digits.txt", "Range: bytes=0-0\r\n", "206", "0", "bytes 0-0/10"},
      {"open range", "/digits.txt", "Range: bytes=7-\r\n", "206", "789", "bytes 7-9/10"},
      {"last byte past the end is cut", "/digits.txt", "Range: bytes=5-99\r\n", "206", "56789",
       "bytes 5-9/10"},
      {"last byte beyond 64 bits", "/digits.txt", "Range: bytes=8-99999999999999999999999999\r\n",
       "206", "89", "bytes 8-9/10"},
      {"suffix", "/digits.txt", "Range: bytes=-3\r\n", "206", "789", "bytes 7-9/10"},
      {"suffix longer than the file", "/digits.txt", "Range: bytes=-30\r\n", "206", "0123456789",
       "bytes 0-9/10"},
      {"unit in capitals, spaces around", "/digits.txt", "Range: BYTES= 1-2 ,\r\n", "206", "12",
       "bytes 1-2/10"},
      // unsatisfiable
      {"first byte at the end", "/digits.txt", "Range: bytes=10-\r\n", "416",
       "range not satisfiable\n", "bytes */10"},
      {"far past the end", "/digits.txt", "Range: bytes=5000-5100\r\n", "416",
       "range not satisfiable\n", "bytes */10"},
      {"empty suffix", "/digits.txt", "Range: bytes=-0\r\n", "416", "range not satisfiable\n",
       "bytes */10"},
      {"several, none in the file", "/digits.txt", "Range: bytes=20-30,40-\r\n", "416",
       "range not satisfiable\n", "bytes */10"},
      // sent whole
      {"several ranges", "/digits.txt", "Range: bytes=0-1,4-5\r\n", "200", "0123456789"},
      {"two Range fields are several ranges", "/digits.txt",
       "Range: bytes=0-1\r\nRange: bytes=4-5\r\n", "200", "0123456789"},
      {"last before first is ignored", "/digits.txt", "Range: bytes=5-2\r\n", "200", "0123456789"},
      {"not a number", "/digits.txt", "Range: bytes=abc\r\n", "200", "0123456789"},
      {"other unit", "/digits.txt", "Range: items=0-1\r\n", "200", "0123456789"},
      {"If-Range cannot match", "/digits.txt", "Range: bytes=0-1\r\nIf-Range: \"x\"\r\n", "200",
       "0123456789"},
      {"empty file", "/empty.htm", "", "200", ""},
      {"empty file, a range", "/empty.htm", "Range: bytes=0-0\r\n", "200", ""},
      {"empty file, a suffix", "/empty.htm", "Range: bytes=-5\r\n", "200", ""},
      // HEAD: the GET reply's head, no body; ranges are for GET only
      {"HEAD", "/digits.txt", "", "200", "", "(none)", "HEAD"},
      {"HEAD with a range", "/digits.txt", "Range: bytes=2-5\r\n", "200", "", "(none)", "HEAD"},
      {"HEAD of the empty file", "/empty.htm", "", "200", "", "(none)", "HEAD"},
      // paths that leave the folder, or could
      {"dot-dot", "/../x", "", "403", "forbidden\n"},
      {"dot-dot below a folder", "/sub/../../x", "", "403", "forbidden\n"},
      {"escaped dot-dot", "/%2e%2e/x", "", "403", "forbidden\n"},
      {"escaped slash", "/sub%2f..%2fdigits.txt", "", "403", "forbidden\n"},
      {"escaped backslash", "/..%5cx", "", "403", "forbidden\n"},
      {"backslash", "/sub\\..\\digits.txt", "", "403", "forbidden\n"},
      {"escaped NUL", "/digits.txt%00.htm", "", "403", "forbidden\n"},
      {"broken escape", "/digits%2", "", "400", "bad request\n"},
      {"not an escape", "/%zz", "", "400", "bad request\n"},
      {"missing file", "/nope.htm", "", "404", "not found\n"},
      // normalised inside the folder
      {"a dot segment", "/./digits.txt", "", "200", "0123456789"},
      {"double slashes", "//sub//page.htm", "", "200", "sub page"},
      {"an escaped dot segment", "/sub/%2e/page.htm", "", "200", "sub page"},
      {"a folder's index", "/sub/", "", "200", "sub index"},
      {"dot-dot is refused even inside the folder", "/sub/../digits.txt", "", "403", "forbidden\n"},
      // absolute-form: this server's own address only
      {"absolute-form", "http://127.0.0.1:PORT/digits.txt", "", "200", "0123456789"},
      {"absolute-form, localhost in capitals", "HTTP://LOCALHOST:PORT/sub/page.htm", "", "200",
       "sub page"},
      {"absolute-form, no path", "http://127.0.0.1:PORT", "", "200", "<table>index</table>"},
      {"absolute-form, another host", "http://example.com:PORT/digits.txt", "", "400",
       "bad request\n"},
      {"absolute-form, another port", "http://127.0.0.1:1/digits.txt", "", "400", "bad request\n"},
      {"absolute-form, another scheme", "https://127.0.0.1:PORT/digits.txt", "", "400",
       "bad request\n"},
      {"a folder", "/sub", "", "404", "not found\n"},
      {"POST", "/digits.txt", "Content-Length: 3\r\n", "405", "only GET and HEAD\n", "(none)",
       "POST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target(c.target);
    if (const std::size_t at = target.find("PORT"); at != std::string::npos) {
      target.replace(at, 4, std::to_string(port_));
    }
    std::string request = std::string(c.method) + " " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          std::string(c.extraHeaders) + "\r\n";
    if (c.method == "POST") request += "abc";
    std::string bytes = Exchange(port_, request);
    const auto reply = TakeReply(bytes, c.method == "HEAD");
    ASSERT_TRUE(reply.has_value()) << bytes;
    EXPECT_EQ(reply->statusLine.substr(0, 12), "HTTP/1.1 " + std::string(c.status));
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(bytes, "") << "nothing after the reply";
    EXPECT_EQ(Header(*reply, "content-range"), c.contentRange);
    EXPECT_EQ(reply->headers.count("content-length"), 1u);
    if (c.method == "HEAD") {
      const std::string size = c.target == "/empty.htm" ? "0" : "10";
      EXPECT_EQ(Header(*reply, "content-length"), size);
    } else {
      EXPECT_EQ(Header(*reply, "content-length"), std::to_string(c.body.size()));
    }
    EXPECT_EQ(Header(*reply, "server"), "toolcatalog-site/" TOOLCATALOG_VERSION);
  }
}

TEST_F(ServerTest, HeadHasTheHeadOfGet) {
  std::string get = Exchange(port_, "GET /digits.txt HTTP/1.0\r\n\r\n");
  std::string head = Exchange(port_, "HEAD /digits.txt HTTP/1.0\r\n\r\n");
  const auto getReply = TakeReply(get, false), headReply = TakeReply(head, true);
  ASSERT_TRUE(getReply && headReply);
  auto withoutDate = [](std::multimap<std::string, std::string> headers) {
    headers.erase("date");
    return headers;
  };
  EXPECT_EQ(headReply->statusLine, getReply->statusLine);
  EXPECT_EQ(withoutDate(headReply->headers), withoutDate(getReply->headers));
  EXPECT_EQ(Header(*getReply, "content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(Header(*getReply, "accept-ranges"), "bytes");
  EXPECT_EQ(head, "");
}

TEST_F(ServerTest, AnswersLongRequestHeadsAndRefusesHugeOnes) {
  struct Case {
    std::size_t headerBytes;
    std::string_view status;
  };
  for (const Case& c : {Case{9000, "200"}, Case{20000, "431"}}) {
    SCOPED_TRACE(c.headerBytes);
    std::string bytes = Exchange(
        port_, "GET /digits.txt HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(c.headerBytes, 'a') +
                   "\r\nConnection: close\r\n\r\n");
    const auto reply = TakeReply(bytes, false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->statusLine.substr(0, 12), "HTTP/1.1 " + std::string(c.status));
  }
}

TEST_F(ServerTest, KeepsTheConnectionForTheNextRequest) {
  // Three requests written at once on one connection: three replies, in order, then the close
  // the last one asked for.
  std::string bytes = Exchange(port_,
                               "GET /digits.txt HTTP/1.1\r\nHost: a\r\n\r\n"
                               "GET /sub/page.htm HTTP/1.1\r\nHost: a\r\nRange: bytes=4-\r\n\r\n"
                               "GET /empty.htm HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  const auto first = TakeReply(bytes, false);
  const auto second = TakeReply(bytes, false);
  const auto third = TakeReply(bytes, false);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->body, "0123456789");
  EXPECT_EQ(second->statusLine.substr(0, 12), "HTTP/1.1 206");
  EXPECT_EQ(second->body, "page");
  EXPECT_EQ(third->body, "");
  EXPECT_EQ(Header(*third, "content-length"), "0");
  EXPECT_EQ(bytes, "");
}

TEST_F(ServerTest, AnswersHostFieldsByTheRfc) {
  struct Case {
    std::string_view what, request, status;
  };
  const Case cases[] = {
      {"HTTP/1.1 with one Host", "GET /digits.txt HTTP/1.1\r\nHost: a\r\n", "200"},
      {"HTTP/1.1 without Host", "GET /digits.txt HTTP/1.1\r\n", "400"},
      {"HTTP/1.1 with two Host fields", "GET /digits.txt HTTP/1.1\r\nHost: a\r\nHost: a\r\n",
       "400"},
      {"HTTP/1.0 without Host", "GET /digits.txt HTTP/1.0\r\n", "200"},
      {"HTTP/1.0 with two Host fields", "GET /digits.txt HTTP/1.0\r\nHost: a\r\nHost: b\r\n",
       "400"},
      {"absolute-form still needs Host in HTTP/1.1", "GET http://127.0.0.1:PORT/ HTTP/1.1\r\n",
       "400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string request(c.request);
    if (const std::size_t at = request.find("PORT"); at != std::string::npos) {
      request.replace(at, 4, std::to_string(port_));
    }
    std::string bytes = Exchange(port_, request + "Connection: close\r\n\r\n");
    const auto reply = TakeReply(bytes, false);
    ASSERT_TRUE(reply.has_value()) << bytes;
    EXPECT_EQ(reply->statusLine.substr(9, 3), c.status);
  }
}

TEST_F(ServerTest, ServesTheTypeOfEachCommonExtensionInAnyCase) {
  struct Case {
    std::string_view path, type;
  };
  const Case cases[] = {
      {"/a.JS", "text/javascript; charset=utf-8"},
      {"/b.svg", "image/svg+xml"},
      {"/c.Jpg", "image/jpeg"},
      {"/d.json", "application/json"},
      {"/e.pdf", "application/pdf"},
      {"/f.TXT", "text/plain; charset=utf-8"},
      {"/g.HTM", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    std::string bytes = Exchange(port_, "GET " + std::string(c.path) + " HTTP/1.0\r\n\r\n");
    const auto reply = TakeReply(bytes, false);
    ASSERT_TRUE(reply.has_value()) << c.path;
    EXPECT_EQ(Header(*reply, "content-type"), c.type) << c.path;
  }
}

TEST_F(ServerTest, SendsValidatorsAndAnswersConditionalRequests) {
  std::string bytes = Exchange(port_, "GET /digits.txt HTTP/1.0\r\n\r\n");
  const auto plain = TakeReply(bytes, false);
  ASSERT_TRUE(plain.has_value());
  const std::string tag = Header(*plain, "etag");
  EXPECT_EQ(Header(*plain, "last-modified"), "Sun, 09 Sep 2001 01:46:40 GMT");
  ASSERT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;

  struct Case {
    std::string what, headers, status, body;
  };
  const Case cases[] = {
      {"its tag", "If-None-Match: " + tag + "\r\n", "304", ""},
      {"its tag, weak, in a list", "If-None-Match: \"other\", W/" + tag + "\r\n", "304", ""},
      {"any tag", "If-None-Match: *\r\n", "304", ""},
      {"another tag", "If-None-Match: \"other\"\r\n", "200", "0123456789"},
      {"its time", "If-Modified-Since: Sun, 09 Sep 2001 01:46:40 GMT\r\n", "304", ""},
      {"a later time", "If-Modified-Since: Mon, 10 Sep 2001 00:00:00 GMT\r\n", "304", ""},
      {"an earlier time", "If-Modified-Since: Sun, 09 Sep 2001 01:46:39 GMT\r\n", "200",
       "0123456789"},
      {"a time that does not parse", "If-Modified-Since: yesterday\r\n", "200", "0123456789"},
      {"a tag that does not match wins over a time",
       "If-None-Match: \"other\"\r\nIf-Modified-Since: Sun, 09 Sep 2001 01:46:40 GMT\r\n", "200",
       "0123456789"},
      {"If-Range with its tag", "Range: bytes=2-3\r\nIf-Range: " + tag + "\r\n", "206", "23"},
      {"If-Range with its time", "Range: bytes=2-3\r\nIf-Range: Sun, 09 Sep 2001 01:46:40 GMT\r\n",
       "206", "23"},
      {"If-Range with another tag", "Range: bytes=2-3\r\nIf-Range: \"other\"\r\n", "200",
       "0123456789"},
      {"If-Range with a weak tag", "Range: bytes=2-3\r\nIf-Range: W/" + tag + "\r\n", "200",
       "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bytes = Exchange(
        port_, "GET /digits.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + c.headers + "\r\n");
    const auto reply = TakeReply(bytes, c.status == "304");
    ASSERT_TRUE(reply.has_value()) << bytes;
    EXPECT_EQ(reply->statusLine.substr(9, 3), c.status);
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(bytes, "") << "a 304 has no body";
    EXPECT_EQ(Header(*reply, "etag"), tag);
    EXPECT_EQ(Header(*reply, "last-modified"), "Sun, 09 Sep 2001 01:46:40 GMT");
  }
}

// Requests whose end is in doubt, or whose request line holds a NUL: one 400, then the server
// closes the connection, so nothing they carry is read as a request of its own.
TEST_F(ServerTest, RefusesAmbiguousFramingWithOne400AndAClose) {
  struct Case {
    std::string_view what, request;
    // libmicrohttpd 0.9.75 refuses a length that is not a number itself, before the server
    // sees the request, and writes its 400's head twice; it still closes the connection.
    bool oneReply = true;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"Content-Length with Transfer-Encoding",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /nope.htm HTTP/1.1\r\nHost: a\r\n\r\n"sv},
      {"two different lengths",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nContent-Length: 37\r\n\r\n"
       "GET /nope.htm HTTP/1.1\r\nHost: a\r\n\r\n"sv},
      {"a fifth length that differs, past the four compared",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nContent-Length: 0\r\n"
       "Content-Length: 0\r\nContent-Length: 0\r\nContent-Length: 37\r\n\r\n"
       "GET /nope.htm HTTP/1.1\r\nHost: a\r\n\r\n"sv},
      {"a negative length", "GET /digits.txt HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n"sv,
       false},
      {"a NUL in the target", "GET /digits.txt\0.htm HTTP/1.1\r\nHost: a\r\n\r\n"sv},
      {"a NUL in the method", "GET\0X /digits.txt HTTP/1.1\r\nHost: a\r\n\r\n"sv},
      {"a NUL in the target, with a query", "GET /digits.txt\0x?a=b HTTP/1.1\r\nHost: a\r\n\r\n"sv},
      // RFC 9112: whitespace before a field's colon, and a transfer coding but a final chunked.
      {"a blank before the colon",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nContent-Length : 5\r\n\r\n"
       "GET /nope.htm HTTP/1.1\r\nHost: a\r\n\r\n"sv},
      {"a tab before the colon", "GET /digits.txt HTTP/1.1\r\nHost\t: a\r\n\r\n"sv},
      {"chunked, then identity",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, identity\r\n\r\n"
       "0\r\n\r\n"sv},
      {"identity alone",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: identity\r\n\r\n"sv},
      {"chunked twice",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"sv},
      {"chunked, then gzip on a second line",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: gzip\r\n\r\n0\r\n\r\n"sv},
      {"gzip, then chunked, which the library cannot undo",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"sv},
      {"chunked and a blank",
       "GET /digits.txt HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked \r\n\r\n0\r\n\r\n"sv},
      {"an empty coding", "GET /digits.txt HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: ,\r\n\r\n"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool closed = false;
    std::string bytes = Exchange(port_, c.request, &closed);
    const auto reply = TakeReply(bytes, false);
    ASSERT_TRUE(reply.has_value()) << bytes;
    EXPECT_EQ(reply->statusLine.substr(9, 3), "400");
    if (c.oneReply) {
      EXPECT_EQ(bytes, "") << "one reply only";
    }
    EXPECT_TRUE(closed);
  }
  // Chunked alone frames the body, in any case.
  for (const std::string_view codings :
       {"Transfer-Encoding: chunked\r\n"sv, "Transfer-Encoding: CHUNKED\r\n"sv}) {
    std::string bytes =
        Exchange(port_, "GET /digits.txt HTTP/1.1\r\nHost: a\r\n" + std::string(codings) +
                            "Connection: close\r\n\r\n2\r\nab\r\n0\r\n\r\n");
    const auto reply = TakeReply(bytes, false);
    ASSERT_TRUE(reply.has_value()) << codings;
    EXPECT_EQ(reply->body, "0123456789") << codings;
  }
  // The same lengths twice are one length.
  std::string bytes = Exchange(port_,
                               "GET /digits.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n"
                               "Content-Length: 2\r\nConnection: close\r\n\r\nab");
  const auto reply = TakeReply(bytes, false);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "0123456789");
}

// However the target's bytes escape, the line ends with the status.
TEST(BoundedLogTest, ARequestsLineEndsWithItsStatus) {
  const struct {
    std::string method, target, line;
  } cases[] = {
      {"GET", "/a.htm", "GET /a.htm 200"},
      {"GET", "/" + std::string(600, '\x1b'), ""},
      {"GET", std::string(5000, 'a'), "GET " + std::string(1024, 'a') + "... 200"},
      {"GET", "/\\" + std::string(2000, '\x85'), ""},
      {std::string(40, '\x01'), "/", "\\x01\\x01\\x01\\x01... / 200"},
  };
  for (const auto& c : cases) {
    const std::string line = RequestLogLine(c.method, c.target, 200);
    EXPECT_TRUE(line.ends_with(" 200")) << line;
    EXPECT_LE(line.size(), 16u + 1 + 1024 + 3 + 4);
    if (!c.line.empty()) {
      EXPECT_EQ(line, c.line);
    } else {
      // Cut between two escapes: what is kept is whole "\xHH" escapes.
      const std::string_view kept = std::string_view(line).substr(5, line.size() - 5 - 7);
      EXPECT_EQ(kept.size() % 4, 0u) << line;
      EXPECT_TRUE(line.substr(line.size() - 7) == "... 200") << line;
    }
  }
}

// The log is the same bytes in every locale: a C1 control (NEL, CSI) and a character beyond
// ASCII are the client's bytes as \xHH, never a character of the locale's charset.
TEST(BoundedLogTest, ALineIsTheSameInEveryCharset) {
  for (const char* name : {"C.UTF-8", "zh_CN.GBK", "zh_HK.BIG5-HKSCS", "de_DE.ISO-8859-1"}) {
    testing::ScopedLocale locale(name);
    EXPECT_EQ(RequestLogLine("GET", "/a\xC2\x85\xC2\x9B\x85\xE4\xB8\xAD", 200),
              "GET /a\\xc2\\x85\\xc2\\x9b\\x85\\xe4\\xb8\\xad 200")
        << name;
  }
}

TEST(BoundedLogTest, CutsLongLinesAndStopsAtItsSizeSayingSoOnce) {
  char name[] = "/tmp/bounded_log_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(name), 0);  // the open file outlives its name, and the test leaves nothing
  {
    BoundedLog log(fd, {.lineBytes = 20, .totalBytes = 100, .libraryLinesPerSecond = 3});
    log.Line("short");
    log.Line(std::string(50, 'x'));
    for (int i = 0; i < 10; ++i) log.LibraryLine("lib");
    for (int i = 0; i < 20; ++i) log.Line("0123456789");
  }
  std::string text(4096, '\0');
  const ssize_t read = pread(fd, text.data(), text.size(), 0);
  EXPECT_EQ(close(fd), 0);
  ASSERT_GE(read, 0);
  text.resize(static_cast<std::size_t>(read));
  const std::string notice =
      "toolcatalog-site: the log has reached its limit of 100 bytes; nothing more is written to "
      "it until the server restarts\n";
  ASSERT_TRUE(text.ends_with(notice)) << text;
  EXPECT_EQ(text.substr(0, text.size() - notice.size()),
            "short\n" + std::string(20, 'x') +
                " [line cut]\nlib\nlib\nlib\n0123456789\n"
                "0123456789\n0123456789\n0123456789\n");
}

// The cap counts what the file held before (the launcher appends each run's log to the last).
TEST(BoundedLogTest, TheCapCountsWhatTheFileAlreadyHolds) {
  char name[] = "/tmp/bounded_log_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(name), 0);  // the open file outlives its name, and the test leaves nothing
  const std::string before(90, 'o');
  ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  {
    BoundedLog log(fd, {.lineBytes = 20, .totalBytes = 100, .libraryLinesPerSecond = 3});
    log.Line("0123456789");
    log.Line("0123456789");
  }
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  const ssize_t read = pread(fd, text.data(), text.size(), 0);
  EXPECT_EQ(close(fd), 0);
  ASSERT_GE(read, 0);
  text.resize(static_cast<std::size_t>(read));
  EXPECT_EQ(text.substr(0, 90), before);
  EXPECT_TRUE(text.substr(90).starts_with("toolcatalog-site: the log has reached its limit"))
      << text.substr(90);
}

// The open-file limit bounds the connections: each takes a descriptor, and some are the
// server's own.
TEST(ConnectionLimitTest, FitsTheDescriptorsLeft) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  for (const rlim_t soft : {rlim_t{64}, rlim_t{256}}) {
    if (saved.rlim_max != RLIM_INFINITY && soft > saved.rlim_max) continue;
    rlimit lowered = saved;
    lowered.rlim_cur = soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const unsigned limit = ConnectionLimitForMachine(4);
    EXPECT_LE(limit + 16, soft) << soft;
    EXPECT_GE(limit, soft / 2) << soft;
    // Each thread holds descriptors of its own (an epoll set, a wake-up): more threads, fewer
    // connections.
    EXPECT_LE(ConnectionLimitForMachine(16) + 24, limit) << soft;
    // However many processors, the threads fitted to this limit leave most of it to connections.
    EXPECT_GE(ConnectionLimitForMachine(ThreadsForMachine()), soft / 2) << soft;
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// Hostile clients, against a daemon in this process with a small connection limit. Waits are
// for conditions, with bounds far above what a loaded machine needs and below the library's own
// 30 s idle time-out, which alone would not be enough.
class HostileClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto add = [this](const std::string& path, std::string content) {
      SiteFile& file = files_[path];
      file.content = std::move(content);
      file.contentType = "application/octet-stream";
      SetValidators(file, 0);
    };
    add("/index.htm", "<table>index</table>");
    std::string big(kBigSize, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    add("/big.bin", std::move(big));
  }
  void TearDown() override {
    daemon_.reset();
    for (const int fd : clients_) close(fd);
  }
  void Start(std::chrono::milliseconds deadline,
             std::chrono::milliseconds grace = std::chrono::seconds(10),
             std::shared_ptr<BoundedLog> log = nullptr) {
    Listener listener = ListenOnLoopback(0);
    port_ = listener.port;
    SiteDaemon::Options options;
    options.logRequests = log != nullptr;
    options.log = std::move(log);
    options.requestDeadline = deadline;
    options.stopGrace = grace;
    options.maxConnections = kLimit;
    daemon_.emplace(files_, std::move(listener), options);
  }
  int Open() {
    const int fd = Connect(port_);
    if (fd >= 0) clients_.push_back(fd);
    return fd;
  }
  static bool Send(int fd, std::string_view bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Opens `count` connections that each send a part of a request head; false if one cannot.
  bool OpenSlowHeads(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = Open();
      if (fd < 0 || !Send(fd, "GET / HTTP/1.1\r\nHo")) return false;
    }
    return true;
  }
  // A connection kept alive after one whole request and its reply.
  int OpenIdle() {
    const int fd = Open();
    const std::string_view request = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    std::string received;
    char buffer[4096];
    if (fd < 0 || !Send(fd, request)) return -1;
    while (received.find("</table>") == std::string::npos) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return -1;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return fd;
  }
  // Whether the server has closed `fd`, waiting for it up to `wait` (what it sends meanwhile is
  // read and dropped).
  static bool ClosedWithin(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (poll(&p, 1, std::max<int>(0, static_cast<int>(left.count()))) != 1) continue;
      char buffer[4096];
      if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  static bool Open(int fd) { return !ClosedWithin(fd, std::chrono::milliseconds(0)); }
  std::string Get(std::string_view path = "/") {
    std::string bytes = Exchange(
        port_, "GET " + std::string(path) + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    const auto reply = TakeReply(bytes, false);
    return reply ? reply->statusLine.substr(9, 3) + " " + reply->body : "no reply";
  }
  // A GET of the index, tried again for up to `wait` while the server has no room.
  std::string GetWithin(std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string reply = Get();
    while (reply != "200 <table>index</table>" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      reply = Get();
    }
    return reply;
  }
  // Reads the reply to GET /big.bin on `fd` to its end; its body, or what came of it.
  static std::string ReadBig(int fd, std::chrono::milliseconds pause = {}) {
    std::string received;
    std::vector<char> buffer(64 * 1024);
    timeval timeout{20, 0};
    EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      received.append(buffer.data(), static_cast<std::size_t>(n));
      const std::size_t headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos && received.size() - headEnd - 4 >= kBigSize) break;
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    const std::size_t headEnd = received.find("\r\n\r\n");
    return headEnd == std::string::npos ? received : received.substr(headEnd + 4);
  }
  int OpenBigReply() {
    const int fd = Open();
    char first[4096];
    if (fd < 0 || !Send(fd, "GET /big.bin HTTP/1.1\r\nHost: a\r\n\r\n") ||
        recv(fd, first, sizeof first, MSG_PEEK) <= 0) {
      return -1;
    }
    return fd;
  }

  static constexpr unsigned kLimit = 200;  // room is made from 175 connections on
  static constexpr std::size_t kBigSize = 48u << 20;
  std::map<std::string, SiteFile, std::less<>> files_;
  std::optional<SiteDaemon> daemon_;
  int port_ = 0;
  std::vector<int> clients_;
};

// Each kind of client that holds a connection without finishing a request is closed at the
// request's deadline, however it trickles its bytes in.
TEST_F(HostileClientTest, EachSlowClientIsClosedAtTheRequestDeadline) {
  Start(std::chrono::seconds(2));
  struct Case {
    std::string_view what;
    std::string_view opening;  // sent at once
    std::string_view trickle;  // then a byte of it every 0.4 s
  };
  const Case cases[] = {
      {"slow head", "G",
       "ET / HTTP/1.1\r\nHost: a\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"slow body", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n",
       std::string_view("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")},
      {"idle kept alive", "", ""},
  };
  struct Client {
    const Case* c;
    int fd;
    std::size_t sent = 0;
    bool closed = false;
  };
  std::vector<Client> clients;
  for (const Case& c : cases) {
    const int fd = c.opening.empty() ? OpenIdle() : Open();
    ASSERT_GE(fd, 0) << c.what;
    if (!c.opening.empty()) {
      ASSERT_TRUE(Send(fd, c.opening)) << c.what;
    }
    clients.push_back({&c, fd});
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    bool all = true;
    for (Client& client : clients) {
      if (!client.closed && client.sent < client.c->trickle.size()) {
        send(client.fd, &client.c->trickle[client.sent++], 1, MSG_NOSIGNAL);
      }
      client.closed = client.closed || ClosedWithin(client.fd, std::chrono::milliseconds(0));
      all = all && client.closed;
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  for (const Client& client : clients) EXPECT_TRUE(client.closed) << client.c->what;
  EXPECT_EQ(Get(), "200 <table>index</table>");
}

TEST_F(HostileClientTest, ADeadlineOfZeroIsRefused) {
  EXPECT_THROW(Start(std::chrono::milliseconds(0)), std::invalid_argument);
}

// With a deadline far away, only eviction makes room for a newcomer past the limit.
TEST_F(HostileClientTest, ANewClientIsServedPastTheLimitOfSlowBodies) {
  Start(std::chrono::seconds(120));
  for (int i = 0; i < 300; ++i) {
    const int fd = Open();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Send(fd, "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\nb"));
  }
  EXPECT_EQ(GetWithin(std::chrono::seconds(20)), "200 <table>index</table>");
  EXPECT_TRUE(ClosedWithin(clients_.front(), std::chrono::seconds(5)));
  EXPECT_TRUE(Open(clients_.back())) << "the newest slow client was closed";
}

// At its limit, with no connection it may close yet (each must have waited for a second), the
// server accepts no one more: a newcomer waits in the listening queue and is answered only once
// room has been made.
TEST_F(HostileClientTest, AFullServerLeavesANewcomerInTheQueue) {
  Start(std::chrono::seconds(120));
  ASSERT_TRUE(OpenSlowHeads(kLimit));
  const std::string reply = Get();
  EXPECT_EQ(reply, "200 <table>index</table>");
  const auto closed = std::count_if(clients_.begin(), clients_.end(), [](int fd) {
    return ClosedWithin(fd, std::chrono::milliseconds(0));
  });
  EXPECT_GE(closed, 1) << "the newcomer was answered while the server held its limit";
}

// Room is made from an idle connection first, then from the request that has waited longest;
// a reply under way, though older than all of them, is never cut.
TEST_F(HostileClientTest, IdleConnectionsGoFirstAndAReplyUnderWayIsNeverCut) {
  Start(std::chrono::seconds(120));
  const int replying = OpenBigReply();  // not read yet: the reply waits on the client
  ASSERT_GE(replying, 0);
  ASSERT_TRUE(OpenSlowHeads(20));
  const int oldestHead = clients_[1];
  const int idle = OpenIdle();
  ASSERT_GE(idle, 0);
  // Its reply wholly sent, and all of them idle or waiting for longer than a connection must
  // before it is taken to make room (a second, at this deadline).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // 175 connections in all: the last of them makes room once.
  ASSERT_TRUE(OpenSlowHeads(175 - static_cast<int>(clients_.size())));
  EXPECT_TRUE(ClosedWithin(idle, std::chrono::seconds(10))) << "the idle connection stayed";
  EXPECT_TRUE(Open(oldestHead)) << "a slow head was closed before the idle connection";
  // Twenty more: the twenty slow heads that waited longest go, the reply stays.
  ASSERT_TRUE(OpenSlowHeads(20));
  EXPECT_TRUE(ClosedWithin(oldestHead, std::chrono::seconds(10)));
  EXPECT_EQ(ReadBig(replying), files_["/big.bin"].content);
}

// The request deadline bounds a request, never the reply to it: a client reading a big file for
// longer than the deadline gets all of it.
TEST_F(HostileClientTest, AReplyLongerThanTheRequestDeadlineIsNotCut) {
  Start(std::chrono::milliseconds(300));
  const int fd = OpenBigReply();
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  // 768 reads of 64 KiB, 3 ms apart: well past the deadline, however fast the machine.
  EXPECT_EQ(ReadBig(fd, std::chrono::milliseconds(3)), files_["/big.bin"].content);
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
}

// Within one rank the connection that has waited longest goes first, and only one that has waited
// for the eviction age (a second at this deadline): a connection kept alive a moment ago is not
// traded for a newcomer, though idle ones go first once they are old enough.
TEST_F(HostileClientTest, RoomIsMadeFromTheLongestWaitingOldEnoughConnection) {
  Start(std::chrono::seconds(120));
  ASSERT_TRUE(OpenSlowHeads(1));
  const int oldest = clients_[0];
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(OpenSlowHeads(172));
  const int second = clients_[1];
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Idle only now: too young to be taken, although idle connections rank first.
  const int idle = OpenIdle();
  ASSERT_GE(idle, 0);
  // The 175th connection makes room once.
  ASSERT_TRUE(OpenSlowHeads(1));
  EXPECT_TRUE(ClosedWithin(oldest, std::chrono::seconds(10))) << "the longest waiting stayed";
  EXPECT_TRUE(Open(second)) << "more than one was closed, or not the longest waiting";
  EXPECT_TRUE(Open(idle)) << "a connection idle for a moment was taken";
}

// Stopping closes the listening socket and the waiting connections at once, and lets a
// transfer under way finish.
TEST_F(HostileClientTest, AStopFinishesTheTransferUnderWayAndRefusesNewClients) {
  Start(std::chrono::seconds(120));
  const int transfer = OpenBigReply();
  ASSERT_GE(transfer, 0);
  ASSERT_TRUE(OpenSlowHeads(3));
  std::thread stop([this] { daemon_.reset(); });
  // New clients are refused while the transfer goes on.
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i) {
    const int fd = Connect(port_);
    refused = fd < 0;
    if (fd >= 0) close(fd);
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The stop has begun (the refusal says so) before the first byte of the body is read.
  std::string body = ReadBig(transfer, std::chrono::milliseconds(1));
  stop.join();
  EXPECT_TRUE(body == files_["/big.bin"].content) << body.size() << " bytes of " << kBigSize;
  EXPECT_TRUE(refused) << "a new client was still accepted while stopping";
  EXPECT_TRUE(ClosedWithin(clients_[1], std::chrono::seconds(0)));
}

// A client that never reads its reply holds a stop up for the grace time only.
TEST_F(HostileClientTest, AStopWaitsForAStalledReplyOnlySoLong) {
  Start(std::chrono::seconds(120), std::chrono::seconds(1));
  ASSERT_GE(OpenBigReply(), 0);
  const auto start = std::chrono::steady_clock::now();
  daemon_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// What a client puts into the log is cut, and the log stops at its size.
TEST_F(HostileClientTest, ClientsCannotGrowTheLogWithoutBound) {
  char name[] = "/tmp/site_log_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(name), 0);  // the open file outlives its name, and the test leaves nothing
  constexpr std::uint64_t kTotal = 64 * 1024;
  Start(std::chrono::seconds(10), std::chrono::seconds(10),
        std::make_shared<BoundedLog>(fd, BoundedLog::Limits{.totalBytes = kTotal}));
  const std::string target = "/" + std::string(4000, '\x01');
  for (int i = 0; i < 100; ++i) {
    std::string bytes =
        Exchange(port_, "GET " + target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(TakeReply(bytes, false).has_value());
  }
  daemon_.reset();
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  const ssize_t read = pread(fd, text.data(), text.size(), 0);
  EXPECT_EQ(close(fd), 0);
  ASSERT_GE(read, 0);
  text.resize(static_cast<std::size_t>(read));
  EXPECT_LE(text.size(), kTotal + 200);
  std::size_t lines = 0, notices = 0, longest = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    longest = std::max(longest, line.size());
    ++lines;
    if (line.find("the log has reached its limit") != std::string_view::npos) {
      ++notices;
    } else if (line.starts_with("GET ")) {
      // The status shows however the target escapes.
      EXPECT_TRUE(line.ends_with(" 404"))
          << line.substr(line.size() - std::min<std::size_t>(line.size(), 40));
    }
    start = end == std::string::npos ? text.size() : end + 1;
  }
  EXPECT_EQ(notices, 1u);
  EXPECT_GT(lines, 10u);
  EXPECT_LE(longest, 2048u + 16);
}

}  // namespace
}  // namespace toolcatalog
