// The fonts a document embeds for text outside Windows-1252, as the writer's
// state holds them: which installed fonts it draws with, the characters
// drawn with each (by CID, in order of first use) and what it knows of
// every character it has met. Filled by the text flow (layout/),
// written out by font_objects.h after the last page.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fonts/font_services.h"

// One installed font as the document uses it. Each CID is a glyph with the
// text it stands for, so that copying the text gives back the characters.
struct EmbeddedFont {
  int font = -1;                                    // the font library's number for it
  std::vector<uint32_t> glyphs;                     // glyphs[cid - 1]
  std::vector<std::u32string> texts;                // texts[cid - 1]
  std::vector<int32_t> widths;                      // widths[cid - 1], thousandths of the size
  std::unordered_map<uint64_t, uint16_t> cids;      // glyph and character -> CID
  std::unordered_map<uint32_t, uint16_t> firstcid;  // glyph -> its first CID
  // Glyphs of shaped text standing for several characters (a ligature, a
  // cluster) or drawn at a width of their own (a mark set back over its
  // letter): the glyph, the width and the text's code points -> CID.
  std::unordered_map<std::u32string, uint16_t> shapedcids;
  // Clusters drawn as one composite glyph (glyphs[cid - 1] is then
  // kClusterGlyph plus the index here), added to the subset after the
  // font's own glyphs; by their parts and text -> CID.
  std::vector<ClusterShape> clusters;
  std::unordered_map<std::u32string, uint16_t> clustercids;
  // The CIDs last found in `cids`, by a hash of their key: a glyph of
  // shaped text is looked up once per drawing, and most are met again soon.
  std::vector<std::pair<uint64_t, uint16_t>> recentcids;
};

// What the writer found for a character drawn in an embedded font, the
// first time it met it: the font (the font library's number, plus one; 0
// while not looked up), the glyph, its width, and its CID once drawn.
struct CharacterInfo {
  uint32_t glyph = 0;
  uint16_t font = 0;
  uint16_t width = 0;
  uint16_t cid = 0;
  uint32_t script = 0;   // as the font services tag it; 0 for common characters
  bool mark = false;     // a combining mark
  bool missing = false;  // no installed font has it: drawn as the box
};

// A Windows-1252 character as an installed font draws it, for text in the
// standard font that joins that font's run: its glyph plus one when it is
// exactly as wide as the standard font's (0 when it is not, -1 until looked
// up), and its CID once drawn.
struct JoiningGlyph {
  int64_t glyph = -1;
  uint16_t cid = 0;
};

// A glyph's extent not yet asked: no outline reaches this far down.
inline constexpr int16_t kUnknownExtent = -32768;

// A CID's glyph that stands for a composite glyph of a cluster.
inline constexpr uint32_t kClusterGlyph = 0x80000000U;

// The most clusters one font draws as composite glyphs: past them, a
// cluster is drawn as its glyphs, so that text with endless distinct
// clusters keeps the font (and the memory for it) bounded.
inline constexpr size_t kMostClusterGlyphs = 4000;

// A page's stream compressed on a thread of its own while the next page is
// laid out (pdf_document.cpp): the thread is started with the first such
// page and waits for the next one until the conversion's fonts are closed.
// While it compresses, the library's compressor and `in` and `out` are its
// alone.
struct PageCompression {
  int64_t page = 0;  // the page's number; 0 when none is kept back
  std::string in;
  std::string out;
  bool ok = false;
  bool nomemory = false;
  const FontServices* services = nullptr;
  FontLibrary* library = nullptr;
  std::mutex lock;
  std::condition_variable wake;
  bool queued = false;  // a page waits for the thread or is being compressed
  bool stop = false;    // the thread is to end
  std::thread worker;
  PageCompression() = default;
  ~PageCompression();
  PageCompression(const PageCompression&) = delete;
  PageCompression& operator=(const PageCompression&) = delete;
  PageCompression(PageCompression&&) = delete;
  PageCompression& operator=(PageCompression&&) = delete;
};

// Ends the compressing thread, if there is one, once its page is done.
void stopcompression(PageCompression& c);

struct EmbeddedFonts {
  // Where the font services module is; empty: its installed place.
  std::string modulepath;
  const FontServices* services = nullptr;
  FontLibrary* library = nullptr;
  bool opened = false;              // tried, with the first line that needed them
  std::vector<EmbeddedFont> fonts;  // in order of first drawing: /F2, /F3, ...
  std::vector<int> used;            // library font -> index in fonts, or -1
  // Library font -> by Windows-1252 byte.
  std::vector<std::vector<JoiningGlyph>> joining;
  std::vector<CharacterInfo> bmp;  // by code point below U+10000
  std::unordered_map<uint32_t, CharacterInfo> astral;
  // Whether a font (the library's number + 1, shifted up 32 bits) has a
  // character: for a word kept in one font.
  std::unordered_map<uint64_t, bool> infont;
  // Library font -> by glyph: how far it reaches above and below the
  // baseline, asked of the font once per document.
  std::vector<std::vector<GlyphExtent>> extents;
  // The most clusters each font draws as composite glyphs.
  size_t mostclusterglyphs = kMostClusterGlyphs;
  int64_t missing = 0;       // characters drawn as the missing-glyph box
  int64_t replaced = 0;      // characters replaced by "?" without fonts
  int64_t resourcesobj = 0;  // resources naming the embedded fonts; 0 until needed
  // Pages are compressed on another thread unless this is false; the
  // document is the same either way.
  bool compressaside = true;
  PageCompression compression;
};

// Lets go of the fonts and forgets the document's characters.
void closeembeddedfonts(EmbeddedFonts& fonts);

// What the fonts give a character, looked up once per document.
const CharacterInfo& characterinfo(EmbeddedFonts& f, uint32_t cp);

// What the writer keeps of a character, whether looked up yet or not.
CharacterInfo& knowncharacter(EmbeddedFonts& f, uint32_t cp);

// Whether a font (the library's number + 1) has a glyph for a character;
// asked of the font once per document.
bool hasglyph(EmbeddedFonts& f, uint16_t font, uint32_t cp);

// How far a glyph of a font (the library's number + 1) reaches above and
// below the baseline, in thousandths of the font size: asked of the font
// with its first use, then known.
GlyphExtent askglyphextent(EmbeddedFonts& f, uint16_t font, uint32_t glyph);
inline GlyphExtent glyphextent(EmbeddedFonts& f, uint16_t font, uint32_t glyph) {
  if (font <= f.extents.size()) {
    const std::vector<GlyphExtent>& known = f.extents[font - 1U];
    if (glyph < known.size() && known[glyph].bottom != kUnknownExtent) return known[glyph];
  }
  return askglyphextent(f, font, glyph);
}

// A glyph's advance as a width in thousandths of the font size.
uint16_t widthof(const GlyphChoice& glyph);

// The hyphen drawn where a line breaks at a soft hyphen, in a font (the
// library's number + 1): its U+2010, else its "-". Sets `cp` to the
// character it stands for; font -1 when the font has neither.
GlyphChoice hyphenin(EmbeddedFonts& f, uint16_t font, uint32_t& cp);

// The document's font for one of the library's fonts, added when it is
// first drawn with: its index in EmbeddedFonts::fonts.
size_t documentfont(EmbeddedFonts& f, int libraryfont);

// The CID of a glyph standing for a character, numbered with its first
// drawing.
uint16_t cidfor(EmbeddedFont& font, uint32_t glyph, uint16_t width, uint32_t cp);

// The CID of a glyph of shaped text standing for the characters in `text`
// (several, or none but a zero-width space) or drawn at a width of its own,
// numbered with its first drawing. `text` is used as the key's room and
// changed.
uint16_t cidfortext(EmbeddedFont& font, uint32_t glyph, uint16_t width, std::u32string& text);

// Whether a cluster of `shape`'s parts standing for `text` may be drawn as
// one composite glyph: the font has one for it already, or room for
// `pending` more and this one (it holds at most `most`, and a CID must be
// free). `key` is room for the lookup; `known` is set when it
// has one already.
bool mayaddcluster(EmbeddedFont& font, const ClusterShape& shape, const std::u32string& text,
                   std::u32string& key, size_t most, size_t pending, bool& known);

// The CID of a cluster drawn as one composite glyph of `shape`'s parts,
// standing for `text`, numbered with its first drawing; 0 when
// mayaddcluster would not have it.
uint16_t cidforcluster(EmbeddedFont& font, const ClusterShape& shape, const std::u32string& text,
                       std::u32string& key, size_t most);
