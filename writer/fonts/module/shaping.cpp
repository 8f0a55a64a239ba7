#include <harfbuzz/hb-ot.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "fonts/module/font_library.h"

bool ismark(uint32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
  }
}

namespace {

// A combining mark shared by scripts (an accent, a dot below, a cedilla):
// set over, under or through its letter.
bool diacritic(hb_unicode_funcs_t* unicode, uint32_t cp) {
  if (cp < 0x0300) return false;
  const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, cp);
  return (category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
          category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK) &&
         hb_unicode_script(unicode, cp) == HB_SCRIPT_INHERITED;
}

// Letters that take diacritics from any font: Latin, Greek and Cyrillic
// (and digits and symbols). The faces of other scripts place their own
// marks, by the rules of their script.
bool diacriticbase(hb_unicode_funcs_t* unicode, uint32_t cp) {
  switch (hb_unicode_script(unicode, cp)) {
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_COMMON: return true;
    default: return false;
  }
}

// The glyphs a face's mark positioning ('mark', 'mkmk') sets marks on or
// sets on their letters, read with the first mark it draws.
const hb_set_t* attaching(LoadedFont& font) {
  if (font.attaching != nullptr) return font.attaching;
  hb_set_t* lookups = hb_set_create();
  hb_set_t* glyphs = hb_set_create();
  const hb_tag_t features[] = {tag("mark"), tag("mkmk"), HB_TAG_NONE};
  hb_ot_layout_collect_lookups(font.face, HB_OT_TAG_GPOS, nullptr, nullptr, features, lookups);
  for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; hb_set_next(lookups, &lookup);) {
    hb_ot_layout_lookup_collect_glyphs(font.face, HB_OT_TAG_GPOS, lookup, nullptr, glyphs, nullptr,
                                       nullptr);
  }
  const bool made = hb_set_allocation_successful(lookups) && hb_set_allocation_successful(glyphs);
  hb_set_destroy(lookups);
  if (!made) {
    hb_set_destroy(glyphs);
    outofmemory();
  }
  font.attaching = glyphs;
  return glyphs;
}

// Letters whose dot goes where an accent is set over them: i, j and the
// letters made of them.
bool softdotted(uint32_t cp) {
  constexpr uint32_t kSoftDotted[] = {0x0069, 0x006A, 0x012F, 0x0249, 0x0268, 0x029D,
                                      0x03F3, 0x0456, 0x0458, 0x1E2D, 0x1ECB};
  return std::find(std::begin(kSoftDotted), std::end(kSoftDotted), cp) != std::end(kSoftDotted);
}

// Where a glyph's ink lies as the shaper places it, in the font's units.
struct Ink {
  bool any = false;
  int64_t left = 0, right = 0, top = 0, bottom = 0;
};

// Its pen stands at `pen`, and the shaper moves it by `position`'s offsets.
Ink inkof(hb_font_t* font, hb_codepoint_t glyph, const hb_glyph_position_t& position, int64_t pen) {
  const int64_t x = pen + position.x_offset;
  const int64_t y = position.y_offset;
  hb_glyph_extents_t extents{};
  Ink ink;
  if (!hb_font_get_glyph_extents(font, glyph, &extents)) return ink;
  ink.any = extents.width != 0 && extents.height != 0;
  ink.left = x + std::min(extents.x_bearing, extents.x_bearing + extents.width);
  ink.right = x + std::max(extents.x_bearing, extents.x_bearing + extents.width);
  ink.top = y + std::max(extents.y_bearing, extents.y_bearing + extents.height);
  ink.bottom = y + std::min(extents.y_bearing, extents.y_bearing + extents.height);
  return ink;
}

// Whether the shaper's glyphs (left to right) leave a diacritic where the
// font does not place it on its letter: a mark's glyph of its own after a
// letter that takes diacritics, where the font's mark positioning lacks
// the mark or the letter, or sets it beside the letter (its middle outside
// the letter's ink) or away from it (a mark over the letter more than a
// fifth of the em above it, or sunk into it, or over the dot of an i). Such a mark would be
// drawn where its outline happens to lie, made for no letter in particular;
// some fonts' anchors for rarer letters are no better.
bool unplacedmarks(LoadedFont& font, const uint32_t* text, const hb_glyph_info_t* info,
                   const hb_glyph_position_t* position, unsigned int n) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  const auto reach = static_cast<int64_t>(font.upem / 5);
  const auto slack = static_cast<int64_t>(font.upem / 20);
  unsigned int base = n;  // the glyph of the letter before
  int64_t basepen = 0;    // where it stands
  Ink letter;             // its ink, and the marks' set on it, once a mark follows
  int64_t pen = 0;
  for (unsigned int i = 0; i < n; pen += position[i].x_advance, ++i) {
    const uint32_t cp = text[info[i].cluster];
    if (!diacritic(unicode, cp)) {
      base = i;
      basepen = pen;
      letter.any = false;
      continue;
    }
    if (base == n || !diacriticbase(unicode, text[info[base].cluster])) continue;
    if (!letter.any) {
      letter = inkof(font.font, info[base].codepoint, position[base], basepen);
    }
    const Ink ink = inkof(font.font, info[i].codepoint, position[i], pen);
    if (!letter.any || !ink.any) continue;
    const hb_set_t* glyphs = attaching(font);
    if (!hb_set_has(glyphs, info[i].codepoint) || !hb_set_has(glyphs, info[base].codepoint)) {
      return true;
    }
    const int64_t middle = (ink.left + ink.right) / 2;
    if (middle < letter.left || middle > letter.right) return true;
    switch (hb_unicode_combining_class(unicode, cp)) {
      case HB_UNICODE_COMBINING_CLASS_ABOVE:
        if (ink.bottom < letter.top - slack || ink.bottom > letter.top + reach) return true;
        // An i or j keeps its dot under an accent only where the font
        // lacks a dotless form for it.
        if (softdotted(text[info[base].cluster]) &&
            info[base].codepoint == glyphof(font, text[info[base].cluster])) {
          return true;
        }
        letter.top = std::max(letter.top, ink.top);
        break;
      case HB_UNICODE_COMBINING_CLASS_BELOW:
        if (ink.top > letter.bottom + slack || ink.top < letter.bottom - reach) return true;
        letter.bottom = std::min(letter.bottom, ink.bottom);
        break;
      default: break;
    }
  }
  return false;
}

hb_blob_t* tablebutpositioning(hb_face_t* /*face*/, hb_tag_t table, void* original) {
  if (table == HB_OT_TAG_GPOS) return hb_blob_get_empty();
  return hb_face_reference_table(static_cast<hb_face_t*>(original), table);
}

void releaseface(void* face) { hb_face_destroy(static_cast<hb_face_t*>(face)); }

// The face without its glyph positioning, made once: HarfBuzz places the
// marks of text shaped with it by the glyphs' outlines, over or under the
// letter before, as it does for fonts made without positioning.
hb_font_t* unpositioned(LoadedFont& font) {
  if (font.unpositioned != nullptr) return font.unpositioned;
  // On failure the face is let go of, and the empty face returned.
  hb_face_t* face =
      hb_face_create_for_tables(tablebutpositioning, hb_face_reference(font.face), releaseface);
  if (face == hb_face_get_empty()) outofmemory();
  hb_font_t* made = hb_font_create(face);
  hb_face_destroy(face);
  if (made == hb_font_get_empty()) outofmemory();
  font.unpositioned = made;
  return made;
}

hb_buffer_t* shapingbuffer(FontLibrary& lib) {
  if (lib.buffer == nullptr) {
    hb_buffer_t* made = hb_buffer_create();
    if (!hb_buffer_allocation_successful(made)) outofmemory();
    lib.buffer = made;
  }
  return lib.buffer;
}

// Fills the buffer with `count` characters of `text` from `start`, the rest
// as context.
void fillbuffer(hb_buffer_t* buffer, const uint32_t* text, size_t length, size_t start,
                size_t count, bool righttoleft) {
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
}

}  // namespace

bool placesmarks(FontLibrary& lib, int number, const uint32_t* text, size_t count) {
  LoadedFont& font = lib.fonts[static_cast<size_t>(number)];
  hb_buffer_t* const buffer = shapingbuffer(lib);
  fillbuffer(buffer, text, count, 0, count, false);
  hb_shape(font.font, buffer, nullptr, 0);
  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  for (unsigned int i = 0; i < n; ++i) {
    if (info[i].codepoint == 0) return false;
  }
  return !unplacedmarks(font, text, info, hb_buffer_get_glyph_positions(buffer, &n), n);
}

void shapetext(FontLibrary* lib, int number, const uint32_t* text, size_t length, size_t start,
               size_t count, bool righttoleft, std::vector<ShapedGlyph>& glyphs) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return;
  LoadedFont& font = lib->fonts[static_cast<size_t>(number)];
  hb_buffer_t* const buffer = shapingbuffer(*lib);
  fillbuffer(buffer, text, length, start, count, righttoleft);
  hb_shape(font.font, buffer, nullptr, 0);
  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  if (!righttoleft &&
      unplacedmarks(font, text, info, hb_buffer_get_glyph_positions(buffer, &n), n)) {
    // Where no installed face of the style places them (the writer asks
    // clusterfont first), the marks are placed by their outlines.
    fillbuffer(buffer, text, length, start, count, righttoleft);
    hb_shape(unpositioned(font), buffer, nullptr, 0);
    info = hb_buffer_get_glyph_infos(buffer, &n);
  }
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
