// The table of services the writer calls (fonts/font_services.h), the
// module's one exported symbol: its version and size let the writer refuse
// a module of another build.
#include "fonts/module/font_library.h"

namespace {

const FontServices kServices = {kFontServicesVersion,
                                sizeof(FontServices),
                                openfonts,
                                closefonts,
                                findglyph,
                                clusterfont,
                                missingglyph,
                                ismark,
                                describefont,
                                subsetfont,
                                addclusterglyphs,
                                shapetext,
                                bidilevels,
                                paragraphdirection,
                                scriptof,
                                wordbreaks,
                                deflatebytes,
                                glyphextent,
                                subsetcharacters};

}  // namespace

extern "C" __attribute__((visibility("default"))) const FontServices* tavlo_font_services() {
  return &kServices;
}
