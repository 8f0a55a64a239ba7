// The text flow of a line holding characters outside Windows-1252: part of
// the text flow (text_flow.h), which hands such lines here in UTF-8.
//
// Every word (a run of characters between spaces) that holds such a
// character is drawn with embedded fonts, character by character from the
// first installed font that has it; the rest of the line in the standard
// font /F1, as a line in Windows-1252 is. Text in /F1 next to a word in an
// embedded font joins that font's run where the font has its characters
// exactly as wide as the standard font's (Liberation's are made so): the
// layout is the same, and a line of Polish or Russian is one run instead of
// a font change at every word. The line is wrapped by measured
// width within margins of 50 points on both sides: after a space or a break character, between two
// CJK ideographs, kana or Hangul syllables (not before closing punctuation
// or small kana, not after opening brackets), never before a combining
// mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/character_sets.h"
#include "core/pdf_writer_state.h"
#include "layout/shaped_flow.h"

// One character measured and not yet drawn.
struct MeasuredCharacter {
  size_t end = 0;        // byte offset just after it
  uint32_t cp = 0;       // the character
  uint32_t glyph = 0;    // its Windows-1252 byte, or its glyph in the font
  uint16_t font = 0;     // 0: the standard font; otherwise the font library's number + 1
  uint16_t width = 0;    // thousandths of the font size
  uint8_t breaks = 0;    // how a line may break around it
  bool mark = false;     // a combining mark: never the first of a piece
  bool usual = false;    // drawn with the glyph its character usually has
  bool joining = false;  // a standard-font character in an embedded run
  // Its glyph in the embedded run it joins.
  JoiningGlyph* join = nullptr;
};

struct UnicodeLayout {
  const Windows1252Converter* converter = nullptr;
  std::vector<MeasuredCharacter> pending;  // measured from the piece's start
  size_t measured = 0;                     // bytes measured so far
  size_t wordend = 0;                      // where the word being measured ends
  bool wordembedded = false;               // it is drawn with embedded fonts
  std::string scratch;
  std::string content;                 // room for the drawn line
  std::vector<std::string> selectors;  // " /Fk SIZE Tf" by font, made once
  ShapedLine shaped;                   // the line, when it is shaped
};

// Loads the fonts with the first line that needs them. Returns false when
// none can be used; such lines then take "?" for what Windows-1252 lacks.
bool openembeddedfonts(PdfWriterState& s);

// Expands the line's tabs (8 columns, counted in characters) and readies
// the layout for it, shaped when it needs to be.
void startunicodeline(UnicodeLayout& layout, std::string& line);

// Draws the next piece of `text` from `offset` on into the open page and
// returns the offset after it: the whole rest when it fits the page's
// width, otherwise cut at the last break within it (searched down to half
// of it), or where the width runs out.
size_t putunicodepiece(PdfWriterState& s, UnicodeLayout& layout, std::string_view text,
                       size_t offset);

// What the shaped flow shares with this one.

// Whether a code point lies in [first, last].
inline bool inrange(uint32_t cp, uint32_t first, uint32_t last) {
  return cp >= first && cp <= last;
}

// How a line may break around a character.
enum Breaks : uint8_t {
  kBreakAfter = 1,  // a space or a break character: a piece may end after it
  kCjkAfter = 2,    // a piece may end after it when a CJK character follows
  kCjkBefore = 4,   // a piece may begin with it after a CJK character
};
uint8_t breaksof(uint32_t cp);
// Whether a piece may end between characters that break so.
bool breakbetween(uint8_t before, uint8_t after, bool aftermark);

// The most characters a drawn piece holds: a piece ends where the width
// runs out, or after this many characters of text that draws next to
// nothing (marks, joiners, controls), or on a page hundreds of inches
// wide, so that the work and memory for a piece stay small.
constexpr size_t kPieceCharacters = 4096;

// The room for a line: a piece fits while its width (thousandths of the
// font size) times the font size (ten-thousandths of a point) is at most
// this.
int64_t lineroom(const PdfWriterState& s);

// What the fonts give a character, looked up once per document.
const CharacterInfo& characterinfo(PdfWriterState& s, uint32_t cp);

// The document's font for one of the library's fonts, added when it is
// first drawn with: its index in EmbeddedFonts::fonts.
size_t documentfont(EmbeddedFonts& f, int libraryfont);

// The CID of a glyph standing for a character, numbered with its first
// drawing.
uint16_t cidfor(EmbeddedFont& font, uint32_t glyph, uint16_t width, uint32_t cp);

// The longest font change: " /F65536 " and a size of up to eleven
// characters, " Tf".
constexpr size_t kLongestSelector = 32;

// " /Fk SIZE Tf", the operator that selects a font.
// `font` is 0 for the standard font, or an embedded font's index plus one.
const std::string& selector(PdfWriterState& s, UnicodeLayout& layout, size_t font);

// Writes a byte of a literal string, escaped where a reader would
// otherwise take it for the string's end, an escape or a line end.
// Inline: it is called for every byte of drawn text.
inline char* putstringbyte(char* out, char byte) {
  switch (byte) {
    case '(':
    case ')':
    case '\\': *out++ = '\\'; break;
    case '\r':
      *out++ = '\\';
      byte = 'r';
      break;
    case '\n':
      *out++ = '\\';
      byte = 'n';
      break;
    default: break;
  }
  *out++ = byte;
  return out;
}

char* putliteral(char* out, std::string_view text);
