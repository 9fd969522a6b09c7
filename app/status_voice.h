// What a screen reader is told besides the controls themselves: the status line above the list
// whenever its words change, and what a control reports of its own work (the find field's row).
#pragma once

#include <string>

class wxStaticText;
class wxWindow;

namespace toolcatalog {

// Makes `line` read as a notification and has a screen reader say it each time it takes new,
// non-empty words (a label's changing text is otherwise read only when someone goes to it).
// Lasts as long as the line.
void SpeakWhenChanged(wxStaticText& line);

// Says `words` (UTF-8) about `control` while it has the keyboard focus, as its description: a
// screen reader tells a new description of the control it is on (Orca 43 does). The same words
// again say nothing; "" says nothing and lets the next words be said in any case.
void DescribeForScreenReaders(wxWindow& control, const std::string& words);

}  // namespace toolcatalog
