// Whether the machine can draw the window's Chinese labels.
#pragma once

namespace toolcatalog {

// True when the system knows a font that covers Simplified Chinese (fontconfig on Linux, GDI on
// Windows: font_check*.cpp).
bool HasChineseFont();

}  // namespace toolcatalog
