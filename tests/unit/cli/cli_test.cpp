// toolcatalog-cli as a shell user meets it: its argument forms, the exact bytes it writes in
// UTF-8, GBK and BIG5-HKSCS locales, search of every kind, and rows that flow while a page
// arrives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text_convert.h"
#include "catalog/catalog.h"
#include "cli/row_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/each_vector_path.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_locale.h"

namespace toolcatalog {
namespace {

using testing::HttpServer;
using testing::RawServer;
using testing::RunCaptured;

const std::string kCli = TOOLCATALOG_CLI;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  return lines;
}

class CliArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.Page("/debuggers.htm", R"(<table><a href="tools/ollo.htm">Ollo</a>)");
    http_.Page("/packers.htm", R"(<table><a href="tools/cocoon.htm">Cocoon</a>)");
    http_.server().Get("/moved.htm", [](const auto&, auto& res) { res.set_redirect("/gone.htm"); });
    http_.server().Get("/gone.htm", [](const auto&, auto& res) {
      res.status = 404;
      res.set_content("<table><a href=\"x.htm\">error page</a>", "text/html");
    });
    http_.Page("/tools/ollo.htm", R"(<table><td><a href="files/ollo.zip">zip</a>)");
    http_.Start();
    root_ = http_.Root();
  }

  HttpServer http_;
  std::string root_;
};

TEST_F(CliArguments, FormsAgainstStatusAndOutput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exact, or with "..." at its end only its beginning
    std::string err;  // the first line of standard error, exact; "" for none
  };
  const std::string ollo = "Ollo\t" + root_ + "tools/ollo.htm\n";
  const std::string cocoon = "Cocoon\t" + root_ + "tools/cocoon.htm\n";
  const std::string version = "toolcatalog-cli 1.0.0.1\n";
  const Case cases[] = {
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"list", "0", "--version"}, 0, version, ""},
      {{"--help"}, 0, "usage: toolcatalog-cli [OPTION]... COMMAND [ARGUMENT]\n...", ""},
      {{"-h", "--bogus-after-help"}, 2, "", "toolcatalog-cli: unknown option '--bogus-after-help'"},
      {{"--root", root_, "list", "0"}, 0, ollo, ""},
      {{"--root=" + root_, "list", "0"}, 0, ollo, ""},
      {{"list", "0", "--root", root_}, 0, ollo, ""},
      {{"list", "--root=" + root_, "Packers"}, 0, cocoon, ""},
      {{"--root", root_, "list", "PACKERS.HTM"}, 0, cocoon, ""},
      {{"--root", root_, "list", "加密工具"}, 0, cocoon, ""},
      {{"--root", root_, "--", "list", "6"}, 0, cocoon, ""},
      {{"--root", root_, "list", "--", "-1"},
       2,
       "",
       "toolcatalog-cli: unknown kind '-1' (toolcatalog-cli kinds lists them)"},
      {{"--root", root_, "list", "-1"}, 2, "", "toolcatalog-cli: unknown option '-1'"},
      {{"--root", root_, "list", "16"},
       2,
       "",
       "toolcatalog-cli: unknown kind '16' (toolcatalog-cli kinds lists them)"},
      {{"--bogus", "list", "0"}, 2, "", "toolcatalog-cli: unknown option '--bogus'"},
      {{"list", "0", "--bogus"}, 2, "", "toolcatalog-cli: unknown option '--bogus'"},
      {{"-x", "list", "0"}, 2, "", "toolcatalog-cli: unknown option '-x'"},
      {{"list", "0", "--root"}, 2, "", "toolcatalog-cli: option '--root' needs a value"},
      {{"--root", "http://:/", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --root must be of the form http[s]://host[:port]/, got 'http://:/'"},
      {{"--root", "http://127.0.0.1:99999/", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --root must be of the form http[s]://host[:port]/, got "
       "'http://127.0.0.1:99999/'"},
      {{"--root", "http://127.0.0.1:0/", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --root must be of the form http[s]://host[:port]/, got "
       "'http://127.0.0.1:0/'"},
      {{"--root", "ftp://127.0.0.1/", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --root must be of the form http[s]://host[:port]/, got "
       "'ftp://127.0.0.1/'"},
      {{"--root", "http://[::1/", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --root must be of the form http[s]://host[:port]/, got 'http://[::1/'"},
      {{"--max-time", "0", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --max-time needs a number of seconds above 0, at most 1000000000, got "
       "'0'"},
      {{"--max-time=soon", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --max-time needs a number of seconds above 0, at most 1000000000, got "
       "'soon'"},
      {{"--max-time", "1e10", "list", "0"},
       2,
       "",
       "toolcatalog-cli: --max-time needs a number of seconds above 0, at most 1000000000, got "
       "'1e10'"},
      {{"--help=1"}, 2, "", "toolcatalog-cli: option '--help' takes no value"},
      {{"--version=x", "kinds"}, 2, "", "toolcatalog-cli: option '--version' takes no value"},
      {{"page", ""},
       2,
       "",
       "toolcatalog-cli: page needs a whole address (http://host/page), got ''"},
      {{"page", "127.0.0.1:1/packers.htm"},
       2,
       "",
       "toolcatalog-cli: page needs a whole address (http://host/page), got "
       "'127.0.0.1:1/packers.htm'"},
      {{}, 2, "", "toolcatalog-cli: missing command"},
      {{"frobnicate"}, 2, "", "toolcatalog-cli: unknown command 'frobnicate'"},
      // A mistyped command or kind: what it most likely meant, when one is close.
      {{"lsit", "0"}, 2, "", "toolcatalog-cli: unknown command 'lsit' (did you mean 'list'?)"},
      {{"Serach", "x"},
       2,
       "",
       "toolcatalog-cli: unknown command 'Serach' (did you mean 'search'?)"},
      {{"--root", root_, "list", "packer"},
       2,
       "",
       "toolcatalog-cli: unknown kind 'packer' (did you mean 'packers'? toolcatalog-cli kinds "
       "lists them)"},
      {{"--root", root_, "list", "调试"},
       2,
       "",
       "toolcatalog-cli: unknown kind '调试' (did you mean '调试器'? toolcatalog-cli kinds lists "
       "them)"},
      {{"--root", root_, "list", "qqqqqq"},
       2,
       "",
       "toolcatalog-cli: unknown kind 'qqqqqq' (toolcatalog-cli kinds lists them)"},
      {{"list"}, 2, "", "toolcatalog-cli: list needs an argument"},
      {{"list", "0", "1"}, 2, "", "toolcatalog-cli: too many arguments for list"},
      {{"kinds", "0"}, 2, "", "toolcatalog-cli: too many arguments for kinds"},
      // The page's own site completes its links unless --root says otherwise.
      {{"page", root_ + "tools/ollo.htm"}, 0, "zip\t" + root_ + "files/ollo.zip\n", ""},
      {{"page", root_ + "tools/ollo.htm", "--root", "http://elsewhere.test/"},
       0,
       "zip\thttp://elsewhere.test/files/ollo.zip\n",
       ""},
      // Messages name the address that failed, the last after redirects.
      {{"page", root_ + "moved.htm"},
       1,
       "",
       "toolcatalog-cli: " + root_ + "gone.htm: HTTP 404 Not Found"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kCli};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = RunCaptured(argv);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(run.status, c.status) << what << "\n" << run.err;
    if (c.out.ends_with("...")) {
      EXPECT_EQ(run.out.rfind(c.out.substr(0, c.out.size() - 3), 0), 0u) << what << run.out;
    } else {
      EXPECT_EQ(run.out, c.out) << what;
    }
    const std::vector<std::string> err = Lines(run.err);
    EXPECT_EQ(err.empty() ? "" : err[0], c.err) << what;
    if (c.status == 2) {
      ASSERT_EQ(err.size(), 2u) << what;
      EXPECT_EQ(err[1], "Try 'toolcatalog-cli --help' for more information.");
    }
  }
}

TEST_F(CliArguments, KindsAndHelpListTheSixteenKinds) {
  const auto kinds = RunCaptured({kCli, "kinds"});
  EXPECT_EQ(kinds.status, 0);
  const auto lines = Lines(kinds.out);
  ASSERT_EQ(lines.size(), 16u);
  for (const CategoryEntry& entry : kCategories) {
    EXPECT_EQ(lines[entry.index], std::to_string(entry.index) + "\t" + std::string(entry.label) +
                                      "\t" + std::string(entry.page));
  }
  const auto help = RunCaptured({kCli, "--help"});
  for (const CategoryEntry& entry : kCategories) {
    EXPECT_NE(help.out.find(std::string(entry.label) + "  " + std::string(entry.page)),
              std::string::npos)
        << entry.label;
  }
  EXPECT_NE(help.out.find("\\u00HH"), std::string::npos);
}

TEST_F(CliArguments, WriteErrorsAreReported) {
  // Started with standard output closed, the program says so before anything else: no socket or
  // file of its own takes descriptor 1 to receive the rows.
  for (const std::string redirect : {">/dev/full", ">&-"}) {
    const std::string says = redirect == ">&-"
                                 ? "toolcatalog-cli: standard output is closed, so nothing can be "
                                   "written\n"
                                 : "toolcatalog-cli: cannot write the output: ";
    for (const std::string& args :
         std::vector<std::string>{"--help", "--version", "kinds", "--root " + root_ + " list 0",
                                  "page " + root_ + "tools/ollo.htm"}) {
      const auto run = RunCaptured({"sh", "-c", "exec \"$0\" " + args + " " + redirect, kCli});
      EXPECT_EQ(run.status, 1) << args << " " << redirect;
      EXPECT_EQ(run.err.rfind(says, 0), 0u) << args << " " << redirect << ": " << run.err;
    }
  }
}

// Files that are no settings or certificate file: each a usage error at once, naming the file.
TEST(CliOutsideInput, HostileFilesAreUsageErrors) {
  HttpServer site;
  site.Page("/debuggers.htm", "<table><a href=\"x.htm\">x</a>");
  site.Start();
  char folder[] = "/tmp/toolcatalog_cli_files_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string config = folder;
  const std::string settings = config + "/toolcatalog/toolcatalog.conf";
  mkdir((config + "/toolcatalog").c_str(), 0700);
  const std::string other = config + "/other";
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  struct Case {
    const char* name;
    bool settingsFile;  // else the certificate file
    std::function<void(const std::string&)> make;
    std::string says;
  };
  const Case cases[] = {
      {"settings FIFO", true, [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "is a FIFO"},
      {"settings /dev/zero", true,
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "is a character device"},
      {"settings folder", true, [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
       "is a folder"},
      {"settings sparse 2 GB", true,
       [](const std::string& p) {
         std::ofstream{p};
         std::filesystem::resize_file(p, 2ULL << 30);
       },
       "is larger than 65536 bytes"},
      {"settings BOM", true, [&](const std::string& p) { write(p, "\xEF\xBB\xBFroot = x\n"); },
       "byte-order mark"},
      {"settings NUL", true,
       [&](const std::string& p) { write(p, std::string("root = http://a/\0\n", 18)); },
       "holds a zero byte"},
      {"settings UTF-16", true,
       [&](const std::string& p) { write(p, std::string("\xFF\xFEr\0o\0o\0t\0", 10)); },
       "is UTF-16"},
      {"certificates FIFO", false,
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
      {"certificates /dev/zero", false,
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "is a character device"},
      {"certificates folder", false,
       [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "is a folder"},
  };
  for (const Case& c : cases) {
    const std::string path = c.settingsFile ? settings : other;
    c.make(path);
    std::vector<std::string> args{kCli, "--max-time", "20", "list", "0"};
    if (!c.settingsFile) args.insert(args.begin() + 1, {"--root", site.Root()});
    const auto run =
        RunCaptured(args, {"TOOLCATALOG_ROOT=", "XDG_CONFIG_HOME=" + config,
                           "TOOLCATALOG_CA_FILE=" + (c.settingsFile ? std::string() : path)});
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    const std::string names =
        c.settingsFile ? "the settings file " + path + " " : "TOOLCATALOG_CA_FILE " + path + " ";
    EXPECT_NE(run.err.find(names), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(config);
}

// Addresses and redirects as a user meets them: credentials never shown, the origin kept, long
// hosts refused, and every message escaped once.
TEST(CliOutsideInput, AddressesAndRedirects) {
  HttpServer other;
  other.Page("/debuggers.htm", "<table><a href=\"x.htm\">other port</a>");
  other.Start();
  HttpServer site;
  site.server().Get("/port.htm", [&other](const auto&, auto& res) {
    res.set_redirect(other.Root() + "debuggers.htm");
  });
  site.server().Get("/secret.htm", [&other](const auto&, auto& res) {
    res.set_redirect("http://user:s3cret@127.0.0.2:" + std::to_string(other.port()) + "/");
  });
  site.server().Get("/multiple.htm", [](const auto&, auto& res) {
    res.status = 300;
    res.set_header("Location", "/elsewhere.htm");
    res.set_content("<table><a href=\"x.htm\">choices</a>", "text/html");
  });
  site.Start();
  RawServer raw([](int fd, const std::string& head) {
    if (head.find("GET /cr.htm") == 0) {
      RawServer::Send(fd, "HTTP/1.1 302 Found\r\nLocation: /page.htm\rX-Evil: 1\r\n\r\n");
    } else {
      RawServer::Send(fd, "HTTP/1.1 404 \x1b]0;PWNED\x07\r\nContent-Length: 0\r\n\r\n");
    }
  });
  const std::string secretSite =
      "http://user:s3cret@127.0.0.1:" + std::to_string(site.port()) + "/";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, errMentions;
  };
  const Case cases[] = {
      {"password in the page address",
       {"page", secretSite + "missing.htm"},
       1,
       "",
       "http://user:***@127.0.0.1:" + std::to_string(site.port()) + "/missing.htm: HTTP 404"},
      {"password in the root",
       {"--root", secretSite, "list", "0"},
       2,
       "",
       "--root must be of the form http[s]://host[:port]/, got 'http://user:***@127.0.0.1:"},
      {"password in a redirect",
       {"page", site.Root() + "secret.htm"},
       1,
       "",
       "redirected off the catalogue site to http://user:***@127.0.0.2:"},
      {"another port",
       {"page", site.Root() + "port.htm"},
       1,
       "",
       "redirected off the catalogue site to " + other.Root() + "debuggers.htm"},
      {"300 is the page",
       {"page", site.Root() + "multiple.htm"},
       0,
       "choices\t" + site.Root() + "x.htm\n",
       ""},
      {"host of 254",
       {"--root", "http://" + std::string(254, 'h') + "/", "list", "0"},
       2,
       "",
       "--root must be of the form"},
      {"label of 64",
       {"--root", "http://" + std::string(64, 'h') + ".example/", "list", "0"},
       2,
       "",
       "--root must be of the form"},
      {"host of 100 KB",
       {"--root", "http://" + std::string(100'000, 'h') + "/", "list", "0"},
       2,
       "",
       "...'"},
      {"reason escaped once", {"page", raw.Root() + "x.htm"}, 1, "", "HTTP 404 \\x1b]0;PWNED\\x07"},
      {"location escaped once",
       {"page", raw.Root() + "cr.htm"},
       1,
       "",
       "malformed address: /page.htm\\x0dX-Evil: 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kCli, "--max-time", "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = RunCaptured(args, {"TOOLCATALOG_ROOT=", "XDG_CONFIG_HOME=/nonexistent"});
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_NE(run.err.find(c.errMentions), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("\\\\"), std::string::npos) << c.name << ": escaped twice: " << run.err;
    EXPECT_LT(run.err.size(), 2000u) << c.name;
  }
}

// A password in any form libcurl takes, in a proxy variable, the root or a page's address, never
// reaches standard error.
TEST(CliOutsideInput, CredentialsInEveryFormNeverShow) {
  const std::string refused = "127.0.0.1:" + std::to_string(testing::UnusedPort());
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string proxy;
    int status;
  } cases[] = {
      {"proxy without a scheme", {"list", "0"}, "user:SECRET@127.0.0.1:99999", 1},
      {"proxy password with a blank", {"list", "0"}, "http://user:SE CRET@" + refused + "/", 1},
      {"proxy password with #", {"list", "0"}, "http://user:SE#CRET@" + refused + "/", 1},
      {"proxy password with /", {"list", "0"}, "http://user:SE/CRET@" + refused + "/", 1},
      {"proxy password with a quote", {"list", "0"}, "http://user:SE'CRET@" + refused + "/", 1},
      {"root without a scheme", {"--root", "user:SECRET@" + refused + "/", "list", "0"}, "", 2},
      {"root password with a blank", {"--root", "http://u:SE CRET@h/", "list", "0"}, "", 2},
      {"page without a scheme", {"page", "user:SECRET@" + refused + "/x.htm"}, "", 2},
      {"page password with a blank", {"page", "http://u:SE CRET@" + refused + "/x.htm"}, "", 1},
      {"page password with /", {"page", "http://u:SE/CRET@" + refused + "/x.htm"}, "", 1},
      {"page password with a quote", {"page", "http://u:SE\"CRET@" + refused + "/x.htm"}, "", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{kCli, "--max-time", "20", "--root", "http://catalogue.invalid/"};
    if (c.args[0] == "--root" || c.args[0] == "page") args.resize(3);
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = RunCaptured(args, {"TOOLCATALOG_ROOT=", "XDG_CONFIG_HOME=/nonexistent",
                                        "no_proxy=", "NO_PROXY=", "http_proxy=" + c.proxy});
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    // Where the address is named at all, its user part is masked.
    if (run.err.find('@') != std::string::npos) {
      EXPECT_NE(run.err.find("***@"), std::string::npos) << c.what << ": " << run.err;
    }
    EXPECT_EQ(run.err.find("CRET"), std::string::npos) << c.what << ": " << run.err;
  }
}

// Whatever address page can fetch, its rows carry the root: the root is read as the request is
// encoded (a blank, a tab or a line break sent percent-encoded).
TEST(CliPage, EveryAddressItFetchesGivesItsRowsTheRoot) {
  HttpServer site;
  for (const char* path : {"/a b.htm", "/a\tb.htm", "/a\r\nb.htm", "/工具 1.htm", "/plain.htm"}) {
    site.Page(path, "<table><a href=\"tools/x.htm\">x</a>");
  }
  ASSERT_TRUE(site.Start());
  const std::string port = std::to_string(site.port());
  for (const std::string& address :
       {site.Root() + "a b.htm", site.Root() + "a\tb.htm", site.Root() + "a\r\nb.htm",
        site.Root() + "工具 1.htm", site.Root() + "plain.htm",
        "HTTP://127.0.0.1:" + port + "/a b.htm", "http://u:p w@127.0.0.1:" + port + "/a b.htm"}) {
    const auto run = RunCaptured({kCli, "--max-time", "20", "page", address},
                                 {"TOOLCATALOG_ROOT=", "XDG_CONFIG_HOME=/nonexistent"});
    EXPECT_EQ(run.status, 0) << address << ": " << run.err;
    EXPECT_EQ(run.out, "x\t" + site.Root() + "tools/x.htm\n") << address;
  }
}

// Seconds are read and written with a point whatever the locale's decimal sign.
TEST(CliTime, MaxTimeBoundsTheWholeCommand) {
  RawServer silent([](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<table>");
    RawServer::HoldOpen(fd, std::chrono::seconds(60));
  });
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    const std::vector<std::string> environment{std::string("LOCPATH=") + TOOLCATALOG_TEST_LOCALES,
                                               std::string("LC_ALL=") + locale};
    const auto start = std::chrono::steady_clock::now();
    const auto run =
        RunCaptured({kCli, "--max-time", "0.5", "--root", silent.Root(), "list", "0"}, environment);
    EXPECT_EQ(run.status, 1) << locale;
    EXPECT_EQ(run.err, "toolcatalog-cli: timed out after 0.5 s\n") << locale;
    // Without the bound the command would wait for its 30 s stall limit (the server holds on).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << locale;
    const auto comma =
        RunCaptured({kCli, "--max-time", "0,5", "--root", silent.Root(), "list", "0"}, environment);
    EXPECT_EQ(comma.status, 2) << locale;
    EXPECT_EQ(Lines(comma.err).at(0),
              "toolcatalog-cli: --max-time needs a number of seconds above 0, at most 1000000000, "
              "got '0,5'")
        << locale;
  }
}

// Bytes as the escaper writes them, in the locale named; exact, for every charset whose
// characters can end in the backslash byte.
TEST(FieldEscaper, WritesCharactersWholeAndEveryControlEscaped) {
  struct Case {
    const char* locale;
    std::string field, expected;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "a\\b\tc\rd\ne", "a\\\\b\\tc\\rd\\ne"},
      {"zh_CN.UTF-8", "\x1B[2J\x1B]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
      {"zh_CN.UTF-8", std::string("nul\0del\x7F", 8), "nul\\x00del\\x7f"},
      {"zh_CN.UTF-8",
       "\xC2\x9B"
       "31m \xC2\x85",
       "\\u009b31m \\u0085"},  // C1: CSI, NEL
      {"zh_CN.UTF-8", "\xC2\xA0 中文 診斷 \xF0\x9F\x98\x80", "\xC2\xA0 中文 診斷 \xF0\x9F\x98\x80"},
      {"zh_CN.UTF-8", "bad \xFF \xE4\xB8 end", "bad \\xff \\xe4\\xb8 end"},
      // Three bytes that look like a Chinese character and are none, each in a short field of
      // its own (such a field is otherwise written as it is): a surrogate, an overlong form, a
      // second or a third byte that continues nothing, a character cut by the field's end.
      {"zh_CN.UTF-8", "中\xED\xA0\x80", "中\\xed\\xa0\\x80"},
      {"zh_CN.UTF-8", "中\xE0\x80\xAF", "中\\xe0\\x80\\xaf"},
      {"zh_CN.UTF-8", "中\xE4\x41\xB8", "中\\xe4A\\xb8"},
      {"zh_CN.UTF-8", "中\xE4\xB8\x41", "中\\xe4\\xb8A"},
      {"zh_CN.UTF-8", "中\xE4\xB8", "中\\xe4\\xb8"},
      {"zh_CN.UTF-8", "a longer text of plain words\\with\tescapes in it",
       "a longer text of plain words\\\\with\\tescapes in it"},
      // Escapes a byte before, at and after the end of a vector's worth of plain text.
      {"zh_CN.UTF-8",
       std::string(31, 'a') + "\x7F" + std::string(32, 'b') + "\\" + std::string(33, 'c') + "\x01",
       std::string(31, 'a') + "\\x7f" + std::string(32, 'b') + "\\\\" + std::string(33, 'c') +
           "\\x01"},
      {"zh_CN.GBK", "\xD4\x5C\x94\xE0", "\xD4\x5C\x94\xE0"},  // 診斷: 5C is the second byte of 診
      {"zh_CN.GBK", "\xD4\x5C\\\x1B", "\xD4\x5C\\\\\\x1b"},
      {"zh_CN.GBK", "a\x81", "a\\x81"},                              // half a character
      {"zh_CN.GBK", "\x80 \xFF", "\x80 \\xff"},                      // 80 is the euro sign here
      {"zh_HK.BIG5-HKSCS", "\xB3\x5C\xA5\x5C", "\xB3\x5C\xA5\x5C"},  // 許功
      {"zh_HK.BIG5-HKSCS", "\xB3\x5C\n\x88\x66", "\xB3\x5C\\n\x88\x66"},
      // A single-byte charset's C1 controls (9B is CSI on an 8-bit terminal); its letters stay.
      {"de_DE.ISO-8859-1",
       "\x9B"
       "31m \x85 \x80\x9F caf\xE9 \xA0\xFF",
       "\\u009b31m \\u0085 \\u0080\\u009f caf\xE9 \xA0\xFF"},
  };
  testing::ForEachVectorPath([&] {
    for (const Case& c : cases) {
      testing::ScopedLocale locale(c.locale);
      const FieldEscaper escaper(LocaleCharset());
      std::string out;
      escaper.Append(c.field, out);
      EXPECT_EQ(out, c.expected) << c.locale << ": " << c.field;
      // A long field goes out in pieces; cut anywhere, the pieces are the whole field's bytes.
      for (std::size_t limit = 1; limit <= 5; ++limit) {
        std::string pieces;
        for (std::string_view rest = c.field; !rest.empty();) {
          const std::size_t used = escaper.AppendSome(rest, pieces, limit);
          ASSERT_TRUE(used > 0 && used <= limit + 3) << c.locale << ": " << c.field;
          rest.remove_prefix(used);
        }
        EXPECT_EQ(pieces, c.expected)
            << c.locale << ": " << c.field << ", " << limit << " at a time";
      }
      // The row writer writes the same as a name, and the root (which it escapes once, here with
      // a backslash in it) and another root as any field.
      std::FILE* const file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      {
        RowWriter rows(fileno(file), LocaleCharset());
        rows.SetRoot("http://r\\t/");
        // The name ends where memory ends: nothing past a field may be read.
        testing::FencedPage fenced;
        rows.WriteRow(fenced.AtEnd(c.field), "http://r\\t/y.htm");
        rows.WriteRow("x", "http://other\\/z.htm");
        rows.Finish();
      }
      std::string written(1 << 12, '\0');
      std::rewind(file);
      written.resize(std::fread(written.data(), 1, written.size(), file));
      std::fclose(file);
      EXPECT_EQ(written, c.expected + "\thttp://r\\\\t/y.htm\nx\thttp://other\\\\/z.htm\n")
          << c.locale << ": " << c.field;
    }
  });
}

// A row of a page comes to the writer as the page's UTF-8 text in every locale whose charset is
// another (the scanner's rows); a row written whole (a search's) is the locale's text. Either
// way the name is written in the locale's charset with C1 controls as \u00HH, and the address as
// a request line carries it.
TEST(RowWriter, NamesInTheLocalesCharsetAddressesAsTheirRequestLine) {
  struct Case {
    const char* locale;
    bool fromPage;  // through the scanner's operations, else WriteRow
    std::string name, address, expected;
  };
  const std::string root = "http://127.0.0.1:8936/";
  const std::string emoji = "files/x\xF0\x9F\x98\x80.zip", emojiSent = "files/x%F0%9F%98%80.zip";
  const Case cases[] = {
      {"zh_CN.UTF-8", true, "a\xC2\x85 中", emoji, "a\\u0085 中\t" + root + emojiSent},
      {"zh_CN.UTF-8", false, "a\xC2\x85 中", "files/a b.zip",
       "a\\u0085 中\t" + root + "files/a%20b.zip"},
      {"zh_CN.GBK", true, "a\xC2\x85 診", emoji, "a\\u0085 \xD4\x5C\t" + root + emojiSent},
      // What is not UTF-8 is U+FFFD, which GBK lacks.
      {"zh_CN.GBK", true, "bad \xFF\xE4\xB8", "x.htm", "bad ??\t" + root + "x.htm"},
      {"zh_CN.GBK", true,
       "\xC2\x9B"
       "31m",
       "files/a\\b.zip", "\\u009b31m\t" + root + "files/a\\\\b.zip"},
      {"zh_CN.GBK", false, "\xD6\xD0", "files/\xD6\xD0 1.zip",
       "\xD6\xD0\t" + root + "files/%E4%B8%AD%201.zip"},
      {"zh_HK.BIG5-HKSCS", true, "\xC2\x85許", emoji, "\\u0085\xB3\x5C\t" + root + emojiSent},
      {"de_DE.ISO-8859-1", true, "caf\xC3\xA9 \xC2\x85", emoji,
       "caf\xE9 \\u0085\t" + root + emojiSent},
      {"de_DE.ISO-8859-1", false, "caf\xE9 \x85", "files/\xE9.zip",
       "caf\xE9 \\u0085\t" + root + "files/%C3%A9.zip"},
  };
  for (const Case& c : cases) {
    testing::ScopedLocale locale(c.locale);
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      RowWriter rows(fileno(file), LocaleCharset());
      rows.SetRoot(root);
      if (c.fromPage) {
        rows.InsertItem(0, c.name);
        rows.SetItemAddress(0, root + c.address);
      } else {
        rows.WriteRow(c.name, root + c.address);
      }
      rows.Finish();
    }
    std::string written(1 << 12, '\0');
    std::rewind(file);
    written.resize(std::fread(written.data(), 1, written.size(), file));
    std::fclose(file);
    EXPECT_EQ(written, c.expected + "\n") << c.locale << ": " << c.name << " " << c.address;
  }
  // A root typed in a GBK locale is the locale's text; the page's link after it is UTF-8.
  testing::ScopedLocale locale("zh_CN.GBK");
  std::FILE* const file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    RowWriter rows(fileno(file), LocaleCharset());
    const std::string typed = "http://127.0.0.1:8936/\xD6\xD0/";
    rows.SetRoot(typed);
    rows.InsertItem(0, "x");
    rows.SetItemAddress(0, typed + "\xE4\xB8\xAD b.zip");
    rows.Finish();
  }
  std::string written(1 << 12, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ(written, "x\thttp://127.0.0.1:8936/%E4%B8%AD/%E4%B8%AD%20b.zip\n");
}

// The root is escaped once and written before the rest of an address that begins with it; an
// address that differs from it anywhere, or is shorter, is escaped whole. Roots of every length
// the comparison treats its own way (under 8, 8 to 15, 16 to 32 bytes, longer), each with a
// backslash so that the root escaped differs from the root as it is.
TEST(RowWriterRoot, AnAddressIsWrittenAfterTheRootOnlyWhereItBeginsWithIt) {
  testing::ScopedLocale locale("C.UTF-8");
  const FieldEscaper escaper("UTF-8");
  const auto escaped = [&](std::string_view field) {
    std::string out;
    escaper.Append(field, out);
    return out;
  };
  for (const std::size_t length : {3, 7, 8, 12, 15, 16, 17, 23, 31, 32, 33, 48}) {
    std::string root = "h\\";
    while (root.size() + 1 < length) root += static_cast<char>('a' + root.size() % 26);
    root += '/';
    std::vector<std::string> addresses = {root, root + "x.htm"};
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = root + "x.htm";
      other[at] = other[at] == 'Z' ? 'Y' : 'Z';
      addresses.push_back(other);
    }
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string expected;
    {
      RowWriter rows(fileno(file), "UTF-8");
      rows.SetRoot(root);
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        rows.InsertItem(static_cast<int>(i), "n");
        rows.SetItemAddress(static_cast<int>(i), addresses[i]);
        expected += "n\t" + escaped(addresses[i]) + "\n";
      }
      // Shorter than the root, though the root's own bytes follow it in memory.
      const std::string_view cut = std::string_view(root).substr(0, length - 1);
      rows.InsertItem(static_cast<int>(addresses.size()), "n");
      rows.SetItemAddress(static_cast<int>(addresses.size()), cut);
      expected += "n\t" + escaped(cut) + "\n";
      rows.Finish();
    }
    std::string written(1 << 14, '\0');
    std::rewind(file);
    written.resize(std::fread(written.data(), 1, written.size(), file));
    std::fclose(file);
    EXPECT_EQ(written, expected) << "a root of " << length << " bytes: " << root;
  }
}

// The same, end to end: the page's UTF-8 names written by the real program in each locale.
TEST(CliLocales, RowsAreWrittenInTheLocalesCharset) {
  HttpServer http;
  // A link the locale's charset cannot hold (GBK has no emoji), and a name with a C1 control.
  http.Page("/debuggers.htm",
            "<table><a href=\"x.htm\">診斷 \x1B[2J 許功</a><a href=\"files/x\xF0\x9F\x98\x80.zip\">"
            "a\xC2\x85</a>");
  // A page in GBK: its link is asked for in UTF-8, as a browser asks for it.
  http.server().Get("/gbk.htm", [](const auto&, auto& res) {
    res.set_content("<table><a href=\"files/\xD6\xD0 1.zip\">\xD6\xD0</a>",
                    "text/html; charset=gbk");
  });
  http.Start();
  struct Case {
    const char* locale;
    std::string name, kindsLine, gbkName;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "診斷 \\x1b[2J 許功", "6\t加密工具\tpackers.htm", "中"},
      // 診 ends in 5C in GBK, 許 and 功 in BIG5-HKSCS.
      {"zh_CN.GBK", "\xD4\x5C\x94\xE0 \\x1b[2J \xD4\x53\xB9\xA6",
       "6\t\xBC\xD3\xC3\xDC\xB9\xA4\xBE\xDF\tpackers.htm", "\xD6\xD0"},
      {"zh_HK.BIG5-HKSCS", "\xB6\x45\xC2\x5F \\x1b[2J \xB3\x5C\xA5\x5C",
       "6\t\xA5\x5B\xB1\x4B\xA4\x75\xA8\xE3\tpackers.htm", "\xA4\xA4"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> environment{std::string("LOCPATH=") + TOOLCATALOG_TEST_LOCALES,
                                               std::string("LC_ALL=") + c.locale};
    const auto run = RunCaptured({kCli, "--root", http.Root(), "list", "0"}, environment);
    EXPECT_EQ(run.status, 0) << c.locale << run.err;
    EXPECT_EQ(run.out, c.name + "\t" + http.Root() + "x.htm\na\\u0085\t" + http.Root() +
                           "files/x%F0%9F%98%80.zip\n")
        << c.locale;
    const auto gbk =
        RunCaptured({kCli, "--root", http.Root(), "page", http.Root() + "gbk.htm"}, environment);
    EXPECT_EQ(gbk.out, c.gbkName + "\t" + http.Root() + "files/%E4%B8%AD%201.zip\n") << c.locale;
    // A search's matches the same (the other kinds' pages fail here, and are said to).
    const auto search = RunCaptured({kCli, "--root", http.Root(), "search", "zip"}, environment);
    EXPECT_NE(search.out.find("\ta\\u0085\t" + http.Root() + "files/x%F0%9F%98%80.zip\n"),
              std::string::npos)
        << c.locale << ": " << search.out;
    const auto kinds = RunCaptured({kCli, "kinds"}, environment);
    EXPECT_EQ(Lines(kinds.out).at(6), c.kindsLine) << c.locale;
    // The help lists the kinds in the same charset.
    const std::string label = c.kindsLine.substr(2, c.kindsLine.find('\t', 2) - 2);
    const auto help = RunCaptured({kCli, "--help"}, environment);
    EXPECT_NE(help.out.find(label + "  packers.htm"), std::string::npos) << c.locale;
  }
}

// Every kind page answers after 200 ms; one fails. At most four are asked at once.
TEST(CliSearch, AllKindsFourAtATimeInKindOrder) {
  HttpServer http;
  std::mutex mutex;
  int inFlight = 0, mostInFlight = 0;
  for (const CategoryEntry& entry : kCategories) {
    const std::string page(entry.page);
    http.server().Get("/" + page, [&, page](const auto&, auto& res) {
      {
        std::lock_guard lock(mutex);
        mostInFlight = std::max(mostInFlight, ++inFlight);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      {
        std::lock_guard lock(mutex);
        --inFlight;
      }
      if (page == "compilers.htm") {
        res.status = 500;
        res.set_content("<table><a href=\"tools/oops.htm\">Tool oops</a>", "text/html");
        return;
      }
      res.set_content("<table><a href=\"tools/" + page + "\">Tool of " + page +
                          "</a><a href=\"files/other.zip\">Something else</a>"
                          "<a href=\"files/TOOLBOX.zip\">Box</a>",
                      "text/html");
    });
  }
  http.Start();
  const auto start = std::chrono::steady_clock::now();
  const auto run = RunCaptured({kCli, "search", "tool", "--root", http.Root()});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "toolcatalog-cli: " + http.Root() + "compilers.htm: HTTP 500 Internal Server Error\n");
  std::string expected;
  for (const CategoryEntry& entry : kCategories) {
    if (entry.page == "compilers.htm") continue;
    const std::string label(entry.label), page(entry.page);
    expected += label + "\tTool of " + page + "\t" + http.Root() + "tools/" + page + "\n";
    expected += label + "\tBox\t" + http.Root() + "files/TOOLBOX.zip\n";
  }
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(mostInFlight, 4);
  std::printf(
      "search of 16 pages of 200 ms each took %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// Rows go out as their links complete: the first is on stdout before the page has ended.
TEST(CliStreaming, TheFirstRowComesBeforeTheLastPiece) {
  std::atomic<bool> firstRowSeen{false}, sawItInTime{false};
  RawServer raw([&](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.0 200 OK\r\n\r\n<table><a href=\"a.htm\">A</a>\n");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!firstRowSeen && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sawItInTime = firstRowSeen.load();
    RawServer::Send(fd, "<a href=\"b.htm\">B</a>\n");
  });
  testing::PipedProcess cli({kCli, "--root", raw.Root(), "list", "0"});
  const auto first = cli.ReadLine(10);
  firstRowSeen = true;
  std::string rest;
  EXPECT_EQ(cli.Wait(&rest), 0);
  EXPECT_TRUE(sawItInTime) << "the first row waited for the end of the page";
  EXPECT_EQ(first.value_or("(none)"), "A\t" + raw.Root() + "a.htm");
  EXPECT_EQ(rest, "B\t" + raw.Root() + "b.htm\n");
}

// A page that breaks off after some links: the rows complete before the break are printed, the
// error follows on stderr and the status is 1, however fast the server closes.
TEST(CliStreaming, RowsBeforeAFailureArePrinted) {
  const std::string rows = "<table><a href=\"a.htm\">A</a><a href=\"b.htm\">B</a>";
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"a length 1000 bytes too long", "HTTP/1.1 200 OK\r\nContent-Length: " +
                                           std::to_string(rows.size() + 1000) + "\r\n\r\n" + rows},
      {"a chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                [&] {
                                  char size[16];
                                  std::snprintf(size, sizeof size, "%zx", rows.size() + 50);
                                  return std::string(size);
                                }() +
                                "\r\n" + rows},
  };
  for (const auto& c : cases) {
    RawServer raw([&](int fd, const std::string&) { RawServer::Send(fd, c.reply); });
    const auto run = RunCaptured({kCli, "--root", raw.Root(), "list", "0"});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, "A\t" + raw.Root() + "a.htm\nB\t" + raw.Root() + "b.htm\n") << c.what;
    EXPECT_NE(run.err, "") << c.what;
  }
}

// Which catalogue the command line browses: --root, then TOOLCATALOG_ROOT, then the settings
// file, then the built-in root; http, https with a certificate checked against a given
// authority, and an IPv6 literal.
TEST(CliRoot, WhereTheRootComesFromAndWhatItMayBe) {
  auto site = [](HttpServer& server, const std::string& name) {
    server.Page("/debuggers.htm", "<table><a href=\"x.htm\">" + name + "</a>");
  };
  HttpServer option, variable, file, plain;
  site(option, "option");
  site(variable, "variable");
  site(file, "file");
  // The https site's pages, and its redirects down to http and up from http.
  testing::HttpsServer secure(TOOLCATALOG_TEST_CERTIFICATES);
  secure.server().Get("/debuggers.htm", [](const auto&, auto& res) {
    res.set_content("<table><a href=\"x.htm\">secure</a>", "text/html");
  });
  secure.server().Get("/packers.htm", [&plain](const auto&, auto& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(plain.port()) + "/debuggers.htm");
  });
  secure.Start();
  plain.Page("/debuggers.htm", "<table><a href=\"x.htm\">plain</a>");
  plain.server().Get("/packers.htm", [&secure](const auto&, auto& res) {
    res.set_redirect(secure.Root() + "debuggers.htm");
  });
  for (HttpServer* server : {&option, &variable, &file, &plain}) server->Start();
  HttpServer ipv6;
  site(ipv6, "ipv6");
  const bool haveIpv6 = ipv6.Start("::1");

  char configHome[] = "/tmp/toolcatalog_config_XXXXXX";
  ASSERT_NE(mkdtemp(configHome), nullptr);
  const std::string settings = std::string(configHome) + "/toolcatalog/toolcatalog.conf";
  mkdir((std::string(configHome) + "/toolcatalog").c_str(), 0700);
  const std::string ca =
      std::string("TOOLCATALOG_CA_FILE=") + TOOLCATALOG_TEST_CERTIFICATES + "/ca.pem";
  const std::string otherCa =
      std::string("TOOLCATALOG_CA_FILE=") + TOOLCATALOG_TEST_CERTIFICATES + "/other-ca.pem";

  struct Case {
    const char* name;
    std::vector<std::string> args;  // before "list KIND"
    std::string variable;           // TOOLCATALOG_ROOT, empty for unset
    std::string fileText;           // the settings file, empty for none
    std::string caFile;             // TOOLCATALOG_CA_FILE=..., empty for none
    std::string kind;
    int status;
    std::string out;          // the row's name, when it succeeds
    std::string errMentions;  // when it fails
  };
  const std::string fileLine = "# mirror\nroot = " + file.Root() + "\n";
  // A port nothing listens on any more.
  const int closedPort = [] {
    HttpServer briefly;
    briefly.Start();
    return briefly.port();
  }();
  const std::vector<Case> cases = {
      {"option wins",
       {"--root", option.Root()},
       variable.Root(),
       fileLine,
       "",
       "0",
       0,
       "option",
       ""},
      {"variable over file", {}, variable.Root(), fileLine, "", "0", 0, "variable", ""},
      {"file over built-in", {}, "", fileLine, "", "0", 0, "file", ""},
      {"bad option",
       {"--root", "http://x/tools"},
       variable.Root(),
       "",
       "",
       "0",
       2,
       "",
       "--root must"},
      // Only the closing "/" missing: taken with it.
      {"option without its final slash",
       {"--root", option.Root().substr(0, option.Root().size() - 1)},
       variable.Root(),
       "",
       "",
       "0",
       0,
       "option",
       ""},
      {"variable without its final slash",
       {},
       variable.Root().substr(0, variable.Root().size() - 1),
       "",
       "",
       "0",
       0,
       "variable",
       ""},
      // Nothing on a loopback port: the bundled catalogue is not running, and how to start it.
      {"nothing answers on the loopback",
       {"--root", "http://127.0.0.1:" + std::to_string(closedPort) + "/"},
       "",
       "",
       "",
       "0",
       1,
       "",
       "Couldn't connect to server\ntoolcatalog-cli: nothing answers on 127.0.0.1:" +
           std::to_string(closedPort) +
           ", so the bundled catalogue is not running there: start its server with "
           "'toolcatalog-site --port " +
           std::to_string(closedPort) + "'"},
      {"bad variable",
       {},
       "ftp://x/",
       fileLine,
       "",
       "0",
       2,
       "",
       "TOOLCATALOG_ROOT must be of the form http[s]://host[:port]/, got 'ftp://x/'"},
      {"bad file line",
       {},
       "",
       "root = http://127.0.0.1:0/\n",
       "",
       "0",
       2,
       "",
       settings + " line 1: root must be"},
      {"unknown setting",
       {},
       "",
       "roots = " + file.Root() + "\n",
       "",
       "0",
       2,
       "",
       settings + " line 1: unknown setting 'roots'"},
      // A broken file matters only when it is read.
      {"file not read", {}, variable.Root(), "nonsense\n", "", "0", 0, "variable", ""},
      {"https, trusted", {"--root", secure.Root()}, "", "", ca, "0", 0, "secure", ""},
      {"https, other authority",
       {"--root", secure.Root()},
       "",
       "",
       otherCa,
       "0",
       1,
       "",
       secure.Root() + "debuggers.htm: "},
      {"https down to http",
       {"--root", secure.Root()},
       "",
       "",
       ca,
       "packers.htm",
       1,
       "",
       "refused a redirect from https down to unencrypted http: http://127.0.0.1:" +
           std::to_string(plain.port())},
      // Up to https is followed only between the default ports, which a test cannot have.
      {"http up to another port",
       {"--root", plain.Root()},
       "",
       "",
       ca,
       "packers.htm",
       1,
       "",
       "redirected off the catalogue site to " + secure.Root()},
  };
  std::vector<Case> all = cases;
  if (haveIpv6) {
    const std::string root = ipv6.Root();
    all.push_back({"IPv6 literal", {"--root", root}, "", "", "", "0", 0, "ipv6", ""});
    all.push_back({"IPv6 in the file", {}, "", "root = " + root + "\n", "", "0", 0, "ipv6", ""});
  } else {
    std::printf("no IPv6 loopback here: its rows are left out\n");
  }
  for (const Case& c : all) {
    std::remove(settings.c_str());
    if (!c.fileText.empty()) {
      std::ofstream(settings) << c.fileText;
    }
    std::vector<std::string> args{kCli};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--max-time", "20", "list", c.kind});
    std::vector<std::string> environment{"TOOLCATALOG_ROOT=" + c.variable,
                                         std::string("XDG_CONFIG_HOME=") + configHome,
                                         c.caFile.empty() ? "TOOLCATALOG_CA_FILE=" : c.caFile};
    const auto run = RunCaptured(args, environment);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    if (c.status == 0) {
      EXPECT_EQ(Lines(run.out).size(), 1u) << c.name;
      EXPECT_EQ(run.out.substr(0, run.out.find('\t')), c.out) << c.name;
    } else {
      EXPECT_EQ(run.out, "") << c.name;
      EXPECT_NE(run.err.find(c.errMentions), std::string::npos) << c.name << ": " << run.err;
    }
  }
  std::remove(settings.c_str());
  rmdir((std::string(configHome) + "/toolcatalog").c_str());
  rmdir(configHome);
}
// Whatever ends a search early (its time, Ctrl-C), the kinds that finished are written in kind
// order, then why it ended and which kinds did not finish; the exit status is 1.
TEST(CliSearch, WhateverEndsItTheFinishedKindsAreWritten) {
  std::atomic<bool> release{false};
  std::atomic<int> slowKind{0};
  HttpServer http;
  for (const CategoryEntry& entry : kCategories) {
    const std::string page(entry.page);
    const int index = entry.index;
    http.server().Get("/" + page, [&, page, index](const auto&, auto& res) {
      // The slow kind answers only when the test ends.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (index == slowKind && !release && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      res.set_content("<table><a href=\"tools/" + page + "\">Tool of " + page + "</a>",
                      "text/html");
    });
  }
  http.Start();
  auto row = [&](int kind) {
    const std::string page(kCategories[kind].page);
    return std::string(kCategories[kind].label) + "\tTool of " + page + "\t" + http.Root() +
           "tools/" + page;
  };
  struct Case {
    const char* name;
    int slow;
    bool interrupt;
    std::string why;
    int status;  // the exit status, or minus the signal that ended it
  };
  const Case cases[] = {
      // The kinds after the slow first one finish while it waits: they are written all the same.
      {"--max-time", 0, false, "toolcatalog-cli: timed out after 8 s", 1},
      // Rows of the kinds before the slow last one are out before Ctrl-C: the test waits for them.
      // Then it ends by the signal, so a shell loop around it stops as for any program.
      {"Ctrl-C", kCategoryCount - 1, true, "toolcatalog-cli: interrupted", -SIGINT},
  };
  for (const Case& c : cases) {
    slowKind = c.slow;
    // Standard error joins standard output: its lines are told apart by their start.
    testing::PipedProcess cli({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", kCli, "--root", http.Root(),
                               "search", "tool", "--max-time", c.interrupt ? "120" : "8"});
    std::vector<std::string> lines;
    if (c.interrupt) {
      while (lines.size() < kCategoryCount - 1) {
        const std::optional<std::string> line = cli.ReadLine(60);
        if (!line) break;
        lines.push_back(*line);
      }
      EXPECT_EQ(kill(cli.Pid(), SIGINT), 0);
    }
    std::string rest;
    EXPECT_EQ(cli.Wait(&rest), c.status) << c.name << ": " << rest;
    for (const std::string& line : Lines(rest)) lines.push_back(line);
    std::vector<std::string> expected;
    for (int kind = 0; kind < kCategoryCount; ++kind) {
      if (kind != c.slow) expected.push_back(row(kind));
    }
    expected.push_back(c.why);
    expected.push_back("toolcatalog-cli: these kinds did not finish: " + std::to_string(c.slow) +
                       " " + std::string(kCategories[c.slow].label) + " (" +
                       std::string(kCategories[c.slow].page) + ")");
    EXPECT_EQ(lines, expected) << c.name;
  }
  release = true;
}

// A page that may not be in UTF-8 gets one warning line on standard error, after its rows, which
// are listed all the same (each invalid sequence as U+FFFD); the exit status stays 0. What came
// from the page is escaped once, a password in the address never shows. A search warns once for
// each such kind, naming it, after the kind's rows.
TEST(CliEncoding, OneWarningLineAPageAndTheRowsAllTheSame) {
  const std::string gbkName = ConvertUtf8("加密工具", "GBK");
  std::string latin1 = "<table>";
  for (int i = 0; i < 8; ++i) latin1 += "<a href=\"c.htm\">Caf\xE9</a>";
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("<table><a href=\"u.htm\">U</a>")) utf16 += {c, '\0'};
  struct Page {
    std::string type, body;
  };
  const std::map<std::string, Page> pages = {
      {"/packers.htm",
       {"text/html; charset=gbk", "<table><a href=\"tools/a.htm\">" + gbkName + "</a>"}},
      {"/debuggers.htm", {"text/html; charset=utf-8", "<table><a href=\"d.htm\">调试器</a>"}},
      {"/latin1.htm", {"text/html", latin1}},
      {"/utf16.htm", {"text/html", utf16}},
      {"/escape.htm", {"text/html; charset=\x1B[2J\x07", "<table><a href=\"e.htm\">E</a>"}},
      {"/meta.htm",
       {"text/html", "<meta charset=gb2312><table><a href=\"tools/m.htm\">" + gbkName + "</a>"}},
      {"/nonsense.htm", {"text/html; charset=x-nonsense", "<table><a href=\"n.htm\">N</a>"}},
  };
  HttpServer http;
  for (const auto& [path, page] : pages) {
    http.server().Get(path,
                      [page](const auto&, auto& res) { res.set_content(page.body, page.type); });
  }
  http.Start();
  const std::string root = http.Root();
  const std::string read = "; it was read as UTF-8, each invalid sequence as U+FFFD\n";
  const std::string secret = "http://user:s3cret@127.0.0.1:" + std::to_string(http.port()) + "/";
  std::string latin1Rows;  // with the root given, whatever the page's address
  for (int i = 0; i < 8; ++i) latin1Rows += "Caf\uFFFD\t" + root + "c.htm\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  const Case cases[] = {
      // Read in the charset it declares: its names as they are, and nothing to warn of.
      {{"list", "6"}, "加密工具\t" + root + "tools/a.htm\n", ""},
      {{"page", root + "meta.htm"}, "加密工具\t" + root + "tools/m.htm\n", ""},
      {{"page", root + "nonsense.htm"},
       "N\t" + root + "n.htm\n",
       "toolcatalog-cli: warning: the page " + root +
           "nonsense.htm is declared as x-nonsense by its Content-Type, not UTF-8" + read},
      {{"list", "0"}, "调试器\t" + root + "d.htm\n", ""},
      {{"page", root + "latin1.htm"},
       latin1Rows,
       "toolcatalog-cli: warning: the page " + root +
           "latin1.htm is mostly not UTF-8 (8 invalid sequences against 0 characters beyond "
           "ASCII)" +
           read},
      {{"page", root + "utf16.htm"},
       "",
       "toolcatalog-cli: warning: the page " + root +
           "utf16.htm begins with a UTF-16LE byte-order mark, not UTF-8" + read},
      {{"page", root + "escape.htm"},
       "E\t" + root + "e.htm\n",
       "toolcatalog-cli: warning: the page " + root +
           "escape.htm is declared as \\x1b[2J\\x07 by its Content-Type, not UTF-8" + read},
      {{"page", secret + "latin1.htm"},
       latin1Rows,
       "toolcatalog-cli: warning: the page http://user:***@127.0.0.1:" +
           std::to_string(http.port()) +
           "/latin1.htm is mostly not UTF-8 (8 invalid sequences against 0 characters beyond "
           "ASCII)" +
           read},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kCli, "--root", root};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = RunCaptured(args);
    EXPECT_EQ(run.status, 0) << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }

  // Every kind's page found by a search: two are not in UTF-8, one of them declared (and read).
  HttpServer site;
  for (const CategoryEntry& entry : kCategories) {
    const std::string page(entry.page);
    std::string type = "text/html; charset=utf-8";
    std::string body = "<table><a href=\"tools/" + page + "\">Tool of " + page + "</a>";
    if (entry.index == 1) type = "text/html; charset=big5";
    if (entry.index == 6) body = latin1 + body;
    site.server().Get("/" + page,
                      [type, body](const auto&, auto& res) { res.set_content(body, type); });
  }
  site.Start();
  // Standard error joins standard output: a warning comes after its kind's rows.
  const auto run = RunCaptured(
      {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", kCli, "--root", site.Root(), "search", "tool"});
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::string> expected;
  for (const CategoryEntry& entry : kCategories) {
    const std::string label(entry.label), page(entry.page);
    expected.push_back(label + "\tTool of " + page + "\t" + site.Root() + "tools/" + page);
    const std::string kind = "toolcatalog-cli: warning: the page of kind " +
                             std::to_string(entry.index) + " " + label + " (" + page + ")";
    if (entry.index == 6) {
      expected.push_back(kind +
                         " is mostly not UTF-8 (8 invalid sequences against 0 characters beyond "
                         "ASCII)" +
                         read.substr(0, read.size() - 1));
    }
  }
  EXPECT_EQ(Lines(run.out), expected);
}

}  // namespace
}  // namespace toolcatalog
