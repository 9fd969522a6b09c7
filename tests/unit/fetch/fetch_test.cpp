// The page fetcher against real loopback servers: its requests, limits, proxies, redirects and
// certificates, how it tells a page's encoding, and the engine's cancel.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>

#include "base/numbers.h"
#include "base/text_convert.h"
#include "fetch/direct_route.h"
#include "fetch/fetch_loop.h"
#include "fetch/page_fetcher.h"
#include "tests/support/each_vector_path.h"
#include "tests/support/fetch_page.h"
#include "tests/support/loopback.h"

namespace toolcatalog {
namespace {

using testing::HttpServer;
using testing::RawServer;

TEST(WireAddress, PlainAsciiAndTheAddressAFetchWouldRequest) {
  struct Case {
    std::string address, charset, expected;
  };
  const std::string root = "http://127.0.0.1:8936/";
  const Case cases[] = {
      {root + "files/a b.zip", "UTF-8", root + "files/a%20b.zip"},
      {root + "x.zip\r\nfile:///etc/passwd", "UTF-8", root + "x.zip%0D%0Afile:///etc/passwd"},
      {root + std::string("x.zip\0/evil", 11), "UTF-8", root + "x.zip%00/evil"},
      {root + "\x1B[2J\x7F", "UTF-8", root + "%1B[2J%7F"},
      {root + "中.zip", "UTF-8", root + "%E4%B8%AD.zip"},
      // The locale's text goes back to UTF-8 first: the site's names are UTF-8.
      {root + "\xD6\xD0.zip", "GBK", root + "%E4%B8%AD.zip"},
      {root + "a%20b.zip?x=1&y=~", "GBK", root + "a%20b.zip?x=1&y=~"},
      {root + "\xFF.zip", "GBK", root + "%FF.zip"},  // no character in GBK: kept as it was
      {root + "\x88\x66.zip", "BIG5-HKSCS", root + "%C3%8A.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WireAddress(c.address, c.charset), c.expected) << c.address << " " << c.charset;
  }
}

TEST(EncodeRequestTarget, EncodesWhatARequestLineCannotCarry) {
  EXPECT_EQ(EncodeRequestTarget("http://h/a b.htm"), "http://h/a%20b.htm");
  EXPECT_EQ(EncodeRequestTarget("http://h/\x01\x7F\xE4"), "http://h/%01%7F%E4");
  EXPECT_EQ(EncodeRequestTarget("http://h/a%20b?x=1&y=~"), "http://h/a%20b?x=1&y=~");
}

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
    s.Get("/a b", [](const auto&, auto& res) { res.set_content("spaced", "text/plain"); });
    s.Get("/moved", [](const auto&, auto& res) { res.set_redirect("/lines"); });
    s.Get("/tofile", [](const auto&, auto& res) { res.set_redirect("file:///etc/passwd"); });
    s.Get("/toftp", [](const auto&, auto& res) { res.set_redirect("ftp://127.0.0.1/x"); });
    s.Get("/loop", [](const auto&, auto& res) { res.set_redirect("/loop"); });
    s.Get("/big",
          [](const auto&, auto& res) { res.set_content(std::string(5000, 'x'), "text/plain"); });
    s.Get("/bigchunked", [](const auto&, auto& res) {
      res.set_chunked_content_provider("text/plain",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         const std::string piece(1000, 'y');
                                         sink.write(piece.data(), piece.size());
                                         if (offset > 10000) sink.done();
                                         return true;
                                       });
    });
    http_.Start();
  }

  std::string Fetch(const std::string& path, bool convert = false) {
    std::string text = "before";
    testing::FetchPage(fetcher_, http_.Root() + path, convert, text);
    return text;
  }

  // Expects the fetch to fail, and the caller's text to survive it.
  std::string FetchError(const std::string& url) {
    std::string text = "before";
    try {
      testing::FetchPage(fetcher_, url, true, text);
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
  EXPECT_EQ(ConvertUtf8("\xFF", LocaleCharset()), "\xEF\xBF\xBD");
}

TEST_F(FetchTest, FailuresThrowAndLeaveTheText) {
  fetcher_.limits.maxBodyBytes = 4096;
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/";
  struct Case {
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
  testing::FetchPage(fetcher, raw.Root() + "debuggers.htm", true, text);
  EXPECT_EQ(text, "\r\nok");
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
      EXPECT_THROW(testing::FetchPage(fetcher, raw.Root(), true, text), CInternetException)
          << c.what;
      EXPECT_EQ(text, "before") << c.what;
    } else {
      testing::FetchPage(fetcher, raw.Root(), true, text);
      EXPECT_EQ(text, c.text) << c.what;
    }
  }
}

TEST(FetchRaw, AStalledTransferFailsWithinTheLimit) {
  RawServer raw([](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
    RawServer::HoldOpen(fd, std::chrono::seconds(60));
  });
  CPageFetcher fetcher;
  fetcher.limits.floorWindowMs = 1000;
  std::string text = "before";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(testing::FetchPage(fetcher, raw.Root(), true, text), CInternetException);
  // A second's window, where the server would hold the fetch for a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(text, "before");
}

}  // namespace
}  // namespace toolcatalog

namespace toolcatalog {
namespace {

using testing::HttpServer;
using testing::RawServer;

// A port on 127.0.0.2 that counts the connections made to it.
class OtherHostListener {
 public:
  OtherHostListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(0x7F000002);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 4) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.2");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~OtherHostListener() { close(fd_); }
  int Connections() {
    int count = 0;
    for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; ++count) close(c);
    return count;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sets environment variables for the scope (unset for a null value), restoring them after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (value != nullptr) {
        EXPECT_EQ(setenv(name, value, 1), 0) << name;
      } else {
        EXPECT_EQ(unsetenv(name), 0) << name;
      }
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        EXPECT_EQ(setenv(name.c_str(), old->c_str(), 1), 0) << name;
      } else {
        EXPECT_EQ(unsetenv(name.c_str()), 0) << name;
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(FetchProxy, LoopbackHostsAreKnownInEveryForm) {
  const struct {
    const char* url;
    bool direct;
  } cases[] = {
      {"http://127.0.0.1:8936/", true},
      {"http://127.0.0.2/x.htm", true},
      {"http://127.255.255.254/", true},
      {"http://127.1/", true},
      {"http://0x7f.0.0.1/", true},
      {"http://2130706433/", true},
      {"http://localhost:99/", true},
      {"http://LocalHost./", true},
      {"https://localhost/", true},
      {"http://[::1]:8936/", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://u:p@127.0.0.1/", true},
      {"http://128.0.0.1/", false},
      {"http://126.255.255.255/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"http://localhost.example/", false},
      {"http://127.0.0.1.example/", false},
      {"http://mylocalhost/", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GoesDirect(c.url), c.direct) << c.url;
}

// A proxy in the environment never stands in for a server on loopback, whatever no_proxy says,
// and still carries every other fetch.
TEST(FetchProxy, LoopbackGoesDirectOtherHostsThroughTheProxy) {
  std::mutex mutex;
  std::vector<std::string> asked;
  RawServer proxy([&](int fd, const std::string& request) {
    {
      const std::lock_guard lock(mutex);
      asked.push_back(request.substr(0, request.find("\r\n")));
    }
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nfrom the proxy");
  });
  HttpServer site;
  site.Page("/p.htm", "from the site");
  ASSERT_TRUE(site.Start());
  HttpServer second;
  second.Page("/p.htm", "from the site");
  ASSERT_TRUE(second.Start("127.0.0.2"));
  HttpServer v6;
  v6.Page("/p.htm", "from the site");
  const bool haveV6 = v6.Start("::1");
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string port = std::to_string(site.port());
  std::vector<std::string> direct = {site.Root() + "p.htm", "http://localhost:" + port + "/p.htm",
                                     "http://127.1:" + port + "/p.htm", second.Root() + "p.htm"};
  if (haveV6) direct.push_back(v6.Root() + "p.htm");
  for (const char* noProxy : {static_cast<const char*>(nullptr), "", "example.org", "-"}) {
    const ScopedEnvironment environment({{"http_proxy", proxyUrl.c_str()},
                                         {"HTTP_PROXY", nullptr},
                                         {"all_proxy", proxyUrl.c_str()},
                                         {"ALL_PROXY", nullptr},
                                         {"no_proxy", noProxy},
                                         {"NO_PROXY", nullptr}});
    CPageFetcher fetcher;
    for (const std::string& url : direct) {
      std::string text;
      testing::FetchPage(fetcher, url, true, text);
      EXPECT_EQ(text, "\r\nfrom the site") << url << " no_proxy=" << (noProxy ? noProxy : "unset");
    }
    std::string text;
    testing::FetchPage(fetcher, "http://catalogue.invalid/p.htm", true, text);
    EXPECT_EQ(text, "\r\nfrom the proxy");
  }
  const std::lock_guard lock(mutex);
  // The proxy was asked only for the other host, once for each setting of no_proxy.
  EXPECT_EQ(asked, std::vector<std::string>(4, "GET http://catalogue.invalid/p.htm HTTP/1.1"));
}

// A proxy variable libcurl cannot use fails as the proxy's fault, and its password never shows,
// whatever form the variable takes.
TEST(FetchProxy, AProxyThatCannotBeUsedIsSaidSoWithoutItsPassword) {
  const struct {
    std::string proxy;
    FetchFailure failure;
  } cases[] = {
      {"user:SECRET@127.0.0.1:99999", FetchFailure::kProxy},
      {"http://user:SE CRET@127.0.0.1:9/", FetchFailure::kProxy},
      {"http://user:SE#CRET@127.0.0.1:9/", FetchFailure::kProxy},
      {"http://user:SE/CRET@127.0.0.1:9/", FetchFailure::kProxy},
      {"http://user:SECRET@proxy.invalid:1/", FetchFailure::kProxy},
      {"user:SE\"CRET@proxy.invalid:1", FetchFailure::kProxy},
      {"http://user:SE'CRET@127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/",
       FetchFailure::kConnect},
  };
  for (const auto& c : cases) {
    const ScopedEnvironment environment(
        {{"http_proxy", c.proxy.c_str()}, {"no_proxy", nullptr}, {"NO_PROXY", nullptr}});
    CPageFetcher fetcher;
    std::string text;
    try {
      testing::FetchPage(fetcher, "http://catalogue.invalid/p.htm", true, text);
      ADD_FAILURE() << c.proxy << ": fetched";
    } catch (const CInternetException& e) {
      EXPECT_EQ(e.Failure(), c.failure) << c.proxy << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("CRET"), std::string::npos) << e.what();
    }
  }
}

// The rule on its own, for origins no loopback test can have (the default ports).
TEST(FetchRedirects, TheRuleIsTheRootsOrigin) {
  const struct {
    std::string root, from, to;
    RedirectVerdict verdict;
  } cases[] = {
      {"http://h.example/", "http://h.example/a", "http://h.example:80/b",
       RedirectVerdict::kFollow},
      {"http://h.example/", "http://h.example/a", "https://h.example/b", RedirectVerdict::kFollow},
      {"http://h.example/", "https://h.example/b", "https://H.example:443/c",
       RedirectVerdict::kFollow},
      {"http://h.example:8080/", "http://h.example:8080/a", "https://h.example/b",
       RedirectVerdict::kOffSite},
      {"http://h.example/", "http://h.example/a", "https://h.example:8443/b",
       RedirectVerdict::kOffSite},
      {"http://h.example/", "http://h.example/a", "http://h.example:8080/b",
       RedirectVerdict::kOffSite},
      {"http://h.example/", "http://h.example/a", "http://g.example/b", RedirectVerdict::kOffSite},
      {"https://h.example/", "https://h.example/a", "http://h.example/b",
       RedirectVerdict::kDowngrade},
      {"http://h.example/", "https://h.example/a", "http://h.example/b",
       RedirectVerdict::kDowngrade},
      {"https://h.example/", "https://h.example/a", "http://g.example/b",
       RedirectVerdict::kDowngrade},
      {"http://[::1]:81/", "http://[::1]:81/a", "http://[::1]:81/b", RedirectVerdict::kFollow},
      {"http://[::1]:81/", "http://[::1]:81/a", "http://[::1]:82/b", RedirectVerdict::kOffSite},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JudgeRedirect(c.root, c.from, c.to), c.verdict)
        << c.root << " " << c.from << " -> " << c.to;
  }
}

// Redirects against real servers: which statuses are followed, and where to.
TEST(FetchRedirects, AreFollowedOnlyWithinTheSitesOrigin) {
  HttpServer otherPort;
  otherPort.Page("/page.htm", "other port");
  otherPort.Start();
  OtherHostListener otherHost;
  testing::HttpsServer https(TOOLCATALOG_TEST_CERTIFICATES);
  https.server().Get("/page.htm", [&otherPort](const auto&, auto& res) {
    res.set_redirect(otherPort.Root() + "page.htm");
  });
  https.Start();

  HttpServer site;
  auto redirect = [&site](const std::string& path, const std::string& to, int status = 302) {
    site.server().Get(path, [to, status](const auto&, auto& res) {
      res.status = status;
      res.set_header("Location", to);
      res.set_content("<a>the " + std::to_string(status) + " body</a>", "text/html");
    });
  };
  site.Page("/page.htm", "same site");
  redirect("/relative", "/page.htm");
  redirect("/port", otherPort.Root() + "page.htm");
  redirect("/other-host", "http://127.0.0.2:" + std::to_string(otherHost.port()) + "/x.htm");
  redirect("/host-name", "http://localhost:" + std::to_string(otherPort.port()) + "/page.htm");
  redirect("/https", "https://127.0.0.1:" + std::to_string(https.port()) + "/page.htm");
  redirect("/chain", "/relative");
  redirect("/secret",
           "http://user:s3cret@127.0.0.2:" + std::to_string(otherHost.port()) + "/x.htm");
  for (const int status : {300, 301, 303, 304, 305, 307, 308}) {
    redirect("/status" + std::to_string(status), "/page.htm", status);
  }
  site.Start();

  struct Case {
    std::string path, text;  // the page's text when it is fetched
    FetchFailure failure;    // else how it fails
    std::string failedUrl, mentions;
  };
  const std::string httpsPage = "https://127.0.0.1:" + std::to_string(https.port()) + "/page.htm";
  const std::vector<Case> cases = {
      {"relative", "\r\nsame site", {}, "", ""},
      {"chain", "\r\nsame site", {}, "", ""},
      {"status301", "\r\nsame site", {}, "", ""},
      {"status303", "\r\nsame site", {}, "", ""},
      {"status307", "\r\nsame site", {}, "", ""},
      {"status308", "\r\nsame site", {}, "", ""},
      // No browser follows these: their body is the page.
      {"status300", "\r\n<a>the 300 body</a>", {}, "", ""},
      {"status304", "", {}, "", ""},
      {"status305", "\r\n<a>the 305 body</a>", {}, "", ""},
      // The port is part of the origin.
      {"port", "", FetchFailure::kOffSite, site.Root() + "port",
       "redirected off the catalogue site to " + otherPort.Root() + "page.htm"},
      {"other-host", "", FetchFailure::kOffSite, site.Root() + "other-host",
       "redirected off the catalogue site to http://127.0.0.2:"},
      {"host-name", "", FetchFailure::kOffSite, site.Root() + "host-name",
       "redirected off the catalogue site to http://localhost:"},
      // Up to https only from port 80 to 443.
      {"https", "", FetchFailure::kOffSite, site.Root() + "https",
       "redirected off the catalogue site to " + httpsPage},
      {"secret", "", FetchFailure::kOffSite, site.Root() + "secret",
       "redirected off the catalogue site to http://user:***@127.0.0.2:"},
  };
  CPageFetcher fetcher;
  for (const Case& c : cases) {
    std::string text = "before";
    try {
      testing::FetchPage(fetcher, site.Root() + c.path, false, text);
      EXPECT_EQ(text, c.text) << c.path;
      EXPECT_TRUE(c.mentions.empty()) << c.path << " was fetched";
    } catch (const CInternetException& e) {
      EXPECT_FALSE(c.mentions.empty()) << c.path << ": " << e.what();
      EXPECT_EQ(e.Failure(), c.failure) << c.path << ": " << e.what();
      EXPECT_EQ(e.Url(), c.failedUrl) << c.path;
      EXPECT_NE(e.Reason().find(c.mentions), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
      EXPECT_EQ(text, "before");
    }
  }
  EXPECT_EQ(otherHost.Connections(), 0) << "the other host was asked";

  // https down to http, on the https site itself: refused as a downgrade. Its certificate is the
  // test authority's.
  CPageFetcher trusting;
  trusting.limits.caFile = std::string(TOOLCATALOG_TEST_CERTIFICATES) + "/ca.pem";
  std::string text;
  try {
    testing::FetchPage(trusting, https.Root() + "page.htm", false, text);
    ADD_FAILURE() << "followed down to http";
  } catch (const CInternetException& e) {
    EXPECT_EQ(e.Failure(), FetchFailure::kDowngrade) << e.what();
    EXPECT_NE(e.Reason().find("refused a redirect from https down to unencrypted http: " +
                              otherPort.Root() + "page.htm"),
              std::string::npos)
        << e.what();
  }

  // The site is the root's origin even for an address the root does not begin.
  FetchRequest request{otherPort.Root() + "page.htm", false, "http://catalog.invalid/"};
  struct Collect : IPageSink {
    void Append(std::string_view) override {}
  } sink;
  EXPECT_NO_THROW(fetcher.Fetch({otherPort.Root() + "page.htm", false, otherPort.Root()}, sink));
  EXPECT_NO_THROW(fetcher.Fetch(request, sink));  // no redirect, nothing to refuse
}

// A certificate file that is no regular file fails the fetch before anything is sent.
TEST(FetchCertificates, AFileThatIsNoRegularFileFailsBeforeTheNetwork) {
  testing::HttpsServer https(TOOLCATALOG_TEST_CERTIFICATES);
  int asked = 0;
  https.server().Get("/page.htm", [&asked](const auto&, auto& res) {
    ++asked;
    res.set_content("x", "text/html");
  });
  https.Start();
  char folder[] = "/tmp/toolcatalog_ca_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/ca.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {fifo, std::string(folder), std::string("/dev/zero")}) {
    CPageFetcher fetcher;
    fetcher.limits.caFile = file;
    std::string text;
    try {
      testing::FetchPage(fetcher, https.Root() + "page.htm", false, text);
      ADD_FAILURE() << file << " was used";
    } catch (const CInternetException& e) {
      EXPECT_EQ(e.Failure(), FetchFailure::kCertificate) << e.what();
      EXPECT_NE(e.Reason().find("the certificate file " + file + " is "), std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(asked, 0);
  std::remove(fifo.c_str());
  rmdir(folder);
}

// Runs `work` in a child process; its peak resident memory in KiB, or -1 when `work` failed.
long ChildPeakKiB(const std::function<bool()>& work) {
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

// Counts the text of a page without keeping it, as the link scanner does.
class CountingSink : public IPageSink {
 public:
  void Append(std::string_view piece) override { size += piece.size(); }
  std::uint64_t size = 0;
};

TEST(FetchMemory, TheLimitCountsTheBytesReceivedNotTheText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make peak memory meaningless";
#endif
  // 255 MiB of 0xFF: each byte becomes a three-byte U+FFFD. The page is within the 256 MiB limit,
  // so its 765 MiB of text all comes through, a piece at a time.
  constexpr std::size_t kBody = std::size_t{255} << 20;
  auto server = [](bool chunked) {
    return [chunked](int fd, const std::string&) {
      const std::string piece(std::size_t{1} << 20, '\xFF');
      if (chunked) {
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (std::size_t sent = 0; sent < kBody; sent += piece.size()) {
          if (!RawServer::Send(fd, "100000\r\n" + piece + "\r\n")) return;
        }
        RawServer::Send(fd, "0\r\n\r\n");
      } else {
        RawServer::Send(fd,
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
        for (std::size_t sent = 0; sent < kBody; sent += piece.size()) {
          if (!RawServer::Send(fd, piece)) return;
        }
      }
    };
  };
  RawServer small([](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xFF\xFF");
  });
  const long fixed = ChildPeakKiB([&] {
    std::string text;
    testing::FetchPage(g_pageFetcher, small.Root(), true, text);
    return text.size() == 8;
  });
  ASSERT_GT(fixed, 0);
  for (const bool chunked : {false, true}) {
    RawServer big(server(chunked));
    const long peak = ChildPeakKiB([&] {
      CountingSink sink;
      g_pageFetcher.Fetch({big.Root(), true, {}}, sink);
      return sink.size == 2 + 3 * kBody;
    });
    ASSERT_GT(peak, 0) << "the page's text did not all come through";
    const double ratio = static_cast<double>(peak - fixed) * 1024 / kBody;
    std::printf("%s: peak %ld KiB, fixed cost %ld KiB, %.2f x the body\n",
                chunked ? "chunked" : "with a length", peak, fixed, ratio);
    EXPECT_LT(ratio, 1.5) << (chunked ? "chunked" : "with a length");
  }
}

// Tells the server when the sink has received text.
class FirstPieceSink : public IPageSink {
 public:
  void Append(std::string_view piece) override {
    text.append(piece);
    arrived = true;
  }
  std::string text;
  std::atomic<bool> arrived{false};
};

TEST(FetchSink, TextIsHandedOnWhileThePageArrives) {
  FirstPieceSink sink;
  std::atomic<bool> sawItInTime{false};
  RawServer raw([&](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nfirst\n");
    // The rest waits until the first line has reached the sink (or 5 s).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!sink.arrived && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sawItInTime = sink.arrived.load();
    RawServer::Send(fd, "second\n");
  });
  CPageFetcher fetcher;
  fetcher.Fetch({raw.Root(), true, {}}, sink);
  EXPECT_TRUE(sawItInTime);
  EXPECT_EQ(sink.text, "\r\nfirst\r\nsecond");
}

// Pages are read in the charset they declare (their Content-Type, else a <meta> in their first
// KiB) when iconv knows it and ASCII reads as ASCII in it, else as UTF-8; a fetch tells when one
// may be in another encoding: its Content-Type names a charset that could not be read, it begins
// with a UTF-16 or UTF-32 byte-order mark, or most of what it holds beyond ASCII is not UTF-8 (at
// least kMostlyInvalidFrom invalid sequences, and more of them than characters beyond ASCII). Only
// the page's own reply counts. The text a page becomes: every line preceded by CR LF.
std::string Joined(const std::string& page) {
  std::string text = "\r\n";
  for (const char c : page) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (text.ends_with("\r\n") && page.ends_with('\n')) text.resize(text.size() - 2);
  return text;
}

class TextSink : public IPageSink {
 public:
  void Append(std::string_view piece) override { text += piece; }
  std::string text;
};

TEST(FetchEncoding, TheHeaderTheMarkAndTheBytesTellAPageThatMayNotBeUtf8) {
  const std::string utf8 = "<table><a href=\"a.htm\">加密工具</a><a href=\"b.htm\">调试器</a>\n";
  const std::string gbk = ConvertUtf8(utf8, "GBK");
  const std::string ascii = "<table><a href=\"a.htm\">Cocoon</a>\n";
  // ASCII text as UTF-16 or UTF-32, behind its byte-order mark.
  auto wide = [&](std::string mark, std::size_t width, bool big) {
    for (const char c : ascii) {
      std::string unit(width, '\0');
      unit[big ? width - 1 : 0] = c;
      mark += unit;
    }
    return mark;
  };
  // `n` names with a Latin-1 é each: n invalid sequences in a page of ASCII.
  auto latin1 = [&](int n) {
    std::string page = ascii;
    for (int i = 0; i < n; ++i) page += "<a href=\"c.htm\">Caf\xE9</a>\n";
    return page;
  };
  std::string bigUtf8;
  for (int i = 0; i < 100; ++i) bigUtf8 += utf8;
  // The UTF-8 page in pieces of four bytes, most of them ending inside a character.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < utf8.size(); at += 4) pieces.push_back(utf8.substr(at, 4));
  const long any = -1;
  struct Case {
    const char* what;
    std::string contentType;
    std::vector<std::string> body;
    EncodingDoubt doubt;
    std::string charset;
    long characters = any, invalid = any;
    std::string text = {};  // the page's text (UTF-8 here), when it is checked
  };
  const Case cases[] = {
      {"utf-8", "text/html; charset=utf-8", {utf8}, EncodingDoubt::kNone, "", 7, 0},
      {"UTF8 quoted", "text/html;charset=\"UTF8\"", {utf8}, EncodingDoubt::kNone, ""},
      {"US-ASCII", "text/html; charset=US-ASCII", {ascii}, EncodingDoubt::kNone, ""},
      {"no charset", "text/html", {utf8}, EncodingDoubt::kNone, ""},
      {"no Content-Type", "", {utf8}, EncodingDoubt::kNone, ""},
      {"an empty charset", "text/html; charset=", {utf8}, EncodingDoubt::kNone, ""},
      // A charset the page declares is read: nothing to doubt, and its text is the page's.
      {"gbk", "text/html; charset=gbk", {gbk}, EncodingDoubt::kNone, "", 7, 0, Joined(utf8)},
      {"GB2312 among parameters",
       "text/html; level=1; Charset=\"GB2312\"; q=0.5",
       {gbk},
       EncodingDoubt::kNone,
       "",
       7,
       0,
       Joined(utf8)},
      {"iso-8859-1, read as browsers do (windows-1252)",
       "text/html; charset=iso-8859-1",
       {latin1(2) + "\x80"},
       EncodingDoubt::kNone,
       "",
       3,
       0,
       Joined(ascii + "<a href=\"c.htm\">Café</a>\n<a href=\"c.htm\">Café</a>\n€")},
      {"windows-1251",
       "text/html; charset=windows-1251",
       {"<a href=\"r.htm\">\xCF\xF0\xE8\xE2\xE5\xF2</a>"},
       EncodingDoubt::kNone,
       "",
       6,
       0,
       Joined("<a href=\"r.htm\">Привет</a>")},
      {"big5, in pieces cut inside characters",
       "text/html; charset=big5",
       {"<a href=\"a.htm\">\xA5", "\x5C\xAF", "\xE0</a>"},
       EncodingDoubt::kNone,
       "",
       2,
       0,
       Joined("<a href=\"a.htm\">功能</a>")},
      {"BIG5-HKSCS, a character iconv holds back at the end",
       "text/html; charset=Big5-HKSCS",
       {"<a href=\"a.htm\">\x88\x66"},
       EncodingDoubt::kNone,
       "",
       1,
       0,
       Joined("<a href=\"a.htm\">Ê")},
      // A trail byte that is "\" in ASCII: the scanner sees the page's own backslashes only.
      {"Shift_JIS",
       "text/html; charset=Shift_JIS",
       {"<a href=\"a.htm\">\x83\x5C\x83\x74\x83\x67</a>"},
       EncodingDoubt::kNone,
       "",
       3,
       0,
       Joined("<a href=\"a.htm\">ソフト</a>")},
      {"gb18030",
       "text/html; charset=GB18030",
       {ConvertUtf8(utf8, "GB18030")},
       EncodingDoubt::kNone,
       "",
       7,
       0,
       Joined(utf8)},
      {"a byte no character begins, in GBK",
       "text/html; charset=gbk",
       {"<a href=\"a.htm\">\xFF\xBC\xD3</a>"},
       EncodingDoubt::kNone,
       "",
       2,
       0,
       Joined("<a href=\"a.htm\">\uFFFD加</a>")},
      // Declared in the page itself, in its first KiB.
      {"<meta charset> in the page",
       "text/html",
       {"<html><head><meta charset=\"gbk\"><title>\xBC\xD3</title></head>" + gbk},
       EncodingDoubt::kNone,
       "",
       8,
       0,
       Joined("<html><head><meta charset=\"gbk\"><title>加</title></head>" + utf8)},
      {"<meta http-equiv> in the page, cut between pieces",
       "",
       {"<meta http-equiv=\"Content-Type\" conte", "nt=\"text/html; charset=big5\">\xA5\x5C"},
       EncodingDoubt::kNone,
       "",
       1,
       0,
       Joined("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">功")},
      {"a <meta> past the first KiB is not looked for",
       "text/html",
       {std::string(1100, ' ') + "<meta charset=gbk>" + gbk},
       EncodingDoubt::kMostlyInvalid,
       ""},
      {"a charset iconv does not know",
       "text/html; charset=x-nonsense",
       {ascii},
       EncodingDoubt::kDeclared,
       "x-nonsense"},
      {"utf-16, which its mark confirms",
       "text/html; charset=utf-16",
       {wide("\xFF\xFE", 2, false)},
       EncodingDoubt::kDeclared,
       "utf-16"},
      {"a charset of control bytes, made printable",
       "text/html; charset=\x1B[31mX\x07",
       {ascii},
       EncodingDoubt::kDeclared,
       "\\x1b[31mX\\x07"},
      {"UTF-16LE mark",
       "text/html",
       {wide("\xFF\xFE", 2, false)},
       EncodingDoubt::kByteOrderMark,
       "UTF-16LE"},
      {"UTF-16BE mark", "", {wide("\xFE\xFF", 2, true)}, EncodingDoubt::kByteOrderMark, "UTF-16BE"},
      {"UTF-32LE mark",
       "text/html; charset=utf-8",
       {wide(std::string("\xFF\xFE\0\0", 4), 4, false)},
       EncodingDoubt::kByteOrderMark,
       "UTF-32LE"},
      {"UTF-32BE mark, a byte at a time",
       "",
       {std::string(1, '\0'), std::string(1, '\0'), "\xFE", "\xFF" + wide("", 4, true)},
       EncodingDoubt::kByteOrderMark,
       "UTF-32BE"},
      {"UTF-8 mark", "text/html", {"\xEF\xBB\xBF" + utf8}, EncodingDoubt::kNone, "", 8, 0},
      {"GBK with no charset", "text/html", {gbk}, EncodingDoubt::kMostlyInvalid, ""},
      {"Latin-1, eight names", "text/html", {latin1(8)}, EncodingDoubt::kMostlyInvalid, "", 0, 8},
      {"Latin-1, seven names", "text/html", {latin1(7)}, EncodingDoubt::kNone, "", 0, 7},
      {"ten stray bytes in a big UTF-8 page",
       "text/html",
       {bigUtf8 + "\xFF\xFE\x80\xC0\xF5\xFF\xFE\x80\xC0\xF5"},
       EncodingDoubt::kNone,
       "",
       700,
       10},
      {"as many invalid as characters",
       "",
       {latin1(9) + "é ü ö ä ß ñ ç å ø"},
       EncodingDoubt::kNone,
       "",
       9,
       9},
      {"one invalid more",
       "",
       {latin1(10) + "é ü ö ä ß ñ ç å ø"},
       EncodingDoubt::kMostlyInvalid,
       "",
       9,
       10},
      {"UTF-8 in pieces cut inside characters", "text/html", pieces, EncodingDoubt::kNone, "", 7,
       0},
  };
  for (const Case& c : cases) {
    RawServer raw([&c](int fd, const std::string&) {
      std::size_t length = 0;
      for (const std::string& piece : c.body) length += piece.size();
      std::string head = "HTTP/1.1 200 OK\r\n";
      if (!c.contentType.empty()) head += "Content-Type: " + c.contentType + "\r\n";
      if (!RawServer::Send(fd, head + "Content-Length: " + std::to_string(length) + "\r\n\r\n"))
        return;
      for (const std::string& piece : c.body) {
        if (!RawServer::Send(fd, piece)) return;
        if (c.body.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    CPageFetcher fetcher;
    TextSink sink;
    const PageEncoding encoding = fetcher.Fetch({raw.Root() + "page.htm", true, {}}, sink);
    if (!c.text.empty()) {
      EXPECT_EQ(sink.text, c.text) << c.what;
    }
    EXPECT_EQ(encoding.doubt, c.doubt) << c.what;
    EXPECT_EQ(encoding.charset, c.charset) << c.what;
    if (c.characters != any) {
      EXPECT_EQ(encoding.characters, static_cast<std::uint64_t>(c.characters)) << c.what;
    }
    if (c.invalid != any) {
      EXPECT_EQ(encoding.invalid, static_cast<std::uint64_t>(c.invalid)) << c.what;
    }
  }

  // A redirect's head and body are not the page's.
  RawServer site([&](int fd, const std::string& head) {
    if (head.starts_with("GET /moved.htm ")) {
      RawServer::Send(fd,
                      "HTTP/1.1 302 Found\r\nLocation: /page.htm\r\nContent-Type: text/html; "
                      "charset=gbk\r\nContent-Length: " +
                          std::to_string(gbk.size()) + "\r\n\r\n" + gbk);
    } else {
      RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(utf8.size()) +
                              "\r\n\r\n" + utf8);
    }
  });
  CPageFetcher fetcher;
  CountingSink sink;
  const PageEncoding moved = fetcher.Fetch({site.Root() + "moved.htm", true, {}}, sink);
  EXPECT_EQ(moved, (PageEncoding{EncodingDoubt::kNone, "", 7, 0}));
}

// The engine's cancel: a load whose server holds it open for a minute, and whose progress floor
// would let it wait two, ends cancelled as soon as the engine's thread sees the cancel; the
// engine then runs the next load.
TEST(FetchEngine, ACancelEndsALoadTheServerHoldsOpen) {
  RawServer stall([](int fd, const std::string&) {
    if (RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<table>")) {
      RawServer::HoldOpen(fd, std::chrono::seconds(60));
    }
  });
  struct Load : IPageLoad {
    void Begin(const ResponseHead&) override { begun = true; }
    void Append(std::string_view) override {}
    void Ended(std::exception_ptr error, const PageEncoding&) override {
      try {
        if (error) std::rethrow_exception(error);
      } catch (const FetchCancelled&) {
        cancelled = true;
      } catch (...) {
      }
      ended = true;
    }
    std::atomic<bool> begun{false}, ended{false}, cancelled{false};
  };
  CPageFetcher fetcher;
  fetcher.limits.floorWindowMs = 120'000;
  const auto load = std::make_shared<Load>();
  const LoadId id = fetcher.Start({stall.Root(), true, {}}, load);
  auto waitFor = [](const std::atomic<bool>& flag) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return flag.load();
  };
  ASSERT_TRUE(waitFor(load->begun));
  EXPECT_FALSE(load->ended);
  fetcher.Cancel(id);
  ASSERT_TRUE(waitFor(load->ended)) << "the cancelled load went on";
  EXPECT_TRUE(load->cancelled);
  std::string text;
  testing::HttpServer http;
  http.Page("/", "after");
  http.Start();
  EXPECT_NO_THROW(testing::FetchPage(fetcher, http.Root(), true, text));
}

}  // namespace
}  // namespace toolcatalog
