// A user's whole errand, with real mouse and keys: the window against the bundled catalogue,
// served by toolcatalog-site on an ephemeral loopback port.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/choice.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include "app/catalog_dlg.h"
#include "tests/support/child_process.h"
#include "tests/support/gui_helpers.h"

namespace toolcatalog {
namespace {

using testing::ServedSite;
using testing::Settle;
using testing::WaitFor;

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
  void TearDown() override { dialog_.reset(); }

  void Click(const wxPoint& where, bool twice = false) {
    sim_.MouseMove(where);
    Settle(100);
    if (twice) {
      // xdotool, a process of its own, clicks twice within the double-click time even when this
      // one has no turn in between.
      ASSERT_EQ(std::system("xdotool click --repeat 2 --delay 80 1"), 0);
    } else {
      sim_.MouseClick();
    }
    Settle(200);
  }
  void DoubleClickRow(long index) {
    ToolListView& list = dialog_->ToolList();
    const wxRect rect = list.RowScreenRect(index, 0);
    ASSERT_FALSE(rect.IsEmpty());
    Click(rect.GetPosition() + wxPoint(30, rect.height / 2), true);
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    ToolListView& list = dialog_->ToolList();
    for (long i = 0; i < list.GetItemCount(); ++i) {
      texts.push_back(list.GetItemText(i, column).utf8_string());
    }
    return texts;
  }

  ServedSite site_{TOOLCATALOG_SITE_SERVER, TOOLCATALOG_SITE_DIR};
  std::unique_ptr<CCatalogDlg> dialog_;
  wxUIActionSimulator sim_;
};

TEST_F(EndToEnd, ChooseAKindListItOpenAToolAndADownload) {
  testing::FakeOpener opener;

  // Choose "加密工具" in the drop-down: open it, walk down six items, confirm.
  auto* choice = wxStaticCast(dialog_->FindWindow(IDC_TYPE_COMBO), wxChoice);
  Click(Centre(choice));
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
  // As drawn: the bold tags gone, the name on two lines on one.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Cocoon 加壳", "Vault Protector", "ShellX Packer",
                                                 "Mantle", "返回首页"}));
  EXPECT_EQ(Column(1)[0], site_.Root() + "tools/cocoon.htm");

  DoubleClickRow(0);
  ASSERT_TRUE(WaitFor([&] { return Column(0).size() == 3; }));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"cocoon 1.0", "cocoon 2.1", "说明文件"}));

  DoubleClickRow(1);
  EXPECT_EQ(opener.WaitForArguments(),
            std::vector<std::string>{site_.Root() + "files/cocoon-2.1.zip"});
  EXPECT_EQ(Column(0).size(), 3u);
}

}  // namespace
}  // namespace toolcatalog
