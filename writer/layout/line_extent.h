// How tall a drawn line is: how far its glyphs reach above and below its
// baseline, which the text flow needs to keep the glyphs of two lines
// apart.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fonts/font_services.h"

// In thousandths of the font size, the bottom below 0 for descenders.
struct LineExtent {
  int32_t top = 0;
  int32_t bottom = 0;
  bool standard = true;  // drawn in the standard font alone
};

// Takes a glyph drawn `rise` thousandths above the baseline into the line.
inline void widen(LineExtent& line, GlyphExtent glyph, int32_t rise = 0) {
  line.top = std::max(line.top, glyph.top + rise);
  line.bottom = std::min(line.bottom, glyph.bottom + rise);
}
