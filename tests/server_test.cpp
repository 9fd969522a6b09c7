// toolcatalog-site over real loopback connections: each request of a table, written byte for byte,
// against the status, headers and body it must get back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "site_process.h"
#include "site_root.h"

namespace toolcatalog {
namespace {

namespace fs = std::filesystem;

struct Reply {
  std::string statusLine;
  // A multimap keeps a repeated field as separate entries, so a test can require exactly one
  // Content-Length.
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends `request` as it is on a fresh connection and reads until the server closes it.
std::string Exchange(int port, std::string_view request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  }
  close(fd);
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
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

// `name` must be in lower case, as TakeReply stores it. An absent field gives "(none)", which lets
// a table demand that a header is missing with the same comparison it uses for a value.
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
    site_ = std::make_unique<testing::SiteProcess>(TOOLCATALOG_SITE_SERVER, dir_.string());
    const std::string_view prefix = "http://127.0.0.1:";
    if (!site_->Root().empty()) port_ = std::stoi(site_->Root().substr(prefix.size()));
  }
  static void TearDownTestSuite() {
    site_.reset();
    fs::remove_all(dir_);
  }
  void SetUp() override { ASSERT_NE(port_, 0) << "toolcatalog-site did not start"; }

  // Static because the suite's static functions fill them, while each test runs in a fixture
  // object of its own.
  static inline fs::path dir_;
  static inline std::unique_ptr<testing::SiteProcess> site_;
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
      {"a folder", "/sub", "", "404", "not found\n"},
      {"POST", "/digits.txt", "Content-Length: 3\r\n", "405", "only GET and HEAD\n", "(none)",
       "POST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string request = std::string(c.method) + " " + std::string(c.target) +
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
  // An HTTP/1.0 request that does not ask for keep-alive is followed by a close, so Exchange ends
  // without a Connection field.
  std::string get = Exchange(port_, "GET /digits.txt HTTP/1.0\r\n\r\n");
  std::string head = Exchange(port_, "HEAD /digits.txt HTTP/1.0\r\n\r\n");
  const auto getReply = TakeReply(get, false), headReply = TakeReply(head, true);
  ASSERT_TRUE(getReply && headReply);
  // The two replies may be made in different seconds, so Date is left out of the comparison. The
  // map is taken by value, so the erase changes a copy and the replies stay whole.
  auto withoutDate = [](std::multimap<std::string, std::string> headers) {
    headers.erase("date");
    return headers;
  };
  EXPECT_EQ(headReply->statusLine, getReply->statusLine);
  EXPECT_EQ(withoutDate(headReply->headers), withoutDate(getReply->headers));
  EXPECT_EQ(Header(*getReply, "content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(Header(*getReply, "accept-ranges"), "bytes");
  // TakeReply was told this is a HEAD reply and took the head alone, so any body the server had
  // sent would be left here.
  EXPECT_EQ(head, "");
}

TEST_F(ServerTest, AnswersLongRequestHeadsAndRefusesHugeOnes) {
  struct Case {
    std::size_t headerBytes;
    std::string_view status;
  };
  // The two sizes lie on either side of the server's limit for a request head. The test fixes that
  // 9000 bytes pass and 20000 do not, but not where between them the limit is.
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
  // Each call removes the reply it returns, so the order of these three statements is the order in
  // which the replies arrived. They are separate statements because each needs what the one before
  // left in `bytes`.
  const auto first = TakeReply(bytes, false);
  const auto second = TakeReply(bytes, false);
  const auto third = TakeReply(bytes, false);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->body, "0123456789");
  EXPECT_EQ(second->statusLine.substr(0, 12), "HTTP/1.1 206");
  // "sub page" has 8 bytes, so bytes=4- means positions 4 to 7, the word after the space.
  EXPECT_EQ(second->body, "page");
  EXPECT_EQ(third->body, "");
  EXPECT_EQ(Header(*third, "content-length"), "0");
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace toolcatalog
