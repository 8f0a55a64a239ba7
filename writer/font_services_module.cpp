// The font services module (tavlo-fonts): fontconfig finds the fonts,
// HarfBuzz reads, shapes and subsets them, FriBidi orders right-to-left
// text, libthai finds where Thai words end, zlib compresses. Loaded by the
// writer only for text outside Windows-1252; see font_services.h.
#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb-subset.h>
#include <harfbuzz/hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thai/thwbrk.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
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
  FontFacts facts;  // read once, with the check
};

// A face of the fixed chain as fontconfig found it, loaded when first needed.
struct ChainFace {
  std::string file;
  int index = 0;
  int number = -2;  // the library's number for it; -1 when refused, -2 until loaded
  bool dejavu = false;
};

}  // namespace

struct FontLibrary {
  std::vector<LoadedFont> fonts;  // in the order they were loaded
  std::vector<ChainFace> chain;
  // fontconfig's fallback: every installed font in its order of preference,
  // read with the first character the chain lacks.
  FcFontSet* fallback = nullptr;
  bool fallbackread = false;
  std::unordered_map<uint32_t, int> fallbackfont;     // character -> font, or -1
  std::map<std::pair<std::string, int>, int> byfile;  // loaded and refused faces
  std::set<std::string> refused;                      // files already warned of
  FontFamily family = FontFamily::serif;
  std::map<hb_script_t, int> byscript;  // a script's own face: loaded, or -1
  FontWarning warning = nullptr;
  void* context = nullptr;
  FcConfig* config = nullptr;  // the module's, for the whole process
};

namespace {

hb_tag_t tag(const char (&name)[5]) { return HB_TAG(name[0], name[1], name[2], name[3]); }

uint16_t read16(const char* data) {
  return static_cast<uint16_t>((static_cast<unsigned char>(data[0]) << 8) |
                               static_cast<unsigned char>(data[1]));
}

int16_t reads16(const char* data) { return static_cast<int16_t>(read16(data)); }

uint32_t read32(const char* data) { return (uint32_t{read16(data)} << 16) | read16(data + 2); }

// Memory running out inside fontconfig or HarfBuzz shows only as a failure
// (a null, an empty face, a table that reads as absent): where a failure
// comes with errno at ENOMEM, or a library says so, the conversion fails for
// lack of memory, never on with fewer fonts. It reaches the writer as
// std::bad_alloc, like memory running out in the writer itself.
void outofmemory() { throw std::bad_alloc(); }

void failedallocation() {
  if (errno == ENOMEM) outofmemory();
}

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

// A font file's bytes, read whole: a file mapped instead would kill the
// program with SIGBUS when it is truncated (a package upgrade, a copy over
// it) while a conversion still reads it. Null with `problem` set when it
// cannot be read; a file that went away is no problem worth telling.
hb_blob_t* readfontfile(const std::string& file, std::string& problem) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOMEM) outofmemory();
    if (errno != ENOENT) problem = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > INT32_MAX) {
    problem = "not a font file";
    close(fd);
    return nullptr;
  }
  const auto size = static_cast<size_t>(info.st_size);
  char* bytes = static_cast<char*>(std::malloc(size));
  if (bytes == nullptr) {
    close(fd);
    outofmemory();
  }
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = std::strerror(errno);
    if (n <= 0) break;  // cut short while read: the check finds what is missing
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (!problem.empty()) {
    std::free(bytes);
    return nullptr;
  }
  hb_blob_t* blob = hb_blob_create_or_fail(bytes, static_cast<unsigned int>(got),
                                           HB_MEMORY_MODE_READONLY, bytes, std::free);
  if (blob == nullptr) {
    std::free(bytes);
    outofmemory();
  }
  return blob;
}

uint32_t glyphof(const LoadedFont& font, uint32_t cp) {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font.font, cp, &glyph)) return 0;
  return glyph;
}

// The outline of a glyph as HarfBuzz draws it: its points' bounds.
struct Outline {
  int points = 0;
  float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  void add(float x, float y) {
    if (points == 0 || x < xmin) xmin = x;
    if (points == 0 || x > xmax) xmax = x;
    if (points == 0 || y < ymin) ymin = y;
    if (points == 0 || y > ymax) ymax = y;
    ++points;
  }
};

void drawmove(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<Outline*>(data)->add(x, y);
}

void drawquadratic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x,
                   float y, void*) {
  static_cast<Outline*>(data)->add(cx, cy);
  static_cast<Outline*>(data)->add(x, y);
}

void drawcubic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x,
               float c2y, float x, float y, void*) {
  static_cast<Outline*>(data)->add(c1x, c1y);
  static_cast<Outline*>(data)->add(c2x, c2y);
  static_cast<Outline*>(data)->add(x, y);
}

// Whether a glyph that should show ink has an outline that reads whole: a
// contour, as wide and high as its header says, within reach of the em.
bool inked(hb_font_t* font, hb_draw_funcs_t* funcs, hb_codepoint_t glyph, unsigned int upem) {
  hb_glyph_extents_t extents{};
  if (!hb_font_get_glyph_extents(font, glyph, &extents)) return false;
  if (extents.width == 0 && extents.height == 0) return false;
  Outline outline;
  hb_font_get_glyph_shape(font, glyph, funcs, &outline);
  if (outline.points < 3) return false;
  const float slack = static_cast<float>(upem) / 16;
  const float reach = static_cast<float>(upem) * 4;
  return std::fabs((outline.xmax - outline.xmin) - static_cast<float>(std::abs(extents.width))) <=
             slack &&
         std::fabs((outline.ymax - outline.ymin) - static_cast<float>(std::abs(extents.height))) <=
             slack &&
         std::max({std::fabs(outline.xmin), std::fabs(outline.xmax), std::fabs(outline.ymin),
                   std::fabs(outline.ymax)}) <= reach;
}

// Characters with ink in every face that has them, a few of each script a
// face may be chosen for.
constexpr uint32_t kInkedCharacters[] = {'a',    'o',    'e',    'H',    '0',    0x0430, 0x03B1,
                                         0x05D0, 0x0627, 0x0915, 0x0E01, 0x4E00, 0x4EBA, 0x56FD,
                                         0x3042, 0x30A2, 0xAC00, 0xD55C, 0x2190, 0x25A0, 0x263A};

// Up to three characters of the face whose glyphs should show ink: common
// letters, or else the first characters it maps that are drawn.
std::vector<uint32_t> samplecharacters(hb_face_t* face, hb_font_t* font) {
  std::vector<uint32_t> characters;
  hb_codepoint_t glyph = 0;
  for (const uint32_t cp : kInkedCharacters) {
    if (hb_font_get_nominal_glyph(font, cp, &glyph) && glyph != 0) characters.push_back(cp);
    if (characters.size() == 3) return characters;
  }
  if (!characters.empty()) return characters;
  hb_set_t* mapped = hb_set_create();
  hb_face_collect_unicodes(face, mapped);
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (hb_codepoint_t cp = HB_SET_VALUE_INVALID;
       characters.size() < 3 && hb_set_next(mapped, &cp);) {
    switch (hb_unicode_general_category(unicode, cp)) {
      case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL:
        if (hb_font_get_nominal_glyph(font, cp, &glyph) && glyph != 0) characters.push_back(cp);
        break;
      default: break;
    }
  }
  hb_set_destroy(mapped);
  return characters;
}

// A subset of a face holding glyph 0 and `glyphs`, without hinting, as an
// embedded font holds it; `newglyphs` gets their numbers in the subset.
// With `characters` (whose glyphs `glyphs` are) the subset is asked for by
// character, which HarfBuzz plans in a moment where asking by glyph walks a
// large character map whole. Empty when it cannot be made.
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

// Whether the glyph index (loca) holds an offset for every glyph and the
// one after, in ascending order (a glyph ends where the next begins),
// within the outlines (glyf). An index read with the wrong offset size
// fails here.
bool soundindex(hb_face_t* face, bool longoffsets) {
  const unsigned int count = hb_face_get_glyph_count(face) + 1;
  const unsigned int size = longoffsets ? 4 : 2;
  hb_blob_t* loca = hb_face_reference_table(face, tag("loca"));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(loca, &length);
  bool sound = length / size >= count;
  uint32_t last = 0;
  for (size_t i = 0; sound && i < count; ++i) {
    const uint32_t offset = longoffsets ? read32(data + 4 * i) : 2 * uint32_t{read16(data + 2 * i)};
    sound = offset >= last;
    last = offset;
  }
  hb_blob_destroy(loca);
  return sound && last <= tablelength(face, tag("glyf"));
}

// Whether a face reads whole, as far as a PDF reader will read it: a font
// whose tables are damaged would draw its text invisible or as garbage, or
// fail the document at its end. HarfBuzz's sanitizer checks each table as
// it is read; on top of it: the em in the range TrueType allows, the
// outlines of a few glyphs that have ink, found through the glyph index
// and drawn whole, and a trial subset of them whose glyphs keep their
// outlines. Returns what is wrong, or "" for a sound face.
std::string checkface(const LoadedFont& loaded) {
  hb_blob_t* head = hb_face_reference_table(loaded.face, tag("head"));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(head, &length);
  const bool headsound = length >= 54 && read32(data + 12) == 0x5F0F3CF5 &&
                         read16(data + 18) >= 16 && read16(data + 18) <= 16384 &&
                         read16(data + 50) <= 1;
  const bool longoffsets = headsound && read16(data + 50) == 1;
  hb_blob_destroy(head);
  if (!headsound) return "its header is damaged";
  if (!soundindex(loaded.face, longoffsets)) return "its glyph index is damaged";
  hb_draw_funcs_t* funcs = hb_draw_funcs_create();
  hb_draw_funcs_set_move_to_func(funcs, drawmove, nullptr, nullptr);
  hb_draw_funcs_set_line_to_func(funcs, drawmove, nullptr, nullptr);
  hb_draw_funcs_set_quadratic_to_func(funcs, drawquadratic, nullptr, nullptr);
  hb_draw_funcs_set_cubic_to_func(funcs, drawcubic, nullptr, nullptr);
  std::string problem;
  const std::vector<uint32_t> characters = samplecharacters(loaded.face, loaded.font);
  std::vector<uint32_t> glyphs;
  for (const uint32_t cp : characters) {
    glyphs.push_back(glyphof(loaded, cp));
    if (!inked(loaded.font, funcs, glyphs.back(), loaded.upem)) {
      problem = "its outlines are damaged";
    }
  }
  if (problem.empty()) {
    std::vector<uint32_t> newglyphs;
    const std::string subset = subsetbytes(loaded.face, glyphs, &characters, newglyphs);
    if (subset.empty()) {
      problem = "no subset of it can be made";
    } else {
      hb_blob_t* blob = hb_blob_create(subset.data(), static_cast<unsigned int>(subset.size()),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* face = hb_face_create(blob, 0);
      hb_font_t* font = hb_font_create(face);
      for (const uint32_t glyph : newglyphs) {
        if (!inked(font, funcs, glyph, loaded.upem)) problem = "its subsets lose their outlines";
      }
      hb_font_destroy(font);
      hb_face_destroy(face);
      hb_blob_destroy(blob);
    }
  }
  hb_draw_funcs_destroy(funcs);
  return problem;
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

// What the font descriptor says of a face.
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

// Says once per file that it is not used, and why.
void refuse(FontLibrary& lib, const std::string& file, const std::string& problem) {
  if (lib.warning == nullptr || !lib.refused.insert(file).second) return;
  lib.warning(lib.context, "The font file '" + file + "' cannot be used (" + problem +
                               "); its characters are drawn with other fonts.");
}

// Loads a face once, read whole and checked; returns its number, or -1
// when it is damaged or cannot be embedded.
int loadfont(FontLibrary& lib, const std::string& file, int index) {
  const auto key = std::make_pair(file, index);
  const auto known = lib.byfile.find(key);
  if (known != lib.byfile.end()) return known->second;
  lib.byfile[key] = -1;
  errno = 0;
  std::string problem;
  hb_blob_t* blob = readfontfile(file, problem);
  if (blob == nullptr) {
    if (!problem.empty()) refuse(lib, file, problem);
    return -1;
  }
  LoadedFont loaded;
  loaded.file = file;
  loaded.index = index;
  loaded.face = hb_face_create(blob, static_cast<unsigned int>(index));
  hb_blob_destroy(blob);
  // The empty face stands for one that could not be made.
  if (loaded.face == hb_face_get_empty()) outofmemory();
  loaded.font = hb_font_create(loaded.face);
  if (loaded.font == hb_font_get_empty()) {
    hb_face_destroy(loaded.face);
    outofmemory();
  }
  loaded.upem = std::max(1U, hb_face_get_upem(loaded.face));
  const bool usable = hb_face_get_glyph_count(loaded.face) > 0 && embeddable(loaded.face);
  if (usable) problem = checkface(loaded);
  if (usable && problem.empty()) loaded.facts = factsof(loaded);
  // Any allocation that failed on the way may have left a table unread.
  if (errno == ENOMEM || !usable || !problem.empty()) {
    hb_font_destroy(loaded.font);
    hb_face_destroy(loaded.face);
    failedallocation();
    if (!problem.empty()) refuse(lib, file, problem);
    return -1;
  }
  const int number = static_cast<int>(lib.fonts.size());
  try {
    lib.fonts.push_back(loaded);
  } catch (const std::bad_alloc&) {
    hb_font_destroy(loaded.font);
    hb_face_destroy(loaded.face);
    throw;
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

// The file and face of the regular face of a family, when it is installed
// under that name.
bool matchfamily(FcConfig* config, const char* family, std::string& file, int& index) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) outofmemory();
  const bool built =
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family)) &&
      FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR) &&
      FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN) &&
      FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL) &&
      FcConfigSubstitute(config, pattern, FcMatchPattern);
  if (!built) {
    FcPatternDestroy(pattern);
    outofmemory();
  }
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  // No fonts at all is no match; a failure with a match found is memory.
  if (match == nullptr && result != FcResultNoMatch) outofmemory();
  if (match == nullptr) return false;
  // fontconfig always offers something: take it only under the asked name.
  bool named = false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) named = true;
  }
  index = 0;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  file = fcstring(match, FC_FILE);
  const bool found = named && truetype(match) && !file.empty();
  FcPatternDestroy(match);
  return found;
}

// The regular face of a family, loaded, when it is installed under that name.
int findfamily(FontLibrary& lib, const char* family) {
  std::string file;
  int index = 0;
  return matchfamily(lib.config, family, file, index) ? loadfont(lib, file, index) : -1;
}

// The chain's face `i`, loaded with the first character that reaches it.
int chainfont(FontLibrary& lib, size_t i) {
  ChainFace& face = lib.chain[i];
  if (face.number == -2) face.number = loadfont(lib, face.file, face.index);
  return face.number;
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
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr || !FcConfigSubstitute(lib.config, pattern, FcMatchPattern)) {
      FcPatternDestroy(pattern);
      outofmemory();
    }
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    lib.fallback = FcFontSort(lib.config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (lib.fallback == nullptr && result != FcResultNoMatch) outofmemory();
    lib.fallbackread = true;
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

void closefonts(FontLibrary* lib) {
  if (lib == nullptr) return;
  for (LoadedFont& font : lib->fonts) {
    hb_font_destroy(font.font);
    hb_face_destroy(font.face);
  }
  if (lib->fallback != nullptr) FcFontSetDestroy(lib->fallback);
  delete lib;  // NOLINT(cppcoreguidelines-owning-memory): made by openfonts
}

// The bytes of fontconfig's caches for `config`, in every cache folder.
size_t cachebytes(FcConfig* config) {
  size_t total = 0;
  FcStrList* folders = FcConfigGetCacheDirs(config);
  if (folders == nullptr) outofmemory();
  for (FcChar8* folder = nullptr; (folder = FcStrListNext(folders)) != nullptr;) {
    std::string path = reinterpret_cast<const char*>(folder);
    if (path.compare(0, 2, "~/") == 0 && std::getenv("HOME") != nullptr) {
      path = std::getenv("HOME") + path.substr(1);
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) continue;
    for (const dirent* entry = nullptr; (entry = readdir(dir)) != nullptr;) {
      struct stat info {};
      if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
        total += static_cast<size_t>(info.st_size);
      }
    }
    closedir(dir);
  }
  FcStrListDone(folders);
  return total;
}

// Whether `bytes` of address space are free at the moment.
bool room(size_t bytes) {
  void* probe = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, bytes);
  return true;
}

// The module's own fontconfig configuration with its fonts, made once per
// process and kept: the window program's toolkit has one of its own.
// fontconfig does not survive every allocation failing: reading its
// configuration it may crash, and when it cannot map its caches it reads
// every font folder instead, where it may crash too or keep fewer fonts
// without a word (and write the caches it made). So each step first makes
// sure there is room for it, with some to spare (the caches twice over),
// and fails for lack of memory otherwise.
FcConfig* fontconfig() {
  static FcConfig* started = nullptr;
  if (started != nullptr) return started;
  constexpr size_t kSpare = size_t{8} << 20;
  if (!room(kSpare)) outofmemory();
  // A missing or broken configuration still gives one with the default
  // folders: only memory running out gives none.
  FcConfig* config = FcInitLoadConfig();
  if (config == nullptr) outofmemory();
  if (!room(2 * cachebytes(config) + kSpare) || !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    outofmemory();
  }
  started = config;
  return started;
}

FontLibrary* openfonts(FontFamily family, FontWarning warning, void* context) {
  FcConfig* config = fontconfig();
  std::unique_ptr<FontLibrary, void (*)(FontLibrary*)> lib(new FontLibrary, closefonts);
  lib->config = config;
  lib->family = family;
  lib->warning = warning;
  lib->context = context;
  // A fixed chain, so the same text gives the same document: the face that
  // matches the standard font's metrics, then wider coverage, then Chinese
  // and Japanese, Korean (Droid Sans Fallback has almost no Hangul), then
  // symbols and emoji. Each face is read with the first character that
  // needs it.
  std::vector<const char*> names;
  switch (family) {
    case FontFamily::serif: names = {"Liberation Serif", "DejaVu Sans"}; break;
    case FontFamily::sans: names = {"Liberation Sans", "DejaVu Sans"}; break;
    case FontFamily::mono: names = {"Liberation Mono", "DejaVu Sans Mono", "DejaVu Sans"}; break;
  }
  names.push_back("Droid Sans Fallback");
  names.push_back("NanumGothic");
  names.push_back("Symbola");
  for (const char* name : names) {
    ChainFace face;
    if (!matchfamily(config, name, face.file, face.index)) continue;
    face.dejavu = std::strcmp(name, "DejaVu Sans") == 0;
    lib->chain.push_back(face);
  }
  // The first face of the chain that reads whole; without one, no fonts.
  for (size_t i = 0; i < lib->chain.size(); ++i) {
    if (chainfont(*lib, i) >= 0) return lib.release();
  }
  return nullptr;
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
  for (size_t i = 0; i < lib->chain.size(); ++i) {
    const int number = chainfont(*lib, i);
    if (number < 0) continue;
    const uint32_t glyph = glyphof(lib->fonts[static_cast<size_t>(number)], cp);
    if (glyph != 0) return choice(*lib, number, glyph);
  }
  const int fallback = fallbackfor(*lib, cp);
  if (fallback >= 0)
    return choice(*lib, fallback, glyphof(lib->fonts[static_cast<size_t>(fallback)], cp));
  return {};
}

// The missing-glyph box of DejaVu Sans when it is there, otherwise of the
// chain's first face that reads whole (openfonts made sure of one).
GlyphChoice missingglyph(FontLibrary* lib) {
  int number = -1;
  for (size_t i = 0; i < lib->chain.size() && number < 0; ++i) {
    if (lib->chain[i].dejavu) number = chainfont(*lib, i);
  }
  for (size_t i = 0; i < lib->chain.size() && number < 0; ++i) number = chainfont(*lib, i);
  return choice(*lib, number, 0);
}

bool ismark(uint32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
  }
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

const FontServices kServices = {
    openfonts, closefonts, findglyph,          missingglyph, ismark,     describefont, subsetfont,
    shapetext, bidilevels, paragraphdirection, scriptof,     thaibreaks, deflatebytes};

}  // namespace

extern "C" const FontServices* tavlo_font_services() { return &kServices; }
