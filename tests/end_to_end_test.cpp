// A user's whole errand, with real mouse and keys: the window against the bundled catalogue,
// served by toolcatalog-site on an ephemeral loopback port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/choice.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "catalog_dlg.h"
#include "gui_helpers.h"

namespace toolcatalog {
namespace {

namespace fs = std::filesystem;
using testing::Settle;
using testing::WaitFor;

// toolcatalog-site as a child process; its first line of output names its address.
class SiteProcess {
 public:
  // The constructor blocks until the child prints a line or closes its output. If the pipe, the
  // fork or the exec fails, or the line holds no address, root_ stays empty, which SetUp checks
  // before it opens the window.
  SiteProcess() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(TOOLCATALOG_SITE_SERVER, TOOLCATALOG_SITE_SERVER, "--port", "0", "--dir",
            TOOLCATALOG_SITE_DIR, static_cast<char*>(nullptr));
      // _exit ends the forked copy without running the test process's exit handlers or flushing
      // its copied stdio buffers.
      _exit(127);
    }
    // While the parent held this write end open, a child that died without printing would never
    // give end of file, and fgets would hang.
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[512] = "";
    if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr) {
      std::cmatch match;
      // Port 0 lets the system choose, so the real port is known only from this line. The match
      // keeps the trailing slash, so Root() + "tools/cocoon.htm" is a whole address.
      if (std::regex_search(line, match, std::regex("http://127\\.0\\.0\\.1:[0-9]+/"))) {
        root_ = match.str();
      }
    }
    if (stream != nullptr) std::fclose(stream);
  }
  ~SiteProcess() {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& Root() const { return root_; }

 private:
  pid_t pid_ = -1;
  std::string root_;
};

wxPoint Centre(wxWindow* window) {
  const wxRect rect = window->GetScreenRect();
  return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(site_.Root().empty()) << "toolcatalog-site did not start";
    dialog_ = std::make_unique<CCatalogDlg>(nullptr, site_.Root());
    dialog_->Show();
    Settle(300);
  }
  // Destroys the window while the server still runs, as site_ goes only with the fixture.
  void TearDown() override { dialog_.reset(); }

  void Click(const wxPoint& where, bool twice = false) {
    sim_.MouseMove(where);
    Settle(100);
    twice ? sim_.MouseDblClick() : sim_.MouseClick();
    Settle(200);
  }
  void DoubleClickRow(long index) {
    ToolListView& list = dialog_->ToolList();
    wxRect rect;
    ASSERT_TRUE(list.GetSubItemRect(index, 0, rect));
    // The rectangle is in the list's client coordinates, while the simulator moves the pointer in
    // screen coordinates.
    Click(list.ClientToScreen(rect.GetPosition() + wxPoint(30, rect.height / 2)), true);
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    ToolListView& list = dialog_->ToolList();
    for (long i = 0; i < list.GetItemCount(); ++i) {
      texts.push_back(list.GetItemText(i, column).utf8_string());
    }
    return texts;
  }

  SiteProcess site_;
  std::unique_ptr<CCatalogDlg> dialog_;
  wxUIActionSimulator sim_;
};

TEST_F(EndToEnd, ChooseAKindListItOpenAToolAndADownload) {
  const fs::path dir = fs::temp_directory_path() / ("e2e_open_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path record = dir / "args";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".tmp'\n"
           << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const wxString oldPath = wxGetenv("PATH");
  // Put first, so a lookup of xdg-open through PATH finds the script before any installed one.
  wxSetEnv("PATH", wxString(dir.string()) + ":" + oldPath);

  // Choose "加密工具" in the drop-down: open it, walk down six items, confirm.
  auto* choice = wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice);
  Click(Centre(choice));
  // Six steps down reach index 6 from a start at index 0.
  for (int i = 0; i < 6; ++i) {
    sim_.Char(WXK_DOWN);
    Settle(50);
  }
  sim_.Char(WXK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return choice->GetSelection() == 6; }, 5))
      << "selected " << choice->GetSelection();
  EXPECT_EQ(choice->GetStringSelection().utf8_string(), "加密工具");

  Click(Centre(dialog_->FindWindow(IDC_GET_LIST)));
  ASSERT_TRUE(WaitFor([&] { return dialog_->ToolList().GetItemCount() > 0; }));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Cocoon 加壳", "<b>Vault Protector</b>",
                                                 "ShellX\r\nPacker", "Mantle", "返回首页"}));
  EXPECT_EQ(Column(1)[0], site_.Root() + "tools/cocoon.htm");

  DoubleClickRow(0);
  // The first list had five rows, so waiting for a non-empty list would succeed before the tool's
  // page replaced it.
  ASSERT_TRUE(WaitFor([&] { return Column(0).size() == 3; }));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"cocoon 1.0", "cocoon 2.1", "说明文件"}));

  DoubleClickRow(1);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }));
  std::ifstream in(record);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  // A count of 1 shows the address arrived as a single argument, with nothing added or split.
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, site_.Root() + "files/cocoon-2.1.zip");
  // Opening a download leaves the three rows listed.
  EXPECT_EQ(Column(0).size(), 3u);

  wxSetEnv("PATH", oldPath);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace toolcatalog
