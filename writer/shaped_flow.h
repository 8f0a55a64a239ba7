// The text flow of a line that must be shaped or holds right-to-left text:
// part of the text flow of lines outside Windows-1252 (unicode_flow.h),
// which hands such lines here.
//
// A line is shaped when it holds a script whose letters change with their
// neighbours (Arabic, Syriac, Hebrew points, the Indic scripts, Thai, Lao,
// Khmer, Myanmar, ...), a combining mark, a joiner or a variation selector,
// or any right-to-left character. The line's embedding levels come from the
// Unicode bidirectional algorithm, its direction from its first strong
// character. Each character takes a font (a mark, a joiner or a character of
// the same script stays in the font of the one before when that font has
// it); runs of one font and one level are shaped with the whole line as
// context, word by word through a cache. The glyphs form clusters in
// logical order, which are wrapped by measured width as the other lines
// are, never inside a cluster; each drawn line is put in display order,
// right-to-left runs reversed, and set from the left margin, or flush with
// the right margin (as wide as the left one) when the line runs right to
// left. Glyphs are drawn where the shaper places them: TJ numbers for the
// horizontal moves, text rise for marks set above or below. A cluster's
// characters are shared among its glyphs, so that copying gives them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "font_services.h"

struct PdfWriterState;
struct UnicodeLayout;

// Characters of the line that a glyph or a few glyphs stand for.
struct ShapedCluster {
  uint32_t first = 0;       // its first character
  uint32_t count = 0;       // its characters
  uint32_t glyphstart = 0;  // its glyphs, drawn left to right
  uint32_t glyphcount = 0;
  int32_t width = 0;  // thousandths of the font size
  uint16_t font = 0;  // 0: the standard font; otherwise the font library's number + 1
  uint8_t level = 0;  // embedding level: odd runs right to left
  uint8_t breaks = 0;
  bool mark = false;   // begins with a mark or a joiner: never the first of a piece
  bool space = false;  // a space
};

// A word's glyphs and clusters, as kept for its next use.
struct ShapedWord {
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedCluster> clusters;
};

// A glyph of a drawn line and where it is drawn, in thousandths of the
// font size from the line's start.
struct PlacedGlyph {
  uint32_t cluster = 0;
  uint32_t glyph = 0;  // within the cluster
  int64_t at = 0;
};

// A shaped line is read, shaped and drawn a window of characters at a
// time, so that a line of any length costs time in proportion to its length
// and memory in proportion to the window: the next window begins where the
// last drawn piece ended, before the piece could reach the window's end.
struct ShapedLine {
  bool active = false;            // the line being laid out is shaped
  bool prepared = false;          // and its first window has been
  bool righttoleft = false;       // the paragraph runs right to left, by its first strong character
  size_t windowstart = 0;         // where the window begins in the line, in bytes
  bool lastwindow = false;        // the window reaches the line's end
  bool thai = false;              // the window holds Thai, whose words are not spaced
  std::vector<uint32_t> text;     // the window's characters
  std::vector<uint32_t> ends;     // byte offset after each, from the window's start
  std::vector<uint8_t> levels;    // by character
  std::vector<uint16_t> fonts;    // by character, as ShapedCluster::font
  std::vector<uint32_t> scripts;  // by character, as the font services tag them
  // By character: kMark for a mark or a joiner, kFreshMark for a mark that
  // begins a cluster of its own after a long run of marks, 0 otherwise.
  std::vector<uint8_t> marks;
  std::vector<uint8_t> wordstarts;   // by character: 1 where a Thai word starts
  std::vector<uint8_t> breaks;       // the dictionary's answer for one stretch of Thai
  std::vector<uint8_t> chunklevels;  // FriBidi's answer for one stretch of the window
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedCluster> clusters;  // in logical order
  size_t next = 0;                      // the first cluster not drawn
  std::vector<uint32_t> order;          // a drawn line's clusters in display order
  std::vector<uint8_t> orderlevels;     // their levels, in logical order
  // A drawn line's clusters in the order they are drawn, with their origins.
  std::vector<std::pair<uint32_t, int64_t>> placed;
  std::vector<PlacedGlyph> drawn;   // and their glyphs
  std::vector<ShapedGlyph> shaped;  // the shaper's output for one word
  std::u32string key;
  // Shaped words by font, direction and text, their clusters counted from
  // the word's first character and glyph; cleared when it grows large.
  std::unordered_map<std::u32string, ShapedWord> words;
  size_t wordcharacters = 0;  // the characters of the words kept
};

// Values of ShapedLine::marks.
inline constexpr uint8_t kMark = 1;
inline constexpr uint8_t kFreshMark = 2;

// Whether a character makes its line shaped.
bool needsshaping(uint32_t cp);

// The embedding levels of a right-to-left paragraph that holds only Hebrew
// or Arabic letters and marks (`marks`), digits, spaces and ASCII
// punctuation, as the bidirectional algorithm resolves them, without
// FriBidi. Returns false for any other text.
bool simplelevels(const std::vector<uint32_t>& text, const std::vector<uint8_t>& marks,
                  std::vector<uint8_t>& levels);

// Draws the next piece of the shaped line `text` from `offset` on and
// returns the offset after it, as putunicodepiece does.
size_t putshapedpiece(PdfWriterState& s, UnicodeLayout& layout, std::string_view text,
                      size_t offset);
