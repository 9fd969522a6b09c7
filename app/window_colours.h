// The window's own colours, shared by the files that make its controls.
#pragma once

#include <wx/colour.h>

namespace toolcatalog {

// The dialog's background in a light theme.
inline const wxColour kBackground(251, 251, 251);

// Dark text, for a light background the window draws whatever the desktop's theme (the find
// field's no-match pink), on which a dark theme's light text would not read.
inline const wxColour kInk(0x20, 0x20, 0x20);

// Whether text in the theme's ink `ink` reads on kBackground: a light theme's dark ink does, a
// dark theme's light ink does not.
inline bool InkReadsOnBackground(const wxColour& ink) {
  return ink.IsOk() && ink.GetLuminance() < 0.5;
}

}  // namespace toolcatalog
