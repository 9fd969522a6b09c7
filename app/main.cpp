// toolcatalog: the window program.
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/catalog_app.h"
#include "base/outside_input.h"
#include "base/text_convert.h"
#include "catalog/own_server.h"
#include "catalog/server_start.h"
#include "config/site_root.h"
#include "fetch/page_fetcher.h"

wxIMPLEMENT_APP_NO_MAIN(toolcatalog::CCatalogApp);

namespace {

// The root the application object is made with.
std::string g_root;

// A message for standard error: it may hold anything the user or a file gave, so its control
// characters are escaped as the command line escapes them, and an address's password is hidden.
void Say(std::string_view message) {
  const std::string text =
      toolcatalog::TerminalText(toolcatalog::WithoutCredentials(message),
                                toolcatalog::IsUtf8Charset(toolcatalog::LocaleCharset()));
  std::fprintf(stderr, "toolcatalog: %s\n", text.c_str());
}

constexpr char kUsage[] =
    "usage: toolcatalog [--root URL | --help | --version | --show-error MESSAGE]";

void PrintHelp() {
  std::printf(
      "%s\n"
      "Opens the ToolCatalog window on the catalogue site: pick a kind of tool\n"
      "and press the button to list its tools; double-click a row to open it.\n"
      "\n"
      "  --root URL            the catalogue site, http[s]://host[:port]/ (a bracketed\n"
      "                        IPv6 address too)\n"
      "  -h, --help            show this help and exit\n"
      "  -V, --version         show the version and exit\n"
      "  --show-error MESSAGE  show MESSAGE in an error box and exit (the launcher\n"
      "                        uses it when the catalogue cannot be served)\n"
      "\n"
      "Without --root the site is $TOOLCATALOG_ROOT, else the line 'root = URL' of\n"
      "$XDG_CONFIG_HOME/toolcatalog/toolcatalog.conf (~/.config when unset), else\n"
      "%s. A root without its closing '/' is taken with it.\n"
      "$TOOLCATALOG_CA_FILE names the certificates an https site's is checked\n"
      "against in place of the system's.\n"
      "\n"
      "Keys: F5 or Ctrl+R reload the list, Ctrl+W or Ctrl+Q close, F1 shows the\n"
      "other keys.\n",
      kUsage, SITE_ROOT_URL);
}

// The launcher is a shell script: this is how its errors reach a desktop user, who sees no
// terminal. The message goes to stderr too, for logs and for a session without a display.
int ShowError(char* argv0, const char* message) {
  Say(message);
  int argc = 1;  // the message is not for the toolkit's option parser
  char* argv[] = {argv0, nullptr};
  if (!wxEntryStart(argc, argv)) return 1;
  toolcatalog::CCatalogApp::PrepareLocale();
  wxString text = wxString::FromUTF8(message);
  if (text.empty()) text = wxString(message, wxConvLocal);
  wxMessageBox(text, wxString::FromUTF8("工具目录"), wxOK | wxICON_ERROR);
  wxEntryCleanup();
  return 0;
}

// Help and version go to stdout; one that cannot be written is a failure, as in any tool.
int Written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "toolcatalog: cannot write the output: %s\n", std::strerror(errno));
  return 1;
}

int UsageError(const std::string& message) {
  Say(message);
  std::fprintf(stderr, "%s\nTry 'toolcatalog --help' for more information.\n", kUsage);
  return 2;
}

}  // namespace

// Every argument is read here, before wx starts: its own parser would print a usage of its own
// to stderr and exit with 255, and would need a display for it.
int main(int argc, char** argv) {
  // Before the toolkit or libcurl opens anything: a closed 0, 1 or 2 would be taken by it.
  toolcatalog::OpenStandardDescriptors();
  // Messages before the toolkit starts are escaped for the terminal's charset.
  // A locale the system does not have leaves "C", whose messages are escaped ASCII.
  static_cast<void>(std::setlocale(LC_CTYPE, ""));
  std::optional<std::string> root;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return Written();
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("toolcatalog %s\n", TOOLCATALOG_VERSION);
      return Written();
    }
    if (arg == "--show-error") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "toolcatalog: missing value after --show-error\n%s\n", kUsage);
        return 2;
      }
      return ShowError(argv[0], argv[i + 1]);
    }
    if (arg.starts_with("--show-error=")) {
      return ShowError(argv[0], argv[i] + std::string_view("--show-error=").size());
    }
    if (arg == "--root") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "toolcatalog: missing value after --root\n%s\n", kUsage);
        return 2;
      }
      root = argv[++i];
      continue;
    }
    if (arg.starts_with("--root=")) {
      root = std::string(arg.substr(std::string_view("--root=").size()));
      continue;
    }
    return UsageError(std::string(arg.starts_with("-") ? "unknown option" : "unexpected argument") +
                      " '" + std::string(arg) + "'");
  }
  toolcatalog::ChosenRoot chosen;
  try {
    chosen = toolcatalog::ChooseRoot(toolcatalog::ProcessRootSources(root, SITE_ROOT_URL));
    toolcatalog::CheckCaFile(toolcatalog::ProcessCaFile());
  } catch (const toolcatalog::RootError& e) {
    return UsageError(e.what());
  }
  // libcurl before any thread, and checked: without it no page can load.
  std::optional<toolcatalog::CurlProcess> curl;
  try {
    curl.emplace();
  } catch (const std::runtime_error& e) {
    Say(e.what());
    return 1;
  }
  toolcatalog::g_pageFetcher.limits.caFile = toolcatalog::ProcessCaFile();
  // The bundled catalogue's server is this user's own: each load checks it still is. Started by
  // the launcher, the window also keeps that server running while it is open.
  const char* serverLock = std::getenv(toolcatalog::kOwnServerVariable);
  // Where no launcher starts the bundled catalogue's server (Windows), the window starts its own
  // and stops it as it ends. Should it not start, the first load says the catalogue is not
  // running, in the window, with what to do.
  std::unique_ptr<toolcatalog::StartedServer> startedServer;
  try {
    startedServer = toolcatalog::StartOwnServerFor(chosen);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "toolcatalog: %s\n", e.what());
  }
  if (toolcatalog::IsOwnServerRoot(chosen)) {
    toolcatalog::UseOwnServer(chosen.root, toolcatalog::g_pageFetcher.limits);
  }
  if (serverLock != nullptr && serverLock[0] != '\0') {
    try {
      toolcatalog::HoldSharedLock(serverLock);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "toolcatalog: %s; the catalogue server stops with its launcher\n",
                   e.what());
    }
  }
  // wx makes the application object when it starts, as it would without a root to hand over.
  g_root = chosen.root;
  wxApp::SetInitializerFunction([]() -> wxAppConsole* {
    auto* app = new toolcatalog::CCatalogApp;  // wx owns the application object
    app->SetRoot(g_root);
    return app;
  });
  // Every argument has been read: the toolkit gets none of them.
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argv[0], nullptr};
  // wx's -1 (no display, or a window that could not start) is an ordinary failure here.
  const int status = wxEntry(toolkitArgc, toolkitArgv);
  return status == -1 ? 1 : status;
}
