#include "app/font_check.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace toolcatalog {

namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

}  // namespace

bool HasChineseFont() {
  // The fonts whose character sets cover the language, as "fc-list :lang=zh-cn" lists them.
  const std::unique_ptr<FcPattern, PatternFree> pattern(
      FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn")));
  const std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return true;  // nothing to tell the user on fontconfig's failure
  const std::unique_ptr<FcFontSet, FontSetFree> fonts(
      FcFontList(nullptr, pattern.get(), objects.get()));
  return !fonts || fonts->nfont > 0;
}

}  // namespace toolcatalog
