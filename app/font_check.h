// Whether the machine can draw the window's Chinese labels.
#pragma once

namespace toolcatalog {

// True when fontconfig knows a font that covers Simplified Chinese.
bool HasChineseFont();

}  // namespace toolcatalog
