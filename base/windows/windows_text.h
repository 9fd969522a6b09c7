// Text as Windows' own calls take and give it, for the Windows parts of the program.
#pragma once

#include <string>

namespace toolcatalog {

// A path or other byte text in the ANSI code page (as Windows hands a narrow program its
// arguments and environment) as UTF-16; empty when it is empty or is no text of that code page.
std::wstring WideFromAnsi(const std::string& text);

// UTF-16 in the ANSI code page; empty when it is empty or holds a character the code page lacks.
std::string AnsiFromWide(const std::wstring& text);

// The system's words for an error number of GetLastError(), in English as the program's other
// messages are where Windows has them, without the final full stop.
std::string SystemErrorText(unsigned long error);

}  // namespace toolcatalog
