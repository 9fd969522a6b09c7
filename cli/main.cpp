// toolcatalog-cli: lists a kind's tools, the links of one page, or what a search of every kind
// finds, as tab-separated lines; and the kinds themselves.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/outside_input.h"
#include "base/text_convert.h"
#include "catalog/browsing.h"
#include "catalog/catalog.h"
#include "catalog/own_server.h"
#include "catalog/server_start.h"
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/row_writer.h"
#include "cli/search_output.h"
#include "fetch/page_fetcher.h"

namespace {

using namespace toolcatalog;

constexpr const char kProgram[] = "toolcatalog-cli";

constexpr const char kHelpBeforeKinds[] =
    "usage: toolcatalog-cli [OPTION]... COMMAND [ARGUMENT]\n"
    "\n"
    "Lists the tools of the catalogue site as lines of name, a tab and address.\n"
    "\n"
    "Commands:\n"
    "  list KIND       the tools of one kind: an index, a page name with or without\n"
    "                  \".htm\" in any case (packers), or a label (加密工具)\n"
    "  page ADDRESS    the links of the page at ADDRESS\n"
    "  search TEXT     the tools of every kind whose name or address contains TEXT\n"
    "                  (ASCII letters in any case), the kind's label first\n"
    "  kinds           the kinds: index, label and page\n"
    "\n"
    "Options, before or after the command:\n"
    "  --root URL      the catalogue site, http[s]://host[:port]/ (a bracketed IPv6\n"
    "                  address too); page takes it from ADDRESS when it is not given\n"
    "  --max-time SECONDS  give up after SECONDS in all\n"
    "  -h, --help      this help\n"
    "  -V, --version   the version\n"
    "  --              the end of the options\n"
    "\n"
    "Kinds:\n";

constexpr const char kHelpAfterKinds[] =
    "\n"
    "Without --root the catalogue site is $TOOLCATALOG_ROOT, else the line\n"
    "'root = URL' of $XDG_CONFIG_HOME/toolcatalog/toolcatalog.conf (~/.config\n"
    "when unset), else " SITE_ROOT_URL
    ";\na root without its closing '/' is taken with it.\n"
    "$TOOLCATALOG_CA_FILE names the certificates an https site's is checked\n"
    "against in place of the system's.\n"
    "\n"
    "A page is read in the charset its reply's Content-Type names, else one a\n"
    "<meta charset> in its first KiB names (GBK, GB18030, BIG5, Shift_JIS, the\n"
    "ISO-8859 and windows-125x families, through iconv), else as UTF-8; a warning\n"
    "says when a page may be in another encoding than it was read in.\n"
    "\n"
    "Fields are written in the locale's charset. Backslash, tab, CR and LF are\n"
    "written as \\\\, \\t, \\r and \\n; other control characters as \\xHH (C0 and\n"
    "DEL) or \\u00HH (C1), and a byte that is no character as \\xHH.\n"
    "\n"
    "Exit status: 0 done (also with no rows); 1 a page could not be fetched (rows\n"
    "that came before the failure stay printed), the time ran out or the output\n"
    "could not be written; 2 a usage error. Ctrl-C during a search writes the\n"
    "kinds that finished, then ends the program by SIGINT (130 in a shell).\n";

// What went wrong, on standard error; the text may come from a page, so it is escaped too (once:
// the parts that came from outside are escaped where they were put in), and an address's
// password never shows.
void Complain(const std::string& message, const std::string& charset) {
  std::string line = std::string(kProgram) + ": ";
  FieldEscaper(charset, true).Append(WithoutCredentials(message), line);
  line += "\n";
  std::fflush(stderr);
  WriteText(STDERR_FILENO, line);
}

int UsageFailure(const std::string& why, const std::string& charset) {
  Complain(why, charset);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  return 2;
}

// One line on standard error, after the rows, for a page that may be in another encoding than
// the UTF-8 it was read as.
void WarnOfEncoding(RowWriter& rows, const std::string& what, const PageEncoding& encoding,
                    const std::string& charset) {
  if (encoding.doubt == EncodingDoubt::kNone) return;
  rows.Flush();
  Complain(EncodingWarning(what, encoding), charset);
}

// The --max-time bound ran out.
class TimedOut : public std::runtime_error {
 public:
  explicit TimedOut(const std::string& seconds)
      : std::runtime_error("timed out after " + seconds + " s") {}
};

// Ctrl-C during a search: what finished is still written. Set by the signal handler and read on
// the fetcher's thread, so an atomic (a lock-free one is safe to set in a handler) rather than a
// volatile sig_atomic_t, which is safe only within one thread.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  g_interrupted.store(true, std::memory_order_relaxed);
}

class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// What Search returns after Ctrl-C, once what finished is written: the program then ends by the
// signal itself (EndByInterrupt).
constexpr int kInterruptedStatus = 128 + SIGINT;

// On the fetcher's thread, where the rows are written, a few times a second while a page comes:
// rows that are complete go out at once, and the command's time is watched.
class CommandObserver : public IFetchObserver {
 public:
  CommandObserver(RowWriter& rows, const Invocation& invocation)
      : rows_(rows), seconds_(invocation.maxTimeText) {
    if (invocation.maxTime > 0) {
      deadline_ = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(invocation.maxTime));
    }
  }
  bool KeepGoing(const FetchProgress&) override {
    if (g_interrupted.load(std::memory_order_relaxed)) throw Interrupted();
    rows_.Flush();
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) throw TimedOut(seconds_);
    return true;
  }

 private:
  RowWriter& rows_;
  std::string seconds_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

class NoOpener : public IAddressOpener {
 public:
  void Open(const std::string&) override {}
};

std::string HelpText(const std::string& charset) {
  std::string help = kHelpBeforeKinds;
  for (const CategoryEntry& entry : kCategories) {
    char index[8];
    std::snprintf(index, sizeof index, "  %2d  ", entry.index);
    help += index + std::string(entry.label) + "  " + std::string(entry.page) + "\n";
  }
  help += kHelpAfterKinds;
  return ConvertUtf8(help, charset);
}

std::string KindsText(const std::string& charset) {
  std::string text;
  for (const CategoryEntry& entry : kCategories) {
    text += std::to_string(entry.index) + "\t" + ConvertUtf8(entry.label, charset) + "\t" +
            std::string(entry.page) + "\n";
  }
  return text;
}

// The bundled catalogue's server this run started (Windows), stopped when the program ends.
std::unique_ptr<StartedServer> g_startedServer;

// The catalogue site: --root, else the environment, else the settings file, else the built-in
// one. One that cannot be used is a usage error. The built-in one is served by this user's own
// server, which is started for this run where no launcher starts it and none answers.
std::string CatalogueRoot(const Invocation& invocation) {
  std::optional<std::string> option;
  if (!invocation.root.empty()) option = invocation.root;
  try {
    ChosenRoot chosen = ChooseRoot(ProcessRootSources(option, SITE_ROOT_URL));
    g_startedServer = StartOwnServerFor(chosen);
    // The built-in catalogue, or one the launcher hands over, is this user's own server, as in
    // the window.
    if (IsOwnServerRoot(chosen)) UseOwnServer(chosen.root, g_pageFetcher.limits);
    return chosen.root;
  } catch (const RootError& e) {
    throw UsageError(e.what());
  }
}

// A search writes every kind that finished, in kind order, whatever ends it; then says why it
// ended early and which kinds did not finish.
int Search(RowWriter& rows, const Invocation& invocation, const std::string& root,
           const std::string& charset, IFetchObserver& observer) {
  NoOpener opener;
  SearchPrinter printer(rows, charset,
                        [&charset](const std::string& message) { Complain(message, charset); });
  // Ctrl-C ends the search at its next progress; a second one, or one once the search is over,
  // ends the program at once.
  const InterruptWatch watch(OnInterrupt);
  try {
    SearchCatalogue(invocation.argument,
                    BrowsingContext{root, g_pageFetcher, rows, opener, &observer}, printer);
  } catch (const WriteError&) {
    throw;
  } catch (const std::exception& e) {
    const std::vector<int> unfinished = printer.WriteWhatFinished();
    Complain(e.what(), charset);
    std::string kinds;
    for (const int kind : unfinished) {
      kinds += (kinds.empty() ? "" : ", ") + std::to_string(kind) + " " +
               ConvertUtf8(kCategories[kind].label, charset) + " (" +
               std::string(kCategories[kind].page) + ")";
    }
    if (!kinds.empty()) Complain("these kinds did not finish: " + kinds, charset);
    return dynamic_cast<const Interrupted*>(&e) != nullptr ? kInterruptedStatus : 1;
  }
  if (!printer.Advice().empty()) Complain(printer.Advice(), charset);
  return printer.AnyFailed() ? 1 : 0;
}

int RunInto(RowWriter& rows, const Invocation& invocation, const std::string& charset) {
  NoOpener opener;
  CommandObserver observer(rows, invocation);
  std::string root = invocation.root;
  int status = 0;
  switch (invocation.action) {
    case Invocation::Action::kHelp:
    case Invocation::Action::kVersion:
    case Invocation::Action::kKinds: {
      const std::string text = invocation.action == Invocation::Action::kHelp ? HelpText(charset)
                               : invocation.action == Invocation::Action::kVersion
                                   ? std::string(kProgram) + " " + TOOLCATALOG_VERSION + "\n"
                                   : KindsText(charset);
      // Written raw: it holds tabs and line breaks of its own.
      rows.WriteRaw(text);
      break;
    }
    case Invocation::Action::kList: {
      root = CatalogueRoot(invocation);
      const int kind = ParseKind(invocation.argument, charset);
      if (kind < 0) {
        return UsageFailure(UnknownKindMessage(invocation.argument, charset), charset);
      }
      WarnOfEncoding(
          rows, "the page " + KindAddress(kind, root),
          RequestList(kind, BrowsingContext{root, g_pageFetcher, rows, opener, &observer}),
          charset);
      break;
    }
    case Invocation::Action::kPage:
      // A page's links are completed with its own site's root unless one is given.
      if (invocation.root.empty()) root = RootOfAddress(invocation.argument);
      WarnOfEncoding(rows, "the page " + invocation.argument,
                     ListPage(invocation.argument, kDetailMarkers,
                              BrowsingContext{root, g_pageFetcher, rows, opener, &observer}),
                     charset);
      break;
    case Invocation::Action::kSearch:
      root = CatalogueRoot(invocation);
      status = Search(rows, invocation, root, charset, observer);
      break;
  }
  return status;
}

int Run(const Invocation& invocation, const std::string& charset) {
  RowWriter rows(STDOUT_FILENO, charset);
  try {
    const int status = RunInto(rows, invocation, charset);
    rows.Finish();
    return status;
  } catch (const WriteError&) {
    throw;
  } catch (...) {
    // The rows that were complete when the page broke off are printed; the error follows.
    rows.Finish();
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file or a socket: a closed 0, 1 or 2 would be taken by it, and rows
  // written into it.
  const unsigned closed = OpenStandardDescriptors();
  // A locale the system does not have leaves "C": the rows are then written as ASCII, escaped.
  static_cast<void>(std::setlocale(LC_ALL, ""));
  // Into a pipe, rows go out a megabyte at a time; a pipe that holds as much takes them in one
  // step instead of sixteen waits for the reader. Where that cannot be had, nothing changes.
  PrepareStandardOutput();
  PrepareInterrupt();
  const std::string charset = LocaleCharset();
  Invocation invocation;
  try {
    invocation = ParseArguments(argc, argv);
  } catch (const UsageError& e) {
    return UsageFailure(e.what(), charset);
  }
  if ((closed & (1U << STDOUT_FILENO)) != 0) {
    Complain("standard output is closed, so nothing can be written", charset);
    return 1;
  }
  std::optional<CurlProcess> curl;
  try {
    curl.emplace();
  } catch (const std::runtime_error& e) {
    Complain(e.what(), charset);
    return 1;
  }
  g_pageFetcher.limits.caFile = ProcessCaFile();
  try {
    CheckCaFile(g_pageFetcher.limits.caFile);
  } catch (const RootError& e) {
    return UsageFailure(e.what(), charset);
  }
  try {
    const int status = Run(invocation, charset);
    if (status == kInterruptedStatus) EndByInterrupt();
    return status;
  } catch (const UsageError& e) {
    return UsageFailure(e.what(), charset);
  } catch (const CInternetException& e) {
    Complain(e.what(), charset);
    if (const std::string advice = NoServerAdvice(e); !advice.empty()) Complain(advice, charset);
    return 1;
  } catch (const std::exception& e) {
    Complain(e.what(), charset);
    return 1;
  }
}
