// The page fetcher against real loopback servers, its line assembly and its charset conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback.h"
#include "page_fetcher.h"
#include "text_convert.h"

namespace toolcatalog {
namespace {

using testing::HttpServer;
using testing::RawServer;

// Checks how a response body becomes page text, first step by step in memory and then end to end
// over loopback. The early tests run tables of inputs through line joining, charset conversion and
// address encoding, whole and split. The fixture then fetches from an HTTP server with fixed
// routes, while the FetchRaw tests script the reply bytes themselves, for replies a well-behaved
// server would not send. Failure tests seed the caller's string with "before" and require a
// CInternetException that leaves it untouched.
TEST(LineJoiner, JoinsLinesWithLeadingCrLf) {
  struct Case {
    std::string body, expected;
  };
  // The line break goes before each line, not after it, and a final LF opens no further line:
  // "a\nb\n" and "a\r\nb" both give CR LF a CR LF b. A CR is dropped wherever it stands, so
  // "x\ry\rz" is one line.
  const Case cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "\r\na\r\nb"},
      {"a\r\nb", "\r\na\r\nb"},
      {"a\nb\n", "\r\na\r\nb"},
      {"a\r\n\r\nb", "\r\na\r\n\r\nb"},
      {"\n", "\r\n"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"x\ry\rz", "\r\nxyz"},
      {std::string("n\0ul\n", 5), std::string("\r\nn\0ul", 6)},
  };
  for (const Case& c : cases) {
    LineJoiner whole;
    std::string text;
    whole.Feed(c.body, text);
    EXPECT_EQ(text, c.expected) << c.body;
    LineJoiner bytewise;  // the body may arrive split anywhere
    std::string pieces;
    // One byte a call also cuts between CR and LF. There is no finishing call, so the joiner may
    // not hold back text.
    for (char ch : c.body) bytewise.Feed({&ch, 1}, pieces);
    EXPECT_EQ(pieces, c.expected) << c.body;
  }
}

TEST(ConvertUtf8, Cases) {
  struct Case {
    const char* what;
    std::string in, charset, expected;
  };
  // U+FFFD in UTF-8. GBK has no such character, so the GBK rows expect "?" in its place.
  const std::string fffd = "\xEF\xBF\xBD";
  // A sequence cut short gives one replacement for all its bytes (E4 B8), but bytes that cannot
  // begin or continue a character give one each: C0 AF gives two, ED A0 80 three. Some literals
  // are split because a hex escape would otherwise swallow the letter after it, as in "\xFFb".
  const Case cases[] = {
      {"ASCII unchanged", "<table><a href=\"x\">", "GBK", "<table><a href=\"x\">"},
      {"Chinese to GBK", "中文 加密工具", "GBK",
       "\xD6\xD0\xCE\xC4 \xBC\xD3\xC3\xDC\xB9\xA4\xBE\xDF"},
      {"Chinese to UTF-8", "中文", "UTF-8", "中文"},
      {"a character GBK lacks", "a\xF0\x9F\x98\x80z", "GBK", "a?z"},
      {"invalid byte, UTF-8",
       "a\xFF"
       "b",
       "UTF-8", "a" + fffd + "b"},
      {"invalid byte, GBK",
       "a\xFF"
       "b",
       "GBK", "a?b"},
      {"truncated at the end", "a\xE4\xB8", "UTF-8", "a" + fffd},
      {"truncated before ASCII",
       "\xE4\xB8"
       "a\xE4\xB8\xAD",
       "UTF-8", fffd + "a中"},
      {"overlong", "\xC0\xAF", "UTF-8", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", "UTF-8", fffd + fffd + fffd},
      {"lone continuation", "\x80x", "UTF-8", fffd + "x"},
      {"NUL kept", std::string("a\0b", 3), "GBK", std::string("a\0b", 3)},
      {"four-byte character", "\xF0\x9F\x98\x80", "UTF-8", "\xF0\x9F\x98\x80"},
      {"unfinished four-byte character at the end", "x\xF0\x9F\x98", "UTF-8", "x" + fffd},
      {"long text crosses the buffer", std::string(3000, 'x') + std::string(9000, '\xE4'), "UTF-8",
       std::string(3000, 'x') +
           [&] {
             // Each E4 lacks its continuation bytes and grows from one byte to three, so 12000
             // bytes in become 30000 out.
             std::string s;
             for (int i = 0; i < 9000; ++i) s += fffd;
             return s;
           }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertUtf8(c.in, c.charset), c.expected) << c.what;
    // Split anywhere, as a page arrives, the text converts the same.
    for (std::size_t cut = 0; cut <= std::min<std::size_t>(c.in.size(), 12); ++cut) {
      // The converter carries an unfinished character from one call to the next, so each cut needs
      // a fresh one.
      Utf8Converter converter(c.charset);
      std::string pieces;
      converter.Convert(std::string_view(c.in).substr(0, cut), pieces);
      converter.Convert(std::string_view(c.in).substr(cut), pieces);
      // Only here can a trailing E4 B8 be judged invalid; until then the next piece might still
      // complete it.
      converter.Finish(pieces);
      EXPECT_EQ(pieces, c.expected) << c.what << ", cut at " << cut;
    }
  }
  const std::string big(5000, '\x01');
  // 5000 one-byte characters take two bytes each and the last one two more, 10002 in all, which
  // leaves no room for a byte order mark.
  EXPECT_EQ(ConvertUtf8(big + "中", "UTF-16LE").size(), 2 * big.size() + 2);
  EXPECT_THROW(ConvertUtf8("x", "NO-SUCH-CHARSET"), std::invalid_argument);
}

TEST(EncodeRequestTarget, EncodesWhatARequestLineCannotCarry) {
  EXPECT_EQ(EncodeRequestTarget("http://h/a b.htm"), "http://h/a%20b.htm");
  EXPECT_EQ(EncodeRequestTarget("http://h/\x01\x7F\xE4"), "http://h/%01%7F%E4");
  // "%" is kept, so an address already encoded is not encoded twice (%20 does not become %2520).
  // "~", 0x7E, is the highest byte that passes as it is.
  EXPECT_EQ(EncodeRequestTarget("http://h/a%20b?x=1&y=~"), "http://h/a%20b?x=1&y=~");
}

// GoogleTest builds a new fixture for each test, so the server and any limits a test changes are
// its own.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = http_.server();
    s.Get("/lines", [](const auto&, auto& res) { res.set_content("a\r\nb\r\n", "text/html"); });
    s.Get("/nofinal", [](const auto&, auto& res) { res.set_content("a\r\nb", "text/html"); });
    s.Get("/blank", [](const auto&, auto& res) { res.set_content("a\r\n\r\nb", "text/html"); });
    s.Get("/empty", [](const auto&, auto& res) { res.set_content("", "text/html"); });
    s.Get("/missing", [](const auto&, auto& res) {
      res.status = 404;
      res.set_content("<p>not here</p>", "text/html");
    });
    s.Get("/chinese", [](const auto&, auto& res) {
      res.set_content("<td>调试器</td>\n", "text/html; charset=utf-8");
    });
    // The server matches routes against the decoded path, so this one is reached by a request for
    // /a%20b.
    s.Get("/a b", [](const auto&, auto& res) { res.set_content("spaced", "text/plain"); });
    s.Get("/moved", [](const auto&, auto& res) { res.set_redirect("/lines"); });
    s.Get("/tofile", [](const auto&, auto& res) { res.set_redirect("file:///etc/passwd"); });
    s.Get("/toftp", [](const auto&, auto& res) { res.set_redirect("ftp://127.0.0.1/x"); });
    s.Get("/loop", [](const auto&, auto& res) { res.set_redirect("/loop"); });
    s.Get("/big",
          [](const auto&, auto& res) { res.set_content(std::string(5000, 'x'), "text/plain"); });
    // Unlike /big, this reply announces no length, so the limit can only be noticed as the pieces
    // arrive.
    s.Get("/bigchunked", [](const auto&, auto& res) {
      res.set_chunked_content_provider("text/plain",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         const std::string piece(1000, 'y');
                                         sink.write(piece.data(), piece.size());
                                         // The offset counts the bytes before this piece, so the
                                         // reply ends with the twelfth piece, at 12000 bytes.
                                         if (offset > 10000) sink.done();
                                         return true;
                                       });
    });
    http_.Start();
  }

  std::string Fetch(const std::string& path, bool convert = false) {
    // No expected text contains this word, so a fetch that appended to the string, or never set
    // it, would show.
    std::string text = "before";
    fetcher_.FetchPage(http_.Root() + path, convert, text);
    return text;
  }

  // Expects the fetch to fail, and the caller's text to survive it.
  std::string FetchError(const std::string& url) {
    std::string text = "before";
    try {
      fetcher_.FetchPage(url, true, text);
    } catch (const CInternetException& e) {
      EXPECT_EQ(text, "before") << url;
      EXPECT_NE(e.ErrorCode(), 0);
      return e.what();
    }
    ADD_FAILURE() << url << " did not fail";
    return {};
  }

  HttpServer http_;
  CPageFetcher fetcher_;
};

TEST_F(FetchTest, BodiesBecomeText) {
  struct Case {
    std::string path, expected;
  };
  const Case cases[] = {
      {"lines", "\r\na\r\nb"},
      {"nofinal", "\r\na\r\nb"},
      {"blank", "\r\na\r\n\r\nb"},
      {"empty", ""},
      {"missing", "\r\n<p>not here</p>"},  // the status code is not looked at
      {"moved", "\r\na\r\nb"},
      {"a b", "\r\nspaced"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fetch(c.path), c.expected) << c.path;
}

TEST_F(FetchTest, ConvertsFromUtf8ToTheLocaleCharset) {
  // The tests run in the C locale, which counts as UTF-8.
  EXPECT_EQ(LocaleCharset(), "UTF-8");
  EXPECT_EQ(Fetch("chinese", true), "\r\n<td>调试器</td>");
  std::string gbk;
  // The target is the locale's charset, so despite its name the variable receives UTF-8 here.
  fetcher_.Utf8ToAnsi("\xFF", gbk);
  EXPECT_EQ(gbk, "\xEF\xBF\xBD");
}

TEST_F(FetchTest, FailuresThrowAndLeaveTheText) {
  fetcher_.limits.maxBodyBytes = 4096;
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/";
  struct Case {
    // Part of the message; "onnect" and "edirect" lack their first letter so that either case
    // matches.
    std::string url, mentions;
  };
  const Case cases[] = {
      {refused, "onnect"},
      {http_.Root() + "tofile", ""},
      {http_.Root() + "toftp", ""},
      {http_.Root() + "loop", "edirect"},
      {http_.Root() + "big", "larger than 4096 bytes"},
      {http_.Root() + "bigchunked", "larger than 4096 bytes"},
      {"file:///etc/passwd", ""},
      {"not an address", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string message = FetchError(c.url);
    EXPECT_NE(message.find(c.mentions), std::string::npos) << c.url << ": " << message;
    // The message must name the address the caller passed, even when a redirect led elsewhere.
    EXPECT_NE(message.find(c.url), std::string::npos) << message;
  }
}

TEST(FetchRaw, SendsExactlyTheProgramsHeaders) {
  std::string head;
  RawServer raw([&head](int fd, const std::string& request) {
    head = request;
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  CPageFetcher fetcher;
  std::string text;
  fetcher.FetchPage(raw.Root() + "debuggers.htm", true, text);
  EXPECT_EQ(text, "\r\nok");
  // The whole head is compared, so an added, missing or reordered header fails. kRequestHeaders
  // must end its own last line, since the CR LF after it is the blank line that closes the head.
  const std::string expected =
      "GET /debuggers.htm HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(raw.port()) + "\r\n" +
      std::string(kRequestHeaders) + "\r\n";
  EXPECT_EQ(head, expected);
}

TEST(FetchRaw, MalformedReplies) {
  struct Case {
    const char* what;
    std::string reply;
    bool fails;
    std::string text;
  };
  // Without a length, closing the connection is a valid end of the body; with one, it is an error,
  // as 7 bytes of 100 show. Chunk sizes are hexadecimal: "20" promises 32 bytes and 5 follow.
  const Case cases[] = {
      {"HTTP/1.0 closed without a length is read to the end", "HTTP/1.0 200 OK\r\n\r\nline1\nline2",
       false, "\r\nline1\r\nline2"},
      {"connection closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true,
       ""},
      {"chunked body cut short",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n20\r\nshort", true, ""},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n",
       true, ""},
      {"not HTTP at all", "garbage\r\n\r\n", true, ""},
  };
  for (const Case& c : cases) {
    RawServer raw([&c](int fd, const std::string&) { RawServer::Send(fd, c.reply); });
    CPageFetcher fetcher;
    std::string text = "before";
    if (c.fails) {
      EXPECT_THROW(fetcher.FetchPage(raw.Root(), true, text), CInternetException) << c.what;
      EXPECT_EQ(text, "before") << c.what;
    } else {
      fetcher.FetchPage(raw.Root(), true, text);
      EXPECT_EQ(text, c.text) << c.what;
    }
  }
}

TEST(FetchRaw, AStalledTransferFailsWithinTheLimit) {
  RawServer raw([](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
    // Keeps the connection open with 4 of 100 bytes sent, so the client sees silence rather than a
    // close.
    std::this_thread::sleep_for(std::chrono::seconds(4));
  });
  CPageFetcher fetcher;
  fetcher.limits.stallTimeoutS = 1;
  std::string text = "before";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(fetcher.FetchPage(raw.Root(), true, text), CInternetException);
  // The server lets go only after 4 seconds, so failing sooner shows that the 1-second stall limit
  // ended the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(text, "before");
}

}  // namespace
}  // namespace toolcatalog
