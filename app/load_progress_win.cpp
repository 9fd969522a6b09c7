// The progress box as Windows shows a modal dialog without a loop of its own: owned by the window
// (so it stays above it and goes with it), centred on it, and the window disabled while it shows,
// which is what a modal dialog's own loop would do. Windows' accessibility reads a dialog as one
// by its window class; the words that change are told as the focused button's description.
#include "app/modal_box.h"
#include "app/status_voice.h"

namespace toolcatalog {

void ShowModalOver(wxDialog& box, wxWindow& window, const wxString& description) {
  DescribeForScreenReaders(box, description.utf8_string());
  box.CentreOnParent();
  window.Disable();
  box.Show();
}

void EndModalOver(wxDialog&, wxWindow& window) {
  window.Enable();
}

void DescribeProgress(wxWindow& control, const wxString& words) {
  DescribeForScreenReaders(control, words.utf8_string());
}

}  // namespace toolcatalog
