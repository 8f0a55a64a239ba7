#include <algorithm>
#include <cmath>

#include "fonts/module/font_library.h"

bool ismark(uint32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
  }
}

void shapetext(FontLibrary* lib, int number, const uint32_t* text, size_t length, size_t start,
               size_t count, bool righttoleft, std::vector<ShapedGlyph>& glyphs) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return;
  const LoadedFont& font = lib->fonts[static_cast<size_t>(number)];
  if (lib->buffer == nullptr) {
    hb_buffer_t* made = hb_buffer_create();
    if (!hb_buffer_allocation_successful(made)) outofmemory();
    lib->buffer = made;
  }
  hb_buffer_t* const buffer = lib->buffer;
  hb_buffer_clear_contents(buffer);
  // Marks keep clusters of their own where they have glyphs of their own,
  // so that each glyph copies as the character it draws; joiners and
  // variation selectors draw nothing.
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  unsigned int flags = HB_BUFFER_FLAG_DEFAULT;
  if (start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (start + count == length) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
  hb_buffer_add_codepoints(buffer, text, static_cast<int>(length), static_cast<unsigned int>(start),
                           static_cast<int>(count));
  hb_buffer_set_direction(buffer, righttoleft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // The same text gives the same document whatever the user's locale.
  hb_buffer_set_language(buffer, hb_language_from_string("und", -1));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font.font, buffer, nullptr, 0);
  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &n);
  const double scale = 1000.0 / font.upem;
  for (unsigned int i = 0; i < n; ++i) {
    ShapedGlyph glyph;
    glyph.glyph = info[i].codepoint;
    glyph.cluster = info[i].cluster;
    glyph.advance = static_cast<int32_t>(std::lround(position[i].x_advance * scale));
    glyph.xoffset = static_cast<int32_t>(std::lround(position[i].x_offset * scale));
    glyph.yoffset = static_cast<int32_t>(std::lround(position[i].y_offset * scale));
    glyph.width = static_cast<int32_t>(
        std::lround(hb_font_get_glyph_h_advance(font.font, info[i].codepoint) * scale));
    glyphs.push_back(glyph);
  }
}

uint32_t scriptof(uint32_t cp) {
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), cp);
  if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
    return 0;
  }
  return static_cast<uint32_t>(script);
}
