// Every network fault and odd reply the program can meet, through the fetcher and the browsing
// commands (a failed fetch keeps the rows already listed) and through toolcatalog-cli (rows, or
// exit 1 with a readable error). None may crash or hang.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "catalog/browsing.h"
#include "tests/support/child_process.h"
#include "tests/support/fetch_page.h"
#include "tests/support/generated_page.h"
#include "tests/support/loopback.h"

namespace toolcatalog {
namespace {

using testing::RawServer;

const std::string kLinks = "<table><a href=\"a.htm\">A</a>\n<a href=\"b.htm\">B</a>\n";

std::string Reply(const std::string& head, const std::string& body) {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

RawServer::Handler Sends(std::string bytes) {
  return [bytes](int fd, const std::string&) { RawServer::Send(fd, bytes); };
}

// Sends `head`, then `unit` every `interval` until the client hangs up (or a minute passes): a
// server that keeps a connection alive with a trickle far longer than any test waits.
RawServer::Handler Drips(std::string head, std::string unit, std::chrono::milliseconds interval) {
  return [=](int fd, const std::string&) {
    if (!RawServer::Send(fd, head)) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(interval);
      if (!RawServer::Send(fd, unit)) return;
    }
  };
}

// A 64 MiB page, made before any client asks: made while one waits, it would look like a
// server that sends nothing.
const std::string& BigReply() {
  static const std::string reply =
      Reply("HTTP/1.1 200 OK\r\n", testing::GeneratePage(std::size_t{64} << 20, 500'000));
  return reply;
}

// Sends `head`, then `unit` as fast as the client takes it until it hangs up (or a minute passes).
RawServer::Handler Floods(std::string head, std::string unit) {
  return Drips(std::move(head), std::move(unit), std::chrono::milliseconds(0));
}

// The path and the Host header of a request head.
std::pair<std::string, std::string> PathAndHost(const std::string& head) {
  const std::size_t start = head.find(' ') + 1;
  const std::string path = head.substr(start, head.find(' ', start) - start);
  const std::size_t host = head.find("\r\nHost: ") + 8;
  return {path, head.substr(host, head.find("\r\n", host) - host)};
}

// A site whose reply depends on the path asked for (and the host, for absolute addresses).
RawServer::Handler Site(
    std::function<std::string(const std::string& path, const std::string& host)> reply) {
  return [reply](int fd, const std::string& head) {
    const auto [path, host] = PathAndHost(head);
    RawServer::Send(fd, reply(path, host));
  };
}

std::string Redirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\n\r\n";
}

// Redirects from the kind's page to /hop1, from there to /hop2 and on; /hop`last` is the page.
RawServer::Handler RedirectChain(int last) {
  return Site([last](const std::string& path, const std::string&) {
    if (!path.starts_with("/hop")) return Redirect("/hop1");
    const int hop = std::stoi(path.substr(4));
    return hop < last ? Redirect("/hop" + std::to_string(hop + 1))
                      : Reply("HTTP/1.1 200 OK\r\n", kLinks);
  });
}

// A page of 255 MiB, within the 256 MiB cap: short lines that each gain a CR when joined.
RawServer::Handler LfLinesNearTheCap() {
  return [](int fd, const std::string&) {
    constexpr std::size_t kSize = std::size_t{255} << 20;
    if (!RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) +
                                 "\r\n\r\n" + kLinks)) {
      return;
    }
    std::string block;
    for (std::size_t i = 0; i < (std::size_t{1} << 19); ++i) block += "x\n";
    std::size_t left = kSize - kLinks.size();
    while (left > 0) {
      const std::size_t n = std::min(left, block.size());
      if (!RawServer::Send(fd, std::string_view(block).substr(0, n))) return;
      left -= n;
    }
  };
}

struct FaultCase {
  const char* name;
  RawServer::Handler server;
  bool fails;
  int rows;              // when it does not fail
  std::string mentions;  // part of the error's description, when it fails
  // The front end has no shortened limits: a case that only a limit ends would take its full
  // 30 s there, which one case (Stall) is enough to show.
  bool frontEnd = true;
  std::optional<FetchFailure> failure = std::nullopt;  // what failed, when that is the point
};

const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = [] {
    std::vector<FaultCase> c;
    c.push_back({"ResetMidBody",
                 [](int fd, const std::string&) {
                   RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<table>");
                   const linger reset{1, 0};
                   // Without it the close is an orderly end, and the case fails on its reply.
                   EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
                 },
                 true, 0, ""});
    c.push_back(
        {"ChunkedBodyCutShort",
         Sends("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n<table>\r\n40\r\n<a"),
         true, 0, ""});
    c.push_back(
        {"BadChunkSize",
         Sends("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n<table>\r\n0\r\n\r\n"),
         true, 0, ""});
    c.push_back({"Stall",
                 [](int fd, const std::string&) {
                   RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<table>");
                   // Silent until the client gives up (longer than any limit of the program).
                   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
                   char byte;
                   while (std::chrono::steady_clock::now() < end) {
                     pollfd p{fd, POLLIN, 0};
                     if (poll(&p, 1, 100) > 0 && recv(fd, &byte, 1, 0) <= 0) break;
                   }
                 },
                 true, 0, "the server sent less than 1024 bytes in"});
    c.push_back({"DripOfHeaderLines",
                 Drips("HTTP/1.1 200 OK\r\n", "X-Drip: 1\r\n", std::chrono::milliseconds(100)),
                 true, 0, "the server sent less than 1024 bytes in", false});
    c.push_back({"DripOfTrailers",
                 Drips("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Drip\r\n\r\n"
                       "7\r\n<table>\r\n0\r\n",
                       "X-Drip: 1\r\n", std::chrono::milliseconds(100)),
                 true, 0, "the server sent less than 1024 bytes in", false});
    c.push_back({"DripOfInterimReplies",
                 Drips("", "HTTP/1.1 102 Processing\r\n\r\n", std::chrono::milliseconds(200)), true,
                 0, "the server sent less than 1024 bytes in", false});
    c.push_back({"DripOfBodyBytes",
                 Drips("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<table>", "x",
                       std::chrono::milliseconds(100)),
                 true, 0, "the server sent less than 1024 bytes in", false});
    c.push_back({"RedirectLoop",
                 Sends("HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: "
                       "/again\r\nContent-Length: 0\r\n\r\n"),
                 true, 0, "more than 10 redirects"});
    c.push_back({"RedirectToFtp",
                 Sends("HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: "
                       "ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n"),
                 true, 0, "redirected off the catalogue site to ftp://127.0.0.1/x"});
    c.push_back({"RedirectToFile",
                 Sends("HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: "
                       "file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"),
                 true, 0, "redirected off the catalogue site to file:///etc/passwd"});
    c.push_back({"AnnouncedBodyOverTheCap",
                 Sends("HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n<table>"), true, 0,
                 "larger than"});
    c.push_back({"Http10WithoutLength", Sends("HTTP/1.0 200 OK\r\n\r\n" + kLinks), false, 2, ""});
    // An error page's links are not the kind's.
    c.push_back({"NotFoundWithABody", Sends(Reply("HTTP/1.1 404 Not Found\r\n", kLinks)), true, 0,
                 "HTTP 404 Not Found"});
    c.push_back({"ServerErrorWithoutReason", Sends(Reply("HTTP/1.1 503\r\n", kLinks)), true, 0,
                 "HTTP 503"});
    c.push_back({"InvalidUtf8",
                 Sends(Reply("HTTP/1.1 200 OK\r\n", "<table><a href=\"\xff.htm\">\xc0\xaf</a>")),
                 false, 1, ""});
    c.push_back(
        {"NulBytes",
         Sends(Reply("HTTP/1.1 200 OK\r\n", std::string("<table>\0<a href=\"n.htm\">N\0</a>", 30))),
         false, 1, ""});
    c.push_back({"EmptyBody", Sends(Reply("HTTP/1.1 200 OK\r\n", "")), false, 0, ""});
    c.push_back({"Page64MiB", [](int fd, const std::string&) { RawServer::Send(fd, BigReply()); },
                 false, 490'000, ""});
    c.push_back({"LfPageNearTheCap", LfLinesNearTheCap(), false, 2, ""});
    c.push_back(
        {"TrailerFlood",
         Floods("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n<table>\r\n0\r\n",
                "X-Flood: " + std::string(1000, 'x') + "\r\n"),
         true, 0, "bytes of header lines, interim replies and trailers"});
    c.push_back({"InterimReplyFlood", Floods("", "HTTP/1.1 102 Processing\r\n\r\n"), true, 0,
                 "bytes of header lines, interim replies and trailers"});
    c.push_back({"HeaderLineOfAMegabyte",
                 Sends("HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'x') +
                       "\r\nContent-Length: 0\r\n\r\n"),
                 true, 0, "a header line of the reply is too long"});
    c.push_back({"TwoDifferentLengths",
                 Sends("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nContent-Length: " +
                       std::to_string(kLinks.size()) + "\r\n\r\n" + kLinks),
                 true, 0, "two different lengths", true, FetchFailure::kBrokenReply});
    c.push_back(
        {"TheSameLengthTwice",
         Sends("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLinks.size()) +
               "\r\nContent-Length: " + std::to_string(kLinks.size()) + "\r\n\r\n" + kLinks),
         false, 2, ""});
    c.push_back({"UnaskedGzip",
                 Sends(Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n",
                             std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10))),
                 true, 0, "compressed (Content-Encoding: gzip)"});
    c.push_back(
        {"AbsoluteRedirectWithASpace", Site([](const std::string& path, const std::string& host) {
           return path == "/next%20page.htm" ? Reply("HTTP/1.1 200 OK\r\n", kLinks)
                                             : Redirect("http://" + host + "/next page.htm#top");
         }),
         false, 2, ""});
    // Bytes of a character, and quotes, as a browser encodes them; a relative address.
    c.push_back({"RedirectWithUtf8AndQuotes", Site([](const std::string& path, const std::string&) {
                   return path == "/%E4%B8%8B%22page%22.htm" ? Reply("HTTP/1.1 200 OK\r\n", kLinks)
                                                             : Redirect("\xE4\xB8\x8B\"page\".htm");
                 }),
                 false, 2, ""});
    c.push_back({"RedirectToAFragmentOnly",
                 Site([count = std::make_shared<std::atomic<int>>(0)](const std::string& path,
                                                                      const std::string&) {
                   // The root page has other links: asking for it instead of the current
                   // document shows in the rows.
                   if (path == "/") return Reply("HTTP/1.1 200 OK\r\n", kLinks + kLinks + kLinks);
                   return ++*count % 2 == 1 ? Redirect("#frag")
                                            : Reply("HTTP/1.1 200 OK\r\n", kLinks);
                 }),
                 false, 2, ""});
    c.push_back({"RedirectWithADel", Sends(Redirect("/next\x7Fpage.htm")), true, 0,
                 "malformed address", true, FetchFailure::kBrokenReply});
    c.push_back({"ExactlyTenRedirects", RedirectChain(10), false, 2, ""});
    c.push_back(
        {"ElevenRedirects", RedirectChain(11), true, 0, "", true, FetchFailure::kRedirects});
    // An error page's links are not the kind's, whatever the error.
    c.push_back({"BadRequestWithLinks", Sends(Reply("HTTP/1.1 400 Bad Request\r\n", kLinks)), true,
                 0, "HTTP 400 Bad Request", true, FetchFailure::kHttpStatus});
    return c;
  }();
  return cases;
}

class FaultMatrix : public ::testing::TestWithParam<std::size_t> {
 protected:
  const FaultCase& Case() const { return Cases()[GetParam()]; }
};

class NoOpener : public IAddressOpener {
 public:
  void Open(const std::string&) override {}
};

TEST_P(FaultMatrix, ThroughTheBrowsingCommands) {
  const FaultCase& c = Case();
  if (std::string_view(c.name) == "Page64MiB") BigReply();
  RawServer server(c.server);
  CPageFetcher fetcher;
  fetcher.limits.floorWindowMs = 1000;
  MemoryToolList list;
  list.InsertItem(0, "kept");
  list.SetItemAddress(0, server.Root() + "kept.htm");
  NoOpener opener;
  const BrowsingContext context{server.Root(), fetcher, list, opener};
  if (c.fails) {
    const auto start = std::chrono::steady_clock::now();
    try {
      RequestList(0, context);
      ADD_FAILURE() << "no error";
    } catch (const CInternetException& e) {
      EXPECT_NE(std::string(e.what()).find(server.Root()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
      if (c.failure) {
        EXPECT_EQ(e.Failure(), *c.failure) << e.what();
      }
    }
    // No server holds a fetch much past the progress floor's window (1 s here); the servers would
    // hold it for a minute or more.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(list.Rows(), (std::vector<ToolRow>{{"kept", server.Root() + "kept.htm"}}));
  } else {
    RequestList(0, context);
    EXPECT_EQ(list.GetItemCount(), c.rows);
  }
}

TEST_P(FaultMatrix, ThroughTheFrontEnd) {
  const FaultCase& c = Case();
  if (!c.frontEnd) GTEST_SKIP() << "only a 30 s limit ends this case in the front end";
  if (std::string_view(c.name) == "Page64MiB") BigReply();
  RawServer server(c.server);
  const auto run = testing::RunCaptured({TOOLCATALOG_CLI, "--root", server.Root(), "list", "0"});
  if (c.fails) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The address named is the one that failed, the last after redirects.
    EXPECT_EQ(run.err.rfind("toolcatalog-cli: " + server.Root(), 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

TEST(FaultMatrixRefused, BothPathsReportIt) {
  const std::string root = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/";
  CPageFetcher fetcher;
  std::string text = "before";
  EXPECT_THROW(testing::FetchPage(fetcher, root, true, text), CInternetException);
  EXPECT_EQ(text, "before");
  const auto run = testing::RunCaptured({TOOLCATALOG_CLI, "--root", root, "list", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("onnect"), std::string::npos) << run.err;
}

// An https page that redirects down to http on its own host: refused as off-site on both paths,
// the http page never asked for.
TEST(FaultMatrixHttps, ADowngradeToHttpIsRefused) {
  std::atomic<int> plainAsked{0};
  testing::HttpServer plain;
  plain.server().Get("/debuggers.htm", [&](const auto&, auto& res) {
    ++plainAsked;
    res.set_content(kLinks, "text/html");
  });
  plain.Start();
  testing::HttpsServer secure(TOOLCATALOG_TEST_CERTIFICATES);
  secure.server().Get("/debuggers.htm", [&](const auto&, auto& res) {
    res.set_redirect(plain.Root() + "debuggers.htm");
  });
  secure.Start();
  const std::string ca = std::string(TOOLCATALOG_TEST_CERTIFICATES) + "/ca.pem";

  CPageFetcher fetcher;
  fetcher.limits.caFile = ca;
  MemoryToolList list;
  NoOpener opener;
  try {
    RequestList(0, BrowsingContext{secure.Root(), fetcher, list, opener});
    ADD_FAILURE() << "no error";
  } catch (const CInternetException& e) {
    EXPECT_EQ(e.Failure(), FetchFailure::kDowngrade) << e.what();
  }
  EXPECT_EQ(list.GetItemCount(), 0);
  const auto run = testing::RunCaptured({TOOLCATALOG_CLI, "--root", secure.Root(), "list", "0"},
                                        {"TOOLCATALOG_CA_FILE=" + ca});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("refused a redirect from https down to unencrypted http: " + plain.Root()),
            std::string::npos)
      << run.err;
  EXPECT_EQ(plainAsked, 0);
}

// A name that does not resolve, in a network namespace of its own so no resolver is asked.
TEST(FaultMatrixUnresolvable, BothPathsReportIt) {
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(77);
    CPageFetcher fetcher;
    std::string text = "before";
    try {
      testing::FetchPage(fetcher, "http://catalog.invalid/", true, text);
    } catch (const CInternetException& e) {
      _exit(text == "before" && std::string(e.what()).find("resolve") != std::string::npos ? 0 : 1);
    }
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "this machine allows no private network namespace (unshare failed)";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto run = testing::RunCaptured({"unshare", getuid() == 0 ? "-n" : "-rn", TOOLCATALOG_CLI,
                                         "--root", "http://catalog.invalid/", "list", "0"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("toolcatalog-cli: http://catalog.invalid/debuggers.htm: "),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace toolcatalog
