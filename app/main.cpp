// toolcatalog: the window program.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "catalog_app.h"
#include "site_root.h"

wxIMPLEMENT_APP_NO_MAIN(toolcatalog::CCatalogApp);

namespace {

constexpr char kUsage[] = "usage: toolcatalog [--help | --version | --show-error MESSAGE]";

void PrintHelp() {
  std::printf(
      "%s\n"
      "Opens the ToolCatalog window on the catalogue at %s: pick a kind of tool\n"
      "and press the button to list its tools; double-click a row to open it.\n"
      "\n"
      "  -h, --help            show this help and exit\n"
      "  -V, --version         show the version and exit\n"
      "  --show-error MESSAGE  show MESSAGE in an error box and exit (toolcatalog-launcher uses\n"
      "                        it when the catalogue cannot be served)\n",
      kUsage, SITE_ROOT_URL);
}

// The launcher is a shell script: this is how its errors reach a desktop user, who sees no
// terminal. The message goes to stderr too, for logs and for a session without a display.
int ShowError(char* argv0, const char* message) {
  std::fprintf(stderr, "toolcatalog: %s\n", message);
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

int UsageError(const char* what, std::string_view arg) {
  std::fprintf(stderr,
               "toolcatalog: %s '%.*s'\n%s\nTry 'toolcatalog --help' for more information.\n", what,
               static_cast<int>(arg.size()), arg.data(), kUsage);
  return 2;
}

}  // namespace

// Every argument is read here, before wx starts: its own parser would print a usage of its own
// to stderr and exit with 255, and would need a display for it.
int main(int argc, char** argv) {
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
    return UsageError(arg.starts_with("-") ? "unknown option" : "unexpected argument", arg);
  }
  // wx's -1 (no display, or a window that could not start) is an ordinary failure here.
  const int status = wxEntry(argc, argv);
  return status == -1 ? 1 : status;
}
