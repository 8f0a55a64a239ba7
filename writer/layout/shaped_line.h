// A shaped line, a window at a time: its characters decoded, each given its
// font and embedding level, shaped with HarfBuzz into glyphs, and the glyphs
// gathered into clusters in logical order, each with how a line may break
// after it. The shaped flow (shaped_flow.h) draws the clusters.
//
// Each character takes a font (a mark, a joiner or a character of the same
// script stays in the font of the one before when that font has it); runs
// of one font and one level are shaped word by word, through a cache, with
// the line around them as context where a word's neighbours could change
// its glyphs. Levels come from the Unicode bidirectional algorithm in the
// paragraph's direction, the direction from its first strong character.
// Thai, Lao, Khmer, Myanmar and the other scripts written without spaces
// may break where ICU's dictionaries find their words, looked up only for
// a window that does not fit one piece.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/character_sets.h"
#include "core/pdf_writer_state.h"
#include "fonts/font_services.h"

// Characters of the line that a glyph or a few glyphs stand for.
struct ShapedCluster {
  uint32_t first = 0;       // its first character
  uint32_t count = 0;       // its characters
  uint32_t glyphstart = 0;  // its glyphs, drawn left to right
  uint32_t glyphcount = 0;
  int32_t width = 0;  // thousandths of the font size
  uint16_t font = 0;  // 0: the standard font; otherwise the font library's number + 1
  uint8_t level = 0;  // embedding level: odd runs right to left
  uint16_t breaks = 0;
  bool mark = false;   // begins with a mark or a joiner: never the first of a piece
  bool space = false;  // a space
  // How far its glyphs reach above and below the baseline, thousandths of
  // the font size: kept with a word's clusters, so a word met again costs
  // nothing to measure.
  int16_t top = 0;
  int16_t bottom = 0;
};

// A word's glyphs and clusters, as kept for its next use.
struct ShapedWord {
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedCluster> clusters;
};

// A shaped line is read, shaped and drawn a window of characters at a
// time, so that a line of any length costs time in proportion to its length
// and memory in proportion to the window: the next window begins where the
// last drawn piece ended, before the piece could reach the window's end.
struct ShapedLine {
  bool prepared = false;          // and its first window has been
  bool righttoleft = false;       // the paragraph runs right to left, by its first strong character
  size_t windowstart = 0;         // where the window begins in the line, in bytes
  bool lastwindow = false;        // the window reaches the line's end
  bool unspaced = false;          // the window holds a script whose words are not spaced
  bool wordsmarked = false;       // and their breaks have been found
  std::vector<uint32_t> text;     // the window's characters
  std::vector<uint32_t> ends;     // byte offset after each, from the window's start
  std::vector<uint8_t> levels;    // by character
  std::vector<uint16_t> fonts;    // by character, as ShapedCluster::font
  std::vector<uint32_t> scripts;  // by character, as the font services tag them
  // By character: kMark for a mark or a joiner, kFreshMark for a mark that
  // begins a cluster of its own after a long run of marks, 0 otherwise.
  std::vector<uint8_t> marks;
  std::vector<uint8_t> wordstarts;   // by character: 1 where an unspaced word starts
  std::vector<uint8_t> breaks;       // the word breaker's answer for one stretch
  std::vector<uint8_t> chunklevels;  // FriBidi's answer for one stretch of the window
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedCluster> clusters;  // in logical order
  size_t next = 0;                      // the first cluster not drawn
  std::vector<ShapedGlyph> shaped;      // the shaper's output for one word
  std::u32string key;
  // Shaped words by font, direction and text, their clusters counted from
  // the word's first character and glyph; cleared when it grows large.
  std::unordered_map<std::u32string, ShapedWord> words;
  size_t wordcharacters = 0;  // the characters of the words kept
};

// Values of ShapedLine::marks.
inline constexpr uint8_t kMark = 1;
inline constexpr uint8_t kFreshMark = 2;

// Whether the line's paragraph runs right to left: its first strong
// character, outside isolates, is a right-to-left letter.
bool paragraphrighttoleft(PdfWriterState& s, std::string_view text);

// Shapes the window of the line `text` from byte `from` on into clusters:
// at most 65,536 characters, and `line.lastwindow` tells whether it reaches
// the line's end. The next cluster to draw is the window's first.
void shapewindow(PdfWriterState& s, ShapedLine& line, const Windows1252Converter& converter,
                 std::string_view text, size_t from);

// Lets the window's clusters break between the words of the scripts
// written without spaces (`line.unspaced`), as the font services find them.
void markunspacedwords(PdfWriterState& s, ShapedLine& line);
