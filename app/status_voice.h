// The status line above the list, told to a screen reader whenever its words change.
#pragma once

class wxStaticText;

namespace toolcatalog {

// Makes `line` read as a notification and has a screen reader say it each time it takes new,
// non-empty words (a label's changing text is otherwise read only when someone goes to it).
// Lasts as long as the line.
void SpeakWhenChanged(wxStaticText& line);

}  // namespace toolcatalog
