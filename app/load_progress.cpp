#include "app/load_progress.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/modal_box.h"
#include "base/text_convert.h"
#include "catalog/display_text.h"

namespace toolcatalog {

namespace {

// Bytes in the unit that suits `scale` (the page's length, when known, so that both numbers of
// "已接收 …，共 …" share it): bytes below 10 000, so a small page is not "0 KB of 1 KB".
wxString Amount(std::uint64_t bytes, std::uint64_t scale) {
  char text[32];
  if (scale < 10 * 1000) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bytes));
    return wxString(text) + wxString::FromUTF8(" 字节");
  }
  if (scale < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

void SetLabelIfChanged(wxStaticText* label, const wxString& text) {
  if (label->GetLabel() != text) label->SetLabel(text);
}

}  // namespace

LoadProgress::LoadProgress(wxWindow* window, std::function<void()> cancel)
    : window_(window), cancel_(std::move(cancel)) {
  timer_.Bind(wxEVT_TIMER, &LoadProgress::OnTimer, this);
  timer_.StartOnce(static_cast<int>(kBoxDelay.count()));
}

LoadProgress::~LoadProgress() {
  self_.reset();  // events for the box still in the queue find nobody
  Close();
}

void LoadProgress::Update(const FetchProgress& progress) {
  latest_ = progress;
}

void LoadProgress::Cancel() {
  if (!closed_ && cancel_) cancel_();
}

void LoadProgress::OnTimer(wxTimerEvent&) {
  if (closed_) return;
  if (box_ == nullptr) {
    ShowBox();
    timer_.Start(static_cast<int>(kUpdateEvery.count()));
  } else {
    ShowProgress();
  }
}

void LoadProgress::Close() {
  if (closed_) return;
  closed_ = true;
  timer_.Stop();
  if (box_ == nullptr) return;
  EndModalOver(*box_, *window_);
  box_->Hide();
  box_->Destroy();
  box_ = nullptr;
  if (focus_) focus_->SetFocus();
}

void LoadProgress::ShowBox() {
  focus_ = wxWindow::FindFocus();
  box_ = new wxDialog(window_, wxID_ANY, wxString::FromUTF8("正在加载"), wxDefaultPosition,
                      wxDefaultSize, wxCAPTION | wxCLOSE_BOX);
  box_->SetFont(window_->GetFont());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  address_ = new wxStaticText(box_, wxID_ANY, "", wxDefaultPosition, box_->FromDIP(wxSize(360, -1)),
                              wxST_ELLIPSIZE_MIDDLE);
  amount_ = new wxStaticText(box_, wxID_ANY, "");
  gauge_ = new wxGauge(box_, wxID_ANY, 1000);
  auto* cancel = new wxButton(box_, wxID_CANCEL, wxString::FromUTF8("取消"));
  sizer->Add(address_, 0, wxEXPAND | wxALL, box_->FromDIP(10));
  sizer->Add(amount_, 0, wxEXPAND | wxLEFT | wxRIGHT, box_->FromDIP(10));
  sizer->Add(gauge_, 0, wxEXPAND | wxALL, box_->FromDIP(10));
  sizer->Add(cancel, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, box_->FromDIP(10));
  // Its words before its size: the box is measured, and placed, as it will be read.
  ShowProgress();
  box_->SetSizerAndFit(sizer);
  // 取消 (Enter and Space press it, Escape too) and the box's close button stop the load; the
  // box goes when the load has ended.
  const std::weak_ptr<LoadProgress*> self = self_;
  box_->Bind(
      wxEVT_BUTTON,
      [self](wxCommandEvent&) {
        if (const auto alive = self.lock()) (*alive)->Cancel();
      },
      wxID_CANCEL);
  box_->Bind(wxEVT_CLOSE_WINDOW, [self](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    if (const auto alive = self.lock()) (*alive)->Cancel();
  });
  ShowModalOver(*box_, *window_, address_->GetLabel());
  cancel->SetFocus();
}

void LoadProgress::ShowProgress() {
  const FetchProgress& progress = latest_;
  SetLabelIfChanged(address_, wxString::FromUTF8(DisplayText(progress.url, LocaleCharset(),
                                                             DisplayColumn::kAddress)));
  // The time counts on by the window's own clock, even while nothing comes.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const bool known = progress.announced >= 0;
  const std::uint64_t scale =
      known ? static_cast<std::uint64_t>(progress.announced) : progress.received;
  wxString amount = wxString::FromUTF8("已接收 ") + Amount(progress.received, scale);
  if (known) {
    amount += wxString::FromUTF8("，共 ") + Amount(scale, scale);
    const int value =
        progress.announced == 0
            ? gauge_->GetRange()
            : static_cast<int>(gauge_->GetRange() *
                               std::min<double>(1, static_cast<double>(progress.received) /
                                                       static_cast<double>(progress.announced)));
    if (gauge_->GetValue() != value) gauge_->SetValue(value);
  } else {
    gauge_->Pulse();
  }
  amount += wxString::Format(wxString::FromUTF8("，已用 %.1f 秒"), seconds);
  SetLabelIfChanged(amount_, amount);
  // A screen reader says what changes on the focused 取消, as it says a bar's value: so the bytes
  // of a page sent without a length are heard too, at the box's own pace.
  if (box_ != nullptr) {
    if (wxWindow* cancel = box_->FindWindow(wxID_CANCEL)) {
      DescribeProgress(*cancel, amount);
    }
  }
}

}  // namespace toolcatalog
