// The entry of a font services module built for another version of the
// program, with planted_module.cpp's marker: its table is of another
// version (TAVLO_FOREIGN_VERSION) or, with this version, of another size,
// and offers no services. The program must read no further than the two
// fields that say so.
#include "fonts/font_services.h"

namespace {

FontServices foreigntable() {
  FontServices table{};
#if TAVLO_FOREIGN_VERSION
  table.version = kFontServicesVersion + 1;
  table.size = sizeof(FontServices);
#else
  table.version = kFontServicesVersion;
  table.size = sizeof(FontServices) - sizeof(void*);
#endif
  return table;
}

const FontServices kTable = foreigntable();

}  // namespace

extern "C" const FontServices* tavlo_font_services() { return &kTable; }
