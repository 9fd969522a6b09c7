// What Windows' screen readers are told besides the controls themselves, through the MSAA objects
// wx gives a window: a control keeps Windows' own accessible object for all it does not answer
// here (wx hands those questions on to it), and changes are told as Windows events.
#include <windows.h>
// windows.h first: the common controls' header needs its types.
#include <commctrl.h>
#include <wx/access.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <memory>
#include <string>

#include "app/status_voice.h"

namespace toolcatalog {

namespace {

// A control's own accessible object with words of ours: a role, a description.
class VoicedAccessible : public wxAccessible {
 public:
  VoicedAccessible(wxWindow& window, wxAccRole role) : wxAccessible(&window), role_(role) {}

  wxAccStatus GetRole(int childId, wxAccRole* role) override {
    if (childId != wxACC_SELF || role_ == wxROLE_NONE) return wxACC_NOT_IMPLEMENTED;
    *role = role_;
    return wxACC_OK;
  }
  wxAccStatus GetDescription(int childId, wxString* description) override {
    if (childId != wxACC_SELF || !described_) return wxACC_NOT_IMPLEMENTED;
    *description = description_;
    return wxACC_OK;
  }

  // False when the words are those already told.
  bool Describe(const wxString& words) {
    if (described_ && words == description_) return false;
    described_ = true;
    description_ = words;
    return true;
  }

 private:
  wxAccRole role_;
  bool described_ = false;
  wxString description_;
};

VoicedAccessible& VoiceOf(wxWindow& window, wxAccRole role) {
  if (auto* voiced = dynamic_cast<VoicedAccessible*>(window.GetAccessible())) return *voiced;
  auto* voiced = new VoicedAccessible(window, role);
  window.SetAccessible(voiced);  // the window owns it
  return *voiced;
}

constexpr UINT_PTR kStatusSubclass = 1;

// The status line's text set anew (wx sets a label's text with WM_SETTEXT): its name, which is
// its text, changed, and screen readers that follow a status bar say it. The same words again
// and no words say nothing.
LRESULT CALLBACK StatusLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR said) {
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, StatusLineProc, kStatusSubclass);
    delete reinterpret_cast<std::wstring*>(said);
    return DefSubclassProc(window, message, wParam, lParam);
  }
  const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  if (message == WM_SETTEXT && result == TRUE) {
    auto* last = reinterpret_cast<std::wstring*>(said);
    const std::wstring text = lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"";
    if (text != *last) {
      *last = text;
      if (!text.empty())
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    }
  }
  return result;
}

}  // namespace

void SpeakWhenChanged(wxStaticText& line) {
  VoiceOf(line, wxROLE_SYSTEM_STATUSBAR);
  auto said = std::make_unique<std::wstring>(line.GetLabel().ToStdWstring());
  if (SetWindowSubclass(static_cast<HWND>(line.GetHWND()), StatusLineProc, kStatusSubclass,
                        reinterpret_cast<DWORD_PTR>(said.get()))) {
    said.release();  // the subclass frees it with the window
  }
}

void DescribeForScreenReaders(wxWindow& control, const std::string& words) {
  if (VoiceOf(control, wxROLE_NONE).Describe(wxString::FromUTF8(words)) && !words.empty()) {
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_DESCRIPTIONCHANGE, &control, wxOBJID_CLIENT,
                              wxACC_SELF);
  }
}

}  // namespace toolcatalog
