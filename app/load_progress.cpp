#include "load_progress.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <gtk/gtk.h>

#include <cstdio>

#include "display_text.h"
#include "text_convert.h"

namespace toolcatalog {

namespace {

wxString Amount(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

}  // namespace

LoadProgress::LoadProgress(wxWindow* window) : window_(window), inputFilter_(window) {}

// Swallowed, not just ignored: a native control acts on a press the toolkit has not handled.
int LoadProgress::InputFilter::FilterEvent(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  const bool input =
      type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP || type == wxEVT_LEFT_DCLICK ||
      type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP || type == wxEVT_MIDDLE_DCLICK ||
      type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_UP || type == wxEVT_RIGHT_DCLICK ||
      type == wxEVT_AUX1_DOWN || type == wxEVT_AUX1_UP || type == wxEVT_AUX2_DOWN ||
      type == wxEVT_AUX2_UP || type == wxEVT_MOUSEWHEEL || type == wxEVT_KEY_DOWN ||
      type == wxEVT_KEY_UP || type == wxEVT_CHAR || type == wxEVT_CHAR_HOOK;
  if (!input) return Event_Skip;
  auto* target = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (target == nullptr || wxGetTopLevelParent(target) != window_) return Event_Skip;
  // Escape reaches the window's own key handling, which stops the load.
  if (type == wxEVT_CHAR_HOOK && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) {
    return Event_Skip;
  }
  return Event_Processed;
}

LoadProgress::~LoadProgress() {
  if (box_ != nullptr) {
    // Events for the box may still wait in the queue when it goes; they must not reach this
    // object, which is gone with the load.
    box_->Unbind(wxEVT_BUTTON, &LoadProgress::OnCancel, this, wxID_CANCEL);
    box_->Unbind(wxEVT_CLOSE_WINDOW, &LoadProgress::OnClose, this);
    box_->Hide();
    box_->Destroy();
    wxEvtHandler::RemoveFilter(&inputFilter_);
    if (focus_) focus_->SetFocus();
  }
}

void LoadProgress::OnCancel(wxCommandEvent&) {
  Cancel();
}

void LoadProgress::OnClose(wxCloseEvent& event) {
  Cancel();
  if (event.CanVeto()) event.Veto();  // the box goes with the load
}

bool LoadProgress::KeepGoing(const FetchProgress& progress) {
  if (box_ == nullptr && progress.elapsed >= kBoxDelay && !cancelled_) ShowBox();
  if (box_ != nullptr) Update(progress);
  // Drawing, keys and clicks are handled here, between two slices of the fetch. A load started
  // while the toolkit yields (not from the window's own loop) cannot yield again, so it takes the
  // events itself.
  wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
  if (loop != nullptr && loop->IsYielding()) {
    while (loop->Pending()) loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
  } else {
    wxTheApp->Yield(true);
  }
  return !cancelled_;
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
  box_->SetSizerAndFit(sizer);
  // 取消, Escape (which presses it) and the box's close button all stop the load.
  box_->Bind(wxEVT_BUTTON, &LoadProgress::OnCancel, this, wxID_CANCEL);
  box_->Bind(wxEVT_CLOSE_WINDOW, &LoadProgress::OnClose, this);
  // The window runs modally, and GTK gives a modal window the input grab of its window group:
  // a click or a key on another top-level window of that group (all of the program's, unless
  // told otherwise) goes to the grabbing window instead, so the box's 取消 and close button
  // never saw a click. In a group of its own the box takes its input; the window's own input is
  // held back instead (InputFilter), so that only its close box and Escape act there.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(box_->GetHandle()));
  g_object_unref(group);  // the box's window holds it
  wxEvtHandler::AddFilter(&inputFilter_);
  box_->CentreOnParent();
  box_->Show();
}

void LoadProgress::Update(const FetchProgress& progress) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastUpdate_ < std::chrono::milliseconds(100)) return;
  lastUpdate_ = now;
  address_->SetLabel(
      wxString::FromUTF8(DisplayText(progress.url, LocaleCharset(), DisplayColumn::kAddress)));
  const double seconds = std::chrono::duration<double>(progress.elapsed).count();
  wxString amount = wxString::FromUTF8("已接收 ") + Amount(progress.received);
  if (progress.announced > 0) {
    amount += wxString::FromUTF8("，共 ") + Amount(static_cast<std::uint64_t>(progress.announced));
    gauge_->SetValue(
        static_cast<int>(1000 * std::min<double>(1, static_cast<double>(progress.received) /
                                                        static_cast<double>(progress.announced))));
  } else {
    gauge_->Pulse();
  }
  amount += wxString::Format(wxString::FromUTF8("，已用 %.1f 秒"), seconds);
  amount_->SetLabel(amount);
}

}  // namespace toolcatalog
