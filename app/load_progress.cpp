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
  if (box_ == nullptr && progress.elapsed >= kBoxDelay && !cancelled_) ShowBox(progress);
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

// Between two slices the toolkit has handled all it had; what it waits for next is what its own
// loop would poll for now: asked of that loop (GLib's), as any second loop beside it asks.
std::vector<int> LoadProgress::WakeDescriptors() {
  std::vector<int> descriptors;
  GMainContext* const context = g_main_context_default();
  if (!g_main_context_acquire(context)) return descriptors;
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> fds(16);
  gint timeout = 0;
  gint count = 0;
  while ((count = g_main_context_query(context, priority, &timeout, fds.data(),
                                       static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size())) {
    fds.resize(static_cast<std::size_t>(count));
  }
  // The cycle is ended as the loop would end it after a poll that found nothing yet; the next
  // yield dispatches whatever became ready.
  for (gint i = 0; i < count; ++i) fds[static_cast<std::size_t>(i)].revents = 0;
  g_main_context_check(context, priority, fds.data(), count);
  g_main_context_release(context);
  for (gint i = 0; i < count; ++i) {
    const GPollFD& fd = fds[static_cast<std::size_t>(i)];
    if ((fd.events & G_IO_IN) != 0 && fd.fd >= 0) descriptors.push_back(fd.fd);
  }
  return descriptors;
}

void LoadProgress::ShowBox(const FetchProgress& progress) {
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
  Update(progress);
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
  // Read as a dialog, as a toolkit's message box is: a screen reader then says its words with
  // its title and the focused 取消, as soon as it shows.
  AtkObject* const accessible = gtk_widget_get_accessible(box_->GetHandle());
  atk_object_set_role(accessible, ATK_ROLE_DIALOG);
  // What it loads, said after its title (a reader says a dialog's description when no loose
  // label of several words is there to say).
  atk_object_set_description(accessible, address_->GetLabel().utf8_str());
  // Centred on the window by GTK, from the window's frame and the box's own size: wx would place
  // it by a guess at the box's frame until it has seen one, so the first box sat 30 px off the
  // later ones.
  gtk_window_set_position(GTK_WINDOW(box_->GetHandle()), GTK_WIN_POS_CENTER_ON_PARENT);
  box_->Show();
  cancel->SetFocus();
}

void LoadProgress::Update(const FetchProgress& progress) {
  // Each change of the box's words or bar is an event on the accessibility bus, which a screen
  // reader reads and answers with queries: a few a second keep it (and the program's answers to
  // everyone else) up to date, more only bury the box's announcement under stale ones.
  const auto now = std::chrono::steady_clock::now();
  if (lastUpdate_ != std::chrono::steady_clock::time_point{} && now - lastUpdate_ < kUpdateEvery) {
    return;
  }
  lastUpdate_ = now;
  SetLabelIfChanged(address_, wxString::FromUTF8(DisplayText(progress.url, LocaleCharset(),
                                                             DisplayColumn::kAddress)));
  const double seconds = std::chrono::duration<double>(progress.elapsed).count();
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
}

}  // namespace toolcatalog
