#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb-subset.h>

#include <algorithm>
#include <cmath>

#include "fonts/module/font_library.h"

std::string subsetbytes(hb_face_t* face, const std::vector<uint32_t>& glyphs,
                        const std::vector<uint32_t>* characters, std::vector<uint32_t>& newglyphs) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) outofmemory();
  hb_set_t* keep = hb_subset_input_glyph_set(input);
  hb_set_t* keepcharacters = hb_subset_input_unicode_set(input);
  hb_set_clear(keepcharacters);
  // Glyph 0 is always kept; named among the glyphs, it would make HarfBuzz
  // walk the character map for characters too.
  if (characters != nullptr) {
    for (const uint32_t cp : *characters) hb_set_add(keepcharacters, cp);
  } else {
    hb_set_add(keep, 0);
    for (const uint32_t glyph : glyphs) hb_set_add(keep, glyph);
  }
  // What a PDF reader draws a CID-keyed TrueType font with: outlines and
  // metrics, the glyphs reached through the CID-to-glyph map. Layout
  // tables and hinting would only add bytes, and the character map is not
  // used (HarfBuzz cannot rebuild it for a few thousand CJK glyphs).
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* table :
       {"cmap", "GSUB", "GPOS", "GDEF", "kern", "morx", "mort", "BASE", "JSTF", "MATH", "DSIG",
        "hdmx", "LTSH", "VDMX", "gasp", "PCLT", "vhea", "vmtx", "FFTM"}) {
    hb_set_add(drop, HB_TAG(table[0], table[1], table[2], table[3]));
  }
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
  hb_subset_input_destroy(input);
  std::string data;
  if (plan == nullptr) return data;
  hb_face_t* subset = hb_subset_plan_execute_or_fail(plan);
  if (subset != nullptr) {
    const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
    newglyphs.clear();
    for (const uint32_t glyph : glyphs) newglyphs.push_back(hb_map_get(mapping, glyph));
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned int length = 0;
    const char* bytes = hb_blob_get_data(blob, &length);
    data.assign(bytes, length);
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
  }
  hb_subset_plan_destroy(plan);
  return data;
}

namespace {

int32_t thousandths(const LoadedFont& font, int32_t units) {
  return static_cast<int32_t>(std::lround(units * 1000.0 / font.upem));
}

// The PostScript name as a PDF name may hold it: letters, digits, '-' and '_'.
std::string postscriptname(const LoadedFont& font) {
  char name[128] = "";
  unsigned int size = sizeof name;
  hb_ot_name_get_utf8(font.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
  std::string text;
  for (const char* c = name; *c != '\0'; ++c) {
    const bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                       (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
    if (plain) text += *c;
  }
  return text.empty() ? std::string("Font") : text;
}

}  // namespace

FontFacts factsof(const LoadedFont& font) {
  FontFacts facts;
  facts.file = font.file;
  facts.postscriptname = postscriptname(font);
  hb_blob_t* head = hb_face_reference_table(font.face, tag("head"));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(head, &length);
  if (length >= 44) {
    for (size_t i = 0; i < 4; ++i) facts.bbox[i] = thousandths(font, reads16(data + 36 + 2 * i));
  }
  hb_blob_destroy(head);
  hb_position_t value = 0;
  if (hb_ot_metrics_get_position(font.font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value)) {
    facts.ascent = thousandths(font, value);
  }
  if (hb_ot_metrics_get_position(font.font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value)) {
    facts.descent = thousandths(font, value);
  }
  facts.capheight = facts.ascent;
  if (hb_ot_metrics_get_position(font.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &value) && value > 0) {
    facts.capheight = thousandths(font, value);
  }
  hb_blob_t* post = hb_face_reference_table(font.face, tag("post"));
  data = hb_blob_get_data(post, &length);
  if (length >= 16) {
    facts.italicangle = reads16(data + 4);
    facts.fixedpitch = read16(data + 12) != 0 || read16(data + 14) != 0;
  }
  hb_blob_destroy(post);
  hb_blob_t* os2 = hb_face_reference_table(font.face, tag("OS/2"));
  data = hb_blob_get_data(os2, &length);
  // The PANOSE family and serif style: a text face with serifs.
  if (length >= 34) {
    const auto kind = static_cast<unsigned char>(data[32]);
    const auto serifstyle = static_cast<unsigned char>(data[33]);
    facts.serif = kind == 2 && serifstyle >= 2 && serifstyle <= 10;
  }
  hb_blob_destroy(os2);
  return facts;
}

bool describefont(FontLibrary* lib, int number, FontFacts& facts) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return false;
  facts = lib->fonts[static_cast<size_t>(number)].facts;
  return true;
}

bool subsetfont(FontLibrary* lib, int number, const std::vector<uint32_t>& glyphs,
                std::string& data, std::vector<uint32_t>& newglyphs) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return false;
  errno = 0;
  data = subsetbytes(lib->fonts[static_cast<size_t>(number)].face, glyphs, nullptr, newglyphs);
  if (data.empty()) failedallocation();
  return !data.empty();
}
