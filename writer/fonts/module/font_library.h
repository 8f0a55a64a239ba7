// The inside of the font services module (tavlo-fonts): what its files
// share. One file for each library it wraps: fontconfig_faces.cpp finds the
// fonts and keeps a conversion's faces, face_checks.cpp reads font files and
// checks their faces with HarfBuzz, subsetting.cpp makes the subsets and a
// font descriptor's facts with hb-subset, cluster_glyphs.cpp adds a
// composite glyph per shaped cluster to a subset, shaping.cpp shapes with HarfBuzz,
// fribidi_levels.cpp orders right-to-left text with FriBidi, word_breaks.cpp
// finds words in text written without spaces with ICU, deflate.cpp compresses with libdeflate, and
// services_table.cpp hands the writer the table of services
// (fonts/font_services.h), the module's one exported symbol.
#pragma once

#include <fontconfig/fontconfig.h>
#include <harfbuzz/hb.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fonts/font_services.h"

// One font file's face, read and checked.
struct LoadedFont {
  std::string file;
  int index = 0;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  unsigned int upem = 1000;
  FontFacts facts;  // read once, with the check
  // The glyphs its mark positioning sets marks on, or sets on letters:
  // read with the first mark drawn (shaping.cpp).
  hb_set_t* attaching = nullptr;
  // The same face without its glyph positioning, for words whose marks it
  // cannot place: HarfBuzz then places them by their outlines.
  hb_font_t* unpositioned = nullptr;
};

// A face of the fixed chain, asked of fontconfig and loaded when first
// needed: most documents never reach past the first.
struct ChainFace {
  const char* family = nullptr;
  int number = -2;  // the library's number for it; -1 when missing or refused, -2 until loaded
  bool dejavu = false;
};

// A libdeflate compressor, made with a conversion's first compressed stream
// (deflate.cpp).
struct Compressor;
struct CompressorDeleter {
  void operator()(Compressor* compressor) const;
};

// ICU's line breaker and its text, made with a conversion's first run of
// text written without spaces (word_breaks.cpp).
struct LineBreaker;
struct LineBreakerDeleter {
  void operator()(LineBreaker* breaker) const;
};

// What one conversion has read and made, used by one thread at a time:
// nothing here is shared with another conversion but the fontconfig
// configuration, which fontconfig lets threads use at once.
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
  std::map<std::string, int> byfamily;  // faces asked for by name: loaded, or -1
  // A letter and its marks, after the number of the font chosen for the
  // letter -> the font that draws them.
  std::unordered_map<std::u32string, int> clusterfonts;
  FontWarning warning = nullptr;
  void* context = nullptr;
  FcConfig* config = nullptr;     // the module's, for the whole process
  hb_buffer_t* buffer = nullptr;  // for shaping, made with the first run
  std::unique_ptr<Compressor, CompressorDeleter> compressor;     // made with the first stream
  std::unique_ptr<LineBreaker, LineBreakerDeleter> linebreaker;  // made with the first use
};

inline hb_tag_t tag(const char (&name)[5]) { return HB_TAG(name[0], name[1], name[2], name[3]); }

inline uint16_t read16(const char* data) {
  return static_cast<uint16_t>((static_cast<unsigned char>(data[0]) << 8) |
                               static_cast<unsigned char>(data[1]));
}

inline int16_t reads16(const char* data) { return static_cast<int16_t>(read16(data)); }

inline uint32_t read32(const char* data) {
  return (uint32_t{read16(data)} << 16) | read16(data + 2);
}

// Memory running out inside fontconfig or HarfBuzz shows only as a failure
// (a null, an empty face, a table that reads as absent): where a failure
// comes with errno at ENOMEM, or a library says so, the conversion fails for
// lack of memory, never on with fewer fonts. It reaches the writer as
// std::bad_alloc, like memory running out in the writer itself.
[[noreturn]] inline void outofmemory() { throw std::bad_alloc(); }

inline void failedallocation() {
  if (errno == ENOMEM) outofmemory();
}

// face_checks.cpp

// A face may be embedded when it has TrueType outlines and its licence
// allows embedding a subset: neither restricted nor bitmap-only nor whole
// only.
bool embeddable(hb_face_t* face);

// A font file's bytes, read whole: a file mapped instead would kill the
// program with SIGBUS when it is truncated (a package upgrade, a copy over
// it) while a conversion still reads it. Null with `problem` set when it
// cannot be read; a file that went away is no problem worth telling.
hb_blob_t* readfontfile(const std::string& file, std::string& problem);

// The glyph a face has for a character; 0 when it has none.
uint32_t glyphof(const LoadedFont& font, uint32_t cp);

// Whether a face reads whole, as far as a PDF reader will read it: a font
// whose tables are damaged would draw its text invisible or as garbage, or
// fail the document at its end. HarfBuzz's sanitizer checks each table as
// it is read; on top of it: the em in the range TrueType allows, the
// outlines of a few glyphs that have ink, found through the glyph index
// and drawn whole, and a trial subset of them whose glyphs keep their
// outlines. Returns what is wrong, or "" for a sound face.
std::string checkface(const LoadedFont& loaded);

// shaping.cpp

// Whether a font places the combining marks of `count` characters (a letter
// and its marks) on their letter, by its own mark positioning, or draws
// them as one glyph; false too when it lacks one of them.
bool placesmarks(FontLibrary& lib, int number, const uint32_t* text, size_t count);

// subsetting.cpp

// A subset of a face holding glyph 0 and `glyphs`, without hinting, as an
// embedded font holds it; `newglyphs` gets their numbers in the subset.
// With `characters` (whose glyphs `glyphs` are) the subset is asked for by
// character, which HarfBuzz plans in a moment where asking by glyph walks a
// large character map whole. `keepcmap` keeps the character map for the
// characters asked for. Empty when it cannot be made.
std::string subsetbytes(hb_face_t* face, const std::vector<uint32_t>& glyphs,
                        const std::vector<uint32_t>* characters, std::vector<uint32_t>& newglyphs,
                        bool keepcmap = false);

// What the font descriptor says of a face.
FontFacts factsof(const LoadedFont& font);

// The services, as the table of fonts/font_services.h describes them.
bool describefont(FontLibrary* lib, int number, FontFacts& facts);
bool subsetfont(FontLibrary* lib, int number, const std::vector<uint32_t>& glyphs,
                std::string& data, std::vector<uint32_t>& newglyphs);
bool subsetcharacters(FontLibrary* lib, int number, const std::vector<uint32_t>& characters,
                      const std::vector<int32_t>& advances, std::string& data);
void closefonts(FontLibrary* lib);
FontLibrary* openfonts(FontFamily family, FontWarning warning, void* context);
GlyphChoice findglyph(FontLibrary* lib, uint32_t cp, int preferred);
int clusterfont(FontLibrary* lib, int number, const uint32_t* text, size_t count);
GlyphChoice missingglyph(FontLibrary* lib);
bool ismark(uint32_t cp);
void shapetext(FontLibrary* lib, int number, const uint32_t* text, size_t length, size_t start,
               size_t count, bool righttoleft, std::vector<ShapedGlyph>& glyphs);
uint32_t scriptof(uint32_t cp);
bool bidilevels(const uint32_t* text, size_t length, bool righttoleft,
                std::vector<uint8_t>& levels);
int paragraphdirection(const uint32_t* text, size_t length);
bool wordbreaks(FontLibrary* lib, const uint32_t* text, size_t length,
                std::vector<uint8_t>& breaks);
bool deflatebytes(FontLibrary* lib, std::string_view in, std::string& out);

// cluster_glyphs.cpp
bool addclusterglyphs(FontLibrary* lib, int number, const std::vector<ClusterShape>& clusters,
                      std::string& data, uint32_t& firstglyph);

// glyph_extents.cpp
GlyphExtent glyphextent(FontLibrary* lib, int font, uint32_t glyph);
