// The font services module (tavlo-fonts): fontconfig finds the fonts,
// HarfBuzz reads, shapes and subsets them, FriBidi orders right-to-left
// text, libthai finds where Thai words end, zlib compresses. Loaded by the
// writer only for text outside Windows-1252; see font_services.h.
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb-subset.h>
#include <harfbuzz/hb.h>
#include <thai/thwbrk.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "font_services.h"

namespace {

// One font file's face, read and checked.
struct LoadedFont {
  std::string file;
  int index = 0;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  unsigned int upem = 1000;
};

}  // namespace

struct FontLibrary {
  std::vector<LoadedFont> fonts;  // the chain first, then fallback fonts as found
  size_t chainlength = 0;
  int missingfont = -1;  // whose missing-glyph box stands for a character no font has
  // fontconfig's fallback: every installed font in its order of preference,
  // read with the first character the chain lacks.
  FcFontSet* fallback = nullptr;
  bool fallbackread = false;
  std::unordered_map<uint32_t, int> fallbackfont;     // character -> font, or -1
  std::map<std::pair<std::string, int>, int> byfile;  // loaded and refused faces
  FontFamily family = FontFamily::serif;
  std::map<hb_script_t, int> byscript;  // a script's own face: loaded, or -1
};

namespace {

hb_tag_t tag(const char (&name)[5]) { return HB_TAG(name[0], name[1], name[2], name[3]); }

uint16_t read16(const char* data) {
  return static_cast<uint16_t>((static_cast<unsigned char>(data[0]) << 8) |
                               static_cast<unsigned char>(data[1]));
}

int16_t reads16(const char* data) { return static_cast<int16_t>(read16(data)); }

// The length of one of the face's tables, and a byte of the OS/2 table.
unsigned int tablelength(hb_face_t* face, hb_tag_t table) {
  hb_blob_t* blob = hb_face_reference_table(face, table);
  const unsigned int length = hb_blob_get_length(blob);
  hb_blob_destroy(blob);
  return length;
}

// A face may be embedded when it has TrueType outlines and its licence
// allows embedding a subset: neither restricted nor bitmap-only nor whole
// only.
bool embeddable(hb_face_t* face) {
  if (tablelength(face, tag("glyf")) == 0 || tablelength(face, tag("loca")) == 0) return false;
  hb_blob_t* os2 = hb_face_reference_table(face, tag("OS/2"));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(os2, &length);
  bool allowed = true;
  if (length >= 10) {
    const uint16_t fstype = read16(data + 8);
    if ((fstype & 0x000F) == 0x0002 || (fstype & 0x0100) != 0 || (fstype & 0x0200) != 0) {
      allowed = false;
    }
  }
  hb_blob_destroy(os2);
  return allowed;
}

// Loads a face once; returns its number, or -1 when it cannot be embedded.
int loadfont(FontLibrary& lib, const std::string& file, int index) {
  const auto key = std::make_pair(file, index);
  const auto known = lib.byfile.find(key);
  if (known != lib.byfile.end()) return known->second;
  int number = -1;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
  if (blob != nullptr) {
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned int>(index));
    hb_blob_destroy(blob);
    if (hb_face_get_glyph_count(face) > 0 && embeddable(face)) {
      LoadedFont loaded;
      loaded.file = file;
      loaded.index = index;
      loaded.face = face;
      loaded.font = hb_font_create(face);
      loaded.upem = std::max(1U, hb_face_get_upem(face));
      number = static_cast<int>(lib.fonts.size());
      lib.fonts.push_back(loaded);
    } else {
      hb_face_destroy(face);
    }
  }
  lib.byfile[key] = number;
  return number;
}

std::string fcstring(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(value);
}

bool truetype(FcPattern* pattern) { return fcstring(pattern, FC_FONTFORMAT) == "TrueType"; }

// The regular face of a family, when it is installed under that name.
int findfamily(FontLibrary& lib, const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return -1;
  int number = -1;
  // fontconfig always offers something: take it only under the asked name.
  bool named = false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) named = true;
  }
  int index = 0;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  const std::string file = fcstring(match, FC_FILE);
  if (named && truetype(match) && !file.empty()) number = loadfont(lib, file, index);
  FcPatternDestroy(match);
  return number;
}

uint32_t glyphof(const LoadedFont& font, uint32_t cp) {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font.font, cp, &glyph)) return 0;
  return glyph;
}

GlyphChoice choice(const FontLibrary& lib, int number, uint32_t glyph) {
  const LoadedFont& font = lib.fonts[static_cast<size_t>(number)];
  const hb_position_t advance = hb_font_get_glyph_h_advance(font.font, glyph);
  GlyphChoice result;
  result.font = number;
  result.glyph = glyph;
  result.advance = static_cast<int32_t>(std::lround(advance * 1000.0 / font.upem));
  return result;
}

int fallbackfor(FontLibrary& lib, uint32_t cp) {
  const auto known = lib.fallbackfont.find(cp);
  if (known != lib.fallbackfont.end()) return known->second;
  if (!lib.fallbackread) {
    lib.fallbackread = true;
    FcPattern* pattern = FcPatternCreate();
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    lib.fallback = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
  }
  int found = -1;
  for (int i = 0; lib.fallback != nullptr && i < lib.fallback->nfont && found < 0; ++i) {
    FcPattern* candidate = lib.fallback->fonts[i];
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
        FcCharSetHasChar(charset, cp) == FcFalse || !truetype(candidate)) {
      continue;
    }
    int index = 0;
    FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
    const int number = loadfont(lib, fcstring(candidate, FC_FILE), index);
    if (number >= 0 && glyphof(lib.fonts[static_cast<size_t>(number)], cp) != 0) found = number;
  }
  lib.fallbackfont[cp] = found;
  return found;
}

FontLibrary* openfonts(FontFamily family) {
  if (FcInit() == FcFalse) return nullptr;
  auto lib = std::make_unique<FontLibrary>();
  lib->family = family;
  // A fixed chain, so the same text gives the same document: the face that
  // matches the standard font's metrics, then wider coverage, then Chinese
  // and Japanese, Korean (Droid Sans Fallback has almost no Hangul), then
  // symbols and emoji.
  std::vector<const char*> chain;
  switch (family) {
    case FontFamily::serif: chain = {"Liberation Serif", "DejaVu Sans"}; break;
    case FontFamily::sans: chain = {"Liberation Sans", "DejaVu Sans"}; break;
    case FontFamily::mono: chain = {"Liberation Mono", "DejaVu Sans Mono", "DejaVu Sans"}; break;
  }
  chain.push_back("Droid Sans Fallback");
  chain.push_back("NanumGothic");
  chain.push_back("Symbola");
  int dejavu = -1;
  for (const char* name : chain) {
    const int number = findfamily(*lib, name);
    if (number >= 0 && std::strcmp(name, "DejaVu Sans") == 0) dejavu = number;
  }
  lib->chainlength = lib->fonts.size();
  if (lib->fonts.empty()) return nullptr;
  lib->missingfont = dejavu >= 0 ? dejavu : 0;
  return lib.release();
}

void closefonts(FontLibrary* lib) {
  if (lib == nullptr) return;
  for (LoadedFont& font : lib->fonts) {
    hb_font_destroy(font.font);
    hb_face_destroy(font.face);
  }
  if (lib->fallback != nullptr) FcFontSetDestroy(lib->fallback);
  delete lib;  // NOLINT(cppcoreguidelines-owning-memory): made by openfonts
}

// Hebrew and Arabic read best in faces made for them, whose marks are
// placed by the font: the chain's first faces have their letters, but not
// always their marks' positions. Loaded with the first such letter, when
// installed.
int scriptfont(FontLibrary& lib, uint32_t cp) {
  if (cp < 0x0590 || cp > 0xFEFF) return -1;
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), cp);
  if (script != HB_SCRIPT_HEBREW && script != HB_SCRIPT_ARABIC) return -1;
  const auto known = lib.byscript.find(script);
  if (known != lib.byscript.end()) return known->second;
  const bool serif = lib.family == FontFamily::serif;
  const char* name = script == HB_SCRIPT_HEBREW
                         ? (serif ? "Noto Serif Hebrew" : "Noto Sans Hebrew")
                         : (serif ? "Noto Naskh Arabic" : "Noto Sans Arabic");
  const int number = findfamily(lib, name);
  lib.byscript[script] = number;
  return number;
}

GlyphChoice findglyph(FontLibrary* lib, uint32_t cp, int preferred) {
  if (preferred < 0) preferred = scriptfont(*lib, cp);
  if (preferred >= 0 && static_cast<size_t>(preferred) < lib->fonts.size()) {
    const uint32_t glyph = glyphof(lib->fonts[static_cast<size_t>(preferred)], cp);
    if (glyph != 0) return choice(*lib, preferred, glyph);
  }
  for (size_t i = 0; i < lib->chainlength; ++i) {
    const uint32_t glyph = glyphof(lib->fonts[i], cp);
    if (glyph != 0) return choice(*lib, static_cast<int>(i), glyph);
  }
  const int fallback = fallbackfor(*lib, cp);
  if (fallback >= 0)
    return choice(*lib, fallback, glyphof(lib->fonts[static_cast<size_t>(fallback)], cp));
  return {};
}

GlyphChoice missingglyph(FontLibrary* lib) { return choice(*lib, lib->missingfont, 0); }

bool ismark(uint32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
  }
}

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

bool describefont(FontLibrary* lib, int number, FontFacts& facts) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return false;
  const LoadedFont& font = lib->fonts[static_cast<size_t>(number)];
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
  return true;
}

bool subsetfont(FontLibrary* lib, int number, const std::vector<uint32_t>& glyphs,
                std::string& data, std::vector<uint32_t>& newglyphs) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return false;
  const LoadedFont& font = lib->fonts[static_cast<size_t>(number)];
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return false;
  hb_set_t* keep = hb_subset_input_glyph_set(input);
  hb_set_add(keep, 0);
  for (const uint32_t glyph : glyphs) hb_set_add(keep, glyph);
  hb_set_clear(hb_subset_input_unicode_set(input));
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
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(font.face, input);
  hb_subset_input_destroy(input);
  if (plan == nullptr) return false;
  bool done = false;
  hb_face_t* subset = hb_subset_plan_execute_or_fail(plan);
  if (subset != nullptr) {
    const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
    newglyphs.clear();
    for (const uint32_t glyph : glyphs) newglyphs.push_back(hb_map_get(mapping, glyph));
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned int length = 0;
    const char* bytes = hb_blob_get_data(blob, &length);
    data.assign(bytes, length);
    done = length > 0;
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
  }
  hb_subset_plan_destroy(plan);
  return done;
}

void shapetext(FontLibrary* lib, int number, const uint32_t* text, size_t length, size_t start,
               size_t count, bool righttoleft, std::vector<ShapedGlyph>& glyphs) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return;
  const LoadedFont& font = lib->fonts[static_cast<size_t>(number)];
  static hb_buffer_t* const buffer = hb_buffer_create();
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

bool bidilevels(const uint32_t* text, size_t length, bool righttoleft,
                std::vector<uint8_t>& levels) {
  std::vector<FriBidiCharType> types(length);
  std::vector<FriBidiBracketType> brackets(length);
  std::vector<FriBidiLevel> resolved(length);
  const auto n = static_cast<FriBidiStrIndex>(length);
  fribidi_get_bidi_types(text, n, types.data());
  fribidi_get_bracket_types(text, n, types.data(), brackets.data());
  FriBidiParType direction = righttoleft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  levels.assign(length, 0);
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                          resolved.data()) == 0) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) levels[i] = static_cast<uint8_t>(resolved[i]);
  return true;
}

int paragraphdirection(const uint32_t* text, size_t length) {
  std::vector<FriBidiCharType> types(length);
  fribidi_get_bidi_types(text, static_cast<FriBidiStrIndex>(length), types.data());
  const FriBidiParType direction =
      fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(length));
  if (direction == FRIBIDI_PAR_RTL) return 2;
  if (direction == FRIBIDI_PAR_LTR) return 1;
  return 0;
}

uint32_t scriptof(uint32_t cp) {
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), cp);
  if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
    return 0;
  }
  return static_cast<uint32_t>(script);
}

bool thaibreaks(const uint32_t* text, size_t length, std::vector<uint8_t>& breaks) {
  breaks.assign(length, 0);
  // Its dictionary is read once, with the first Thai line.
  static ThBrk* const brk = th_brk_new(nullptr);
  if (brk == nullptr) return false;
  std::vector<thwchar_t> wide(text, text + length);
  wide.push_back(0);
  std::vector<int> positions(length + 1);
  const int found = th_brk_wc_find_breaks(brk, wide.data(), positions.data(), positions.size());
  for (int i = 0; i < found; ++i) {
    const auto at = static_cast<size_t>(positions[static_cast<size_t>(i)]);
    if (at > 0 && at < length) breaks[at] = 1;
  }
  return true;
}

// One compressor for the whole process, reset for each stream: making one
// for every page costs more than compressing the page.
struct Compressor {
  z_stream stream{};
  bool ready = false;
  Compressor() {
    // The fastest level: page text compresses well at any level, and the
    // writer's speed matters more than the last few per cent.
    ready = deflateInit(&stream, Z_BEST_SPEED) == Z_OK;
  }
  ~Compressor() {
    if (ready) deflateEnd(&stream);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

bool deflatebytes(std::string_view in, std::string& out) {
  static Compressor compressor;
  z_stream& stream = compressor.stream;
  if (!compressor.ready || deflateReset(&stream) != Z_OK) return false;
  const size_t start = out.size();
  out.resize(start + deflateBound(&stream, static_cast<uLong>(in.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[start]);
  stream.avail_out = static_cast<uInt>(out.size() - start);
  const int result = deflate(&stream, Z_FINISH);
  out.resize(start + stream.total_out);
  return result == Z_STREAM_END;
}

const FontServices kServices = {openfonts,  closefonts,         findglyph,  missingglyph,
                                ismark,     describefont,       subsetfont, shapetext,
                                bidilevels, paragraphdirection, scriptof,   thaibreaks,
                                deflatebytes};

}  // namespace

extern "C" const FontServices* tavlo_font_services() { return &kServices; }
