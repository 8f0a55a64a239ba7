/*
 * Cuts a loaded face down to the glyphs a document needs, and reads the facts that describe a
 * font. Both subsetting calls go through subsetbytes: subsetfont names glyphs and drops the
 * character map, while subsetcharacters names characters, keeps the map and may then rewrite
 * advances in the finished bytes. HarfBuzz renumbers the glyphs it keeps, so the new numbers
 * travel back in the order of the glyphs passed in. An empty result stands for failure.
 */
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb-subset.h>

#include <algorithm>
#include <cmath>

#include "fonts/module/font_library.h"

// Returns the subset's bytes, or an empty string when HarfBuzz can make no plan or no font;
// `newglyphs` is then left as it was. On success newglyphs[i] is the new number of glyphs[i],
// repeats included. With `characters` given, they alone choose what is kept, and `glyphs` serves
// only for this mapping.
std::string subsetbytes(hb_face_t* face, const std::vector<uint32_t>& glyphs,
                        const std::vector<uint32_t>* characters, std::vector<uint32_t>& newglyphs,
                        bool keepcmap) {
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
  if (!keepcmap) hb_set_add(drop, HB_TAG('c', 'm', 'a', 'p'));
  for (const char* table :
       {"GSUB", "GPOS", "GDEF", "kern", "morx", "mort", "BASE", "JSTF", "MATH", "DSIG", "hdmx",
        "LTSH", "VDMX", "gasp", "PCLT", "vhea", "vmtx", "FFTM"}) {
    hb_set_add(drop, HB_TAG(table[0], table[1], table[2], table[3]));
  }
  // NOTDEF_OUTLINE keeps the drawing of glyph 0, which HarfBuzz would otherwise empty, so that a
  // missing character still shows.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
  // The plan no longer needs the input, and letting go of it here covers the failure return below
  // too.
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
    // `bytes` points into the blob, so it is copied before the blob is destroyed.
    data.assign(bytes, length);
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
  }
  hb_subset_plan_destroy(plan);
  return data;
}

namespace {

// Font units to thousandths of the em, to the nearest: 1434 units at 2048 to the em are 700.2, so
// 700.
int32_t thousandths(const LoadedFont& font, int32_t units) {
  return static_cast<int32_t>(std::lround(units * 1000.0 / font.upem));
}

// The PostScript name as a PDF name may hold it: letters, digits, '-' and '_'.
std::string postscriptname(const LoadedFont& font) {
  // Starts empty, so a font without this name falls through to "Font". Spaces and the bytes of
  // non-ASCII letters are dropped: "My Font-Bold" becomes "MyFont-Bold".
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
  // The box is four 16-bit values at bytes 36 to 43, hence the 44; a missing or shorter table
  // leaves the default box.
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
  // Set after the ascent, which stands in when the font gives no cap height or one that is not
  // positive.
  facts.capheight = facts.ascent;
  if (hb_ot_metrics_get_position(font.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &value) && value > 0) {
    facts.capheight = thousandths(font, value);
  }
  hb_blob_t* post = hb_face_reference_table(font.face, tag("post"));
  data = hb_blob_get_data(post, &length);
  if (length >= 16) {
    // The upper half of a 16.16 number: whole degrees, without the fraction.
    facts.italicangle = reads16(data + 4);
    // The flag has 32 bits, read as two halves; a bit set in either means fixed pitch.
    facts.fixedpitch = read16(data + 12) != 0 || read16(data + 14) != 0;
  }
  hb_blob_destroy(post);
  hb_blob_t* os2 = hb_face_reference_table(font.face, tag("OS/2"));
  data = hb_blob_get_data(os2, &length);
  // The PANOSE family and serif style: a text face with serifs.
  if (length >= 34) {
    const auto kind = static_cast<unsigned char>(data[32]);
    const auto serifstyle = static_cast<unsigned char>(data[33]);
    // Family 2 is Latin text. Serif styles 0 and 1 say nothing definite, and those from 11 up are
    // without serifs.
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
  // Cleared so that an error left by earlier work is not taken for one of this subsetting.
  errno = 0;
  data = subsetbytes(lib->fonts[static_cast<size_t>(number)].face, glyphs, nullptr, newglyphs);
  if (data.empty()) failedallocation();
  return !data.empty();
}

namespace {

// Big-endian. Without the step through unsigned char, a byte of 0x80 or more would be
// sign-extended where char is signed and spoil the higher bits.
uint32_t readu32(const std::string& d, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(d[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3]));
}

uint32_t readu16(const std::string& d, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(d[at])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1]));
}

void writeu32(std::string& d, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    d[at + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// The OpenType table sum: big-endian 32-bit words added modulo 2^32, the last one filled up with
// zeros. The six bytes 00 00 00 01 80 00 give 1 + 0x80000000 = 0x80000001.
uint32_t checksum(const std::string& d, size_t at, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    for (size_t j = 0; j < 4; ++j) {
      word = (word << 8) |
             (at + i + j < d.size() && i + j < length ? static_cast<unsigned char>(d[at + i + j])
                                                      : 0U);
    }
    sum += word;
  }
  return sum;
}

// Gives each glyph in `advances` (new glyph -> advance in font units) that
// advance in the font's horizontal metrics, and the checksums that follow.
// False when a table is missing or a glyph shares the last advance.
bool setadvances(std::string& d, const std::vector<std::pair<uint32_t, uint32_t>>& advances) {
  if (d.size() < 12) return false;
  const uint32_t tables = readu16(d, 4);
  size_t hhea = 0;
  size_t hmtx = 0;
  size_t hmtxentry = 0;
  size_t head = 0;
  size_t hmtxlength = 0;
  for (uint32_t i = 0; i < tables; ++i) {
    // Directory entries of 16 bytes follow the 12-byte header: tag, checksum, offset, length.
    const size_t entry = 12 + 16 * static_cast<size_t>(i);
    if (entry + 16 > d.size()) return false;
    const std::string tag = d.substr(entry, 4);
    const size_t offset = readu32(d, entry + 8);
    const size_t length = readu32(d, entry + 12);
    if (offset + length > d.size()) return false;
    if (tag == "hhea") hhea = offset;
    if (tag == "head") head = offset;
    if (tag == "hmtx") {
      hmtx = offset;
      hmtxentry = entry;
      hmtxlength = length;
    }
  }
  // Offset 0 can mean "not found" because the file's header lies there.
  if (hhea == 0 || hmtx == 0 || head == 0) return false;
  const uint32_t metrics = readu16(d, hhea + 34);
  for (const auto& [glyph, advance] : advances) {
    if (glyph >= metrics || 4 * static_cast<size_t>(glyph) + 2 > hmtxlength) return false;
    // An entry holds an advance and a side bearing, two bytes each, and only the advance is
    // replaced. For glyph 3 and advance 600 (0x0258), bytes 12 and 13 of the table become 02 58.
    const size_t at = hmtx + 4 * static_cast<size_t>(glyph);
    d[at] = static_cast<char>(advance >> 8);
    d[at + 1] = static_cast<char>(advance & 0xFF);
  }
  // The order matters: this sum lies in the directory and so counts in the sum of the whole file,
  // taken last. That one is defined with the adjustment field in 'head' at zero, so the field is
  // cleared first. The directory's sum for 'head' also takes the field as zero and stays valid.
  writeu32(d, hmtxentry + 4, checksum(d, hmtx, hmtxlength));
  writeu32(d, head + 8, 0);
  writeu32(d, head + 8, 0xB1B0AFBAU - checksum(d, 0, d.size()));
  return true;
}

}  // namespace

// `advances` runs parallel to `characters`, in thousandths of the em; a missing, zero or negative
// one keeps the face's own. On false `data` may still hold bytes, so the result decides, not the
// string.
bool subsetcharacters(FontLibrary* lib, int number, const std::vector<uint32_t>& characters,
                      const std::vector<int32_t>& advances, std::string& data) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return false;
  const LoadedFont& font = lib->fonts[static_cast<size_t>(number)];
  std::vector<uint32_t> glyphs;
  for (const uint32_t cp : characters) {
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(font.font, cp, &glyph);
    // A character the font lacks is entered as glyph 0 rather than skipped, so that `glyphs`,
    // `newglyphs` and `characters` share their indexes.
    glyphs.push_back(glyph);
  }
  errno = 0;
  std::vector<uint32_t> newglyphs;
  data = subsetbytes(font.face, glyphs, &characters, newglyphs, true);
  if (data.empty()) {
    failedallocation();
    return false;
  }
  // The advances the text is measured with, where the face's differ.
  std::vector<std::pair<uint32_t, uint32_t>> changed;
  for (size_t i = 0; i < characters.size() && i < advances.size(); ++i) {
    if (glyphs[i] == 0 || advances[i] <= 0) continue;
    // Compared in font units, so that rounding alone makes no change: 600 at 2048 to the em is
    // 1228.8, so 1229, and a glyph already 1229 wide is left alone.
    const auto units =
        static_cast<uint32_t>(std::lround(static_cast<double>(advances[i]) * font.upem / 1000.0));
    const hb_position_t own = hb_font_get_glyph_h_advance(font.font, glyphs[i]);
    if (static_cast<uint32_t>(own) != units) changed.emplace_back(newglyphs[i], units);
  }
  return changed.empty() || setadvances(data, changed);
}
