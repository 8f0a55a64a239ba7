// What the writer asks of the system's fonts for text outside Windows-1252:
// which installed font draws a character, its glyph and advance, the facts a
// font descriptor needs, a subset of a font to embed, and Flate compression.
//
// The services live in a module of their own (tavlo-fonts, built from
// fonts/module/ with fontconfig, HarfBuzz, FriBidi, ICU and libdeflate), loaded with
// the first line that needs them, so that a document in Windows-1252 loads
// none of those libraries. The rest of the writer sees only this table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The fonts of one conversion, inside the module.
struct FontLibrary;

// The family the text's standard font stands for; its chain of fonts
// begins with the metric-compatible face.
enum class FontFamily { serif, sans, mono };

// A glyph of one of the library's fonts. `font` is -1 when no font has one.
struct GlyphChoice {
  int font = -1;
  uint32_t glyph = 0;
  int32_t advance = 0;  // thousandths of the font size
};

// What a font descriptor says of a font, in thousandths of the font size.
struct FontFacts {
  std::string file;            // where it was read from
  std::string postscriptname;  // letters, digits and a few marks only
  int32_t bbox[4] = {0, 0, 0, 0};
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t capheight = 0;
  int32_t italicangle = 0;
  bool fixedpitch = false;
  bool serif = false;
};

// A glyph of shaped text, in thousandths of the font size.
struct ShapedGlyph {
  uint32_t glyph = 0;
  // The first character it stands for, counted from the start of the text
  // shaped.
  uint32_t cluster = 0;
  int32_t advance = 0;  // from its origin to the next glyph's
  int32_t xoffset = 0;  // where it is drawn, from its origin
  int32_t yoffset = 0;
  int32_t width = 0;  // its own advance in the font, as the font's widths give it
};

// One glyph of a cluster drawn as one composite glyph: its number in the
// subset and where it is set from the cluster's origin, in thousandths of
// the font size.
struct ClusterPart {
  uint32_t glyph = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// A cluster drawn as one glyph: its parts and its advance (thousandths of
// the font size).
struct ClusterShape {
  std::vector<ClusterPart> parts;
  int32_t advance = 0;
};

// How far a glyph's outline reaches above its baseline (top) and below it
// (bottom, below 0 for a descender), in thousandths of the font size.
struct GlyphExtent {
  int16_t top = 0;
  int16_t bottom = 0;
};

// Told of each font file the library does not use because it is damaged or
// cannot be read, once per file: a sentence naming the file.
using FontWarning = void (*)(void* context, const std::string& message);

// The version of the table below: bumped whenever the table changes (an
// entry added, removed or given other parameters), so that a module built
// for another version is refused instead of called.
constexpr uint32_t kFontServicesVersion = 6;

// Memory running out in the module, in its own code or in the libraries it
// wraps (which report it only as a failure), reaches the caller as
// std::bad_alloc from any of these functions, never as a font that is
// missing or a glyph that is not there.
//
// Conversions may run at once on several threads, each with its own
// FontLibrary: the functions keep what they cache in the library they are
// given (or share only what is made once and read, never changed, after),
// and a library is used by one thread at a time.
struct FontServices {
  // kFontServicesVersion and sizeof(FontServices) of the module's build:
  // the first fields whatever the version, read before anything else.
  uint32_t version;
  uint32_t size;
  // Finds the chain for `family`, each face read whole with the first
  // character that needs it, and checked: a face whose tables are damaged
  // is skipped for the next, with a warning. Returns null when none of its
  // fonts is installed and sound.
  FontLibrary* (*openfonts)(FontFamily family, FontWarning warning, void* context);
  void (*closefonts)(FontLibrary* fonts);
  // The glyph for a character: from `preferred` when that font has one
  // (a combining mark stays with its letter's font), otherwise from the
  // first font of the chain that has one, then from fontconfig's fallback.
  GlyphChoice (*findglyph)(FontLibrary* fonts, uint32_t cp, int preferred);
  // The font that draws `count` characters, a letter and the combining
  // marks after it, where `font` was chosen for the letter: `font` when it
  // places the marks on the letter (or draws the whole as one glyph);
  // otherwise a face of the family's style that has them all and does
  // (Noto Serif, Noto Sans, Noto Sans Mono), when one is installed; else
  // `font` again, whose shaping then places the marks by their outlines.
  int (*clusterfont)(FontLibrary* fonts, int font, const uint32_t* text, size_t count);
  // The glyph drawn for a character no font has: the missing-glyph box.
  GlyphChoice (*missingglyph)(FontLibrary* fonts);
  // Whether a character is a combining mark (it joins the character before).
  bool (*ismark)(uint32_t cp);
  bool (*describefont)(FontLibrary* fonts, int font, FontFacts& facts);
  // A TrueType font holding `glyphs` (glyph 0 always), without hinting.
  // `newglyphs` gets each glyph's number in the subset, in the same order.
  bool (*subsetfont)(FontLibrary* fonts, int font, const std::vector<uint32_t>& glyphs,
                     std::string& data, std::vector<uint32_t>& newglyphs);
  // Appends to a subset made by subsetfont (`data`, changed in place) one
  // composite glyph for each of `clusters`, numbered from `firstglyph` on
  // in their order. False when the subset has no TrueType outlines or
  // no room for them.
  bool (*clusterglyphs)(FontLibrary* fonts, int font, const std::vector<ClusterShape>& clusters,
                        std::string& data, uint32_t& firstglyph);
  // Shapes `count` characters of `text` from `start` with one font, the
  // characters around them taken as context (a word's letters join across
  // a change of font), left to right or right to left. Appends the glyphs
  // in the order they are drawn from left to right; clusters count from
  // the start of `text`.
  void (*shapetext)(FontLibrary* fonts, int font, const uint32_t* text, size_t length, size_t start,
                    size_t count, bool righttoleft, std::vector<ShapedGlyph>& glyphs);
  // The embedding level of each character of a stretch of a paragraph
  // (odd: right to left) whose direction is given. Returns false when
  // they cannot be resolved; the levels are then all 0.
  bool (*bidilevels)(const uint32_t* text, size_t length, bool righttoleft,
                     std::vector<uint8_t>& levels);
  // The direction of a paragraph that begins with `text`, from its first
  // strong character outside isolates: 1 left to right, 2 right to left,
  // 0 when the text holds no strong character.
  int (*paragraphdirection)(const uint32_t* text, size_t length);
  // The script of a character as HarfBuzz tags it; 0 for characters
  // common to scripts (spaces, digits, punctuation) and inherited marks.
  uint32_t (*scriptof)(uint32_t cp);
  // Where a run of text in a script written without spaces between words
  // (Thai, Lao, Khmer, Myanmar, ...) may break, by ICU's line breaker and
  // its dictionaries: sets `breaks[i]` to 1 where a line may end before
  // character i (0 elsewhere). Returns false when it cannot tell; then no
  // break is set. The breaker is made once per library; the dictionaries
  // are read once per process and shared by every thread.
  bool (*wordbreaks)(FontLibrary* fonts, const uint32_t* text, size_t length,
                     std::vector<uint8_t>& breaks);
  // Appends `in` compressed as a zlib stream (Flate) to `out`, with the
  // library's own compressor (made with the first stream).
  bool (*deflatebytes)(FontLibrary* fonts, std::string_view in, std::string& out);
  // How far a glyph of one of the library's fonts reaches above and below
  // the baseline; an empty glyph (a space) reaches neither way.
  GlyphExtent (*glyphextent)(FontLibrary* fonts, int font, uint32_t glyph);
  // A TrueType font holding the glyphs of `characters` (glyph 0 always),
  // without hinting, with its character map for them: what a font reached
  // by character code through a standard encoding needs. Each character's
  // glyph is given the advance in `advances` (thousandths of the font
  // size, the widths the text was measured with) where the face's own
  // differs, so that the font agrees with the widths the document gives.
  bool (*subsetcharacters)(FontLibrary* fonts, int font, const std::vector<uint32_t>& characters,
                           const std::vector<int32_t>& advances, std::string& data);
};

// The module's one exported symbol.
extern "C" const FontServices* tavlo_font_services();

// Loads the module from `path` (the entry gives its installed place in the
// program's private folder, installed_files.h). Returns null and sets
// `problem` (the path tried and why) when it cannot be loaded, or when its
// table is of another version or size than this program's. Loaded once per
// process, by the first call (whose `path` counts), from whichever thread:
// a call made meanwhile on another thread waits for it. Throws
// std::bad_alloc when it could not be loaded for lack of memory; a later
// call tries again.
const FontServices* loadfontservices(const std::string& path, std::string& problem);
