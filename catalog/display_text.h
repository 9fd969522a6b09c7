// What the window draws for a row's text: short, on one line, and showing what it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolcatalog {

enum class DisplayColumn { kName, kAddress };

// How much of a text is shown: at most `characters` characters, then "…"; and at most
// `inputBytes` bytes of the text are looked at, so that any text costs the same to draw.
struct DisplayLimits {
  std::size_t characters = 1000;
  std::size_t inputBytes = 64 * 1024;
};

// The display form of `raw` (the row's text, verbatim, in `charset`), as UTF-8: controls become
// visible (line breaks, tabs and other blanks a space, other C0 controls and DEL their control
// pictures, C1 controls U+FFFD), a NUL does not end the text, bidirectional controls are left
// out so they cannot reorder what follows, runs of blanks become one, and the text is cut at the
// limits with "…". In the name column, tags are removed and character references (&amp; &#NN;
// &#xHH; and the common named ones) decoded first. Rows keep their raw text; only drawing and
// copying use this.
std::string DisplayText(std::string_view raw, const std::string& charset, DisplayColumn column,
                        const DisplayLimits& limits = {});

// What a person types to find a row's text by: its display form in UTF-8, not cut at the drawn
// length (the tooltip shows a name whole), so that markup nobody sees never matches and a name
// drawn in bold is found by its letters. Returns `raw` itself when it is drawn exactly as it is
// written (see ShownAsWritten), otherwise the form made in `scratch`.
std::string_view SearchableText(std::string_view raw, const std::string& charset,
                                DisplayColumn column, std::string& scratch);

// Whether `raw` is drawn byte for byte as written: printable ASCII with single blanks between
// words (no tag or reference in a name), and for `utf8` text well-formed characters beyond ASCII
// too, but for controls and bidirectional marks. Without `utf8`, only ASCII, which every charset
// here holds as ASCII does.
bool ShownAsWritten(std::string_view raw, DisplayColumn column, bool utf8);

}  // namespace toolcatalog
