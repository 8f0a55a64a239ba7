// How tall a glyph is drawn, from its outline's extents as HarfBuzz reads
// them: what the layout needs to keep two lines' glyphs apart.
#include <algorithm>
#include <cmath>

#include "fonts/module/font_library.h"

namespace {

int16_t thousandths(hb_position_t value, unsigned int upem) {
  const double scaled = std::round(value * 1000.0 / upem);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

GlyphExtent glyphextent(FontLibrary* lib, int font, uint32_t glyph) {
  GlyphExtent extent;
  if (font < 0 || static_cast<size_t>(font) >= lib->fonts.size()) return extent;
  const LoadedFont& loaded = lib->fonts[static_cast<size_t>(font)];
  hb_glyph_extents_t extents{};
  if (!hb_font_get_glyph_extents(loaded.font, glyph, &extents)) return extent;
  // The outline's top is its y bearing; its height runs downwards.
  extent.top = thousandths(extents.y_bearing, loaded.upem);
  extent.bottom = thousandths(extents.y_bearing + extents.height, loaded.upem);
  return extent;
}
