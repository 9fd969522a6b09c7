// A box shown modal over the window without a loop of its own (the load's progress box), as each
// toolkit does that: load_progress_gtk.cpp, load_progress_win.cpp.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/window.h>

namespace toolcatalog {

// Shows `box` as `window`'s modal child: placed over it, and the window taking no clicks or keys
// while it shows. Screen readers read it as a dialog, with `description` after its title.
void ShowModalOver(wxDialog& box, wxWindow& window, const wxString& description);
// Before `box` goes: the window takes clicks and keys again.
void EndModalOver(wxDialog& box, wxWindow& window);
// What a screen reader says of the box's focused `control` as the load goes on.
void DescribeProgress(wxWindow& control, const wxString& words);

}  // namespace toolcatalog
