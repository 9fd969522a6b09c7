// Whether Windows can draw the window's Chinese labels: the face the window asks for first
// ("黑体", SimHei) or any face GDI lists for the Simplified Chinese character set.
#include <wx/fontenum.h>

#include "app/font_check.h"

namespace toolcatalog {

bool HasChineseFont() {
  if (wxFontEnumerator::IsValidFacename(wxString::FromUTF8("黑体"))) return true;
  return !wxFontEnumerator::GetFacenames(wxFONTENCODING_CP936).empty();
}

}  // namespace toolcatalog
