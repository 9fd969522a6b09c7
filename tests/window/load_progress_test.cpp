// The progress box itself, told of a load's progress directly (as the window's loop tells it): its
// words and bar for pages small and large, and how often it changes them (each change is an event a
// screen reader must read).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <chrono>
#include <memory>

#include "app/load_progress.h"
#include "tests/support/gui_helpers.h"

namespace toolcatalog {
namespace {

using namespace std::chrono_literals;

struct Box {
  wxString words;  // the amount line
  int bar = -1;    // of 1000
};

Box Read(const LoadProgress& load) {
  Box box;
  if (load.Box() == nullptr) return box;
  int labels = 0;
  for (wxWindow* child : load.Box()->GetChildren()) {
    if (auto* label = dynamic_cast<wxStaticText*>(child); label != nullptr && labels++ == 1) {
      box.words = label->GetLabel();
    }
    if (auto* gauge = dynamic_cast<wxGauge*>(child)) box.bar = gauge->GetValue();
  }
  return box;
}

class ProgressBox : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = new wxDialog(nullptr, wxID_ANY, "window");
    window_->Show();
  }
  void TearDown() override { window_->Destroy(); }

  static FetchProgress At(std::chrono::milliseconds elapsed, std::uint64_t received,
                          std::int64_t announced) {
    FetchProgress progress;
    progress.url = "http://127.0.0.1:1/debuggers.htm";
    progress.received = received;
    progress.announced = announced;
    progress.elapsed = elapsed;
    return progress;
  }

  wxDialog* window_ = nullptr;
};

// Both numbers in one unit, the one that suits the page's length, and the bar where they say.
TEST_F(ProgressBox, SaysTheAmountInAUnitThatFitsThePageAndTheBarAgrees) {
  struct Case {
    std::uint64_t received;
    std::int64_t announced;
    const char* words;  // how the line begins
    int bar;            // -1: a page of unknown length, the bar only moves
  };
  const Case cases[] = {
      {300, 857, "已接收 300 字节，共 857 字节", 350},
      {0, 857, "已接收 0 字节，共 857 字节", 0},
      {857, 857, "已接收 857 字节，共 857 字节", 1000},
      {0, 0, "已接收 0 字节，共 0 字节", 1000},
      {9'999, 9'999, "已接收 9999 字节，共 9999 字节", 1000},
      {2'600, 40'000, "已接收 3 KB，共 40 KB", 65},
      {5'000'000, 10'000'000, "已接收 5.0 MB，共 10.0 MB", 500},
      {700, -1, "已接收 700 字节，已用", -1},
      {2'000'000, -1, "已接收 2.0 MB，已用", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    LoadProgress load(window_, [] {});
    load.Update(At(600ms, c.received, c.announced));
    ASSERT_TRUE(testing::WaitFor([&] { return load.Box() != nullptr; }));
    const Box box = Read(load);
    EXPECT_TRUE(box.words.StartsWith(wxString::FromUTF8(c.words))) << box.words.utf8_string();
    if (c.bar >= 0) {
      EXPECT_EQ(box.bar, c.bar);
    }
  }
}

// However often the load reports, the box's words and bar change a couple of times a second,
// not at every report: counted as GTK tells of each change (the accessibility layer's source).
TEST_F(ProgressBox, ChangesItsWordsAndBarAFewTimesASecondAtMost) {
  LoadProgress load(window_, [] {});
  load.Update(At(600ms, 0, 1'000'000));
  ASSERT_TRUE(testing::WaitFor([&] { return load.Box() != nullptr; }));
  int changes = 0;
  auto count = +[](GObject*, GParamSpec*, gpointer data) { ++*static_cast<int*>(data); };
  for (wxWindow* child : load.Box()->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) != nullptr) {
      g_signal_connect(child->GetHandle(), "notify::label", G_CALLBACK(count), &changes);
    } else if (dynamic_cast<wxGauge*>(child) != nullptr) {
      g_signal_connect(child->GetHandle(), "notify::fraction", G_CALLBACK(count), &changes);
    }
  }
  // Reports every 5 ms, each with more bytes, for about 1.5 s of the clock.
  const auto begun = std::chrono::steady_clock::now();
  std::uint64_t received = 0;
  while (std::chrono::steady_clock::now() - begun < 1500ms) {
    received += 1000;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun + 600ms);
    load.Update(At(elapsed, received, 1'000'000'000));
    wxYield();
    wxMilliSleep(5);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  // A change of the words and one of the bar each time, at most every half second: a slow
  // machine makes fewer, never more.
  const int most = 2 * (static_cast<int>(seconds / 0.5) + 1);
  EXPECT_LE(changes, most) << "over " << seconds << " s";
  EXPECT_GE(changes, 2) << "the box never changed";
}

}  // namespace
}  // namespace toolcatalog
