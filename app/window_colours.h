// The window's own colours, shared by the files that make its controls.
#pragma once

#include <wx/colour.h>

namespace toolcatalog {

// The dialog's and its simple controls' background.
inline const wxColour kBackground(251, 251, 251);

// The text drawn on the forced light background: dark whatever the desktop's theme, which may
// be a dark one with light text.
inline const wxColour kInk(0x20, 0x20, 0x20);

}  // namespace toolcatalog
