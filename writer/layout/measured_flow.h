// The measured flow: a line holding characters outside Windows-1252 that
// needs no shaping, which the text flow (text_flow.h) hands here in UTF-8.
//
// Every word (a run of characters between spaces) that holds such a
// character is drawn with embedded fonts, character by character from the
// first installed font that has it; the rest of the line in the standard
// font /F1, as a line in Windows-1252 is. Text in /F1 next to a word in an
// embedded font joins that font's run where the font has its characters
// exactly as wide as the standard font's (Liberation's are made so): the
// layout is the same, and a line of Polish or Russian is one run instead of
// a font change at every word. The line is wrapped by measured width within
// margins of 50 points on both sides (character_classes.h has the rules):
// after a space or a break character, between two CJK ideographs or kana
// (not before closing punctuation or small kana, not after opening
// brackets), between Hangul syllables only inside a word longer than the
// line, at a soft hyphen (drawn as a hyphen there, and nowhere else), never
// at a no-break space or before a combining mark. The spaces at a break
// belong to neither piece: they are not drawn, do not count against the
// width, and the next piece begins after them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/character_sets.h"
#include "core/pdf_writer_state.h"
#include "fonts/embedded_fonts.h"
#include "layout/line_extent.h"

// One character measured and not yet drawn, in 32 bytes: a line's
// characters are copied from the kept words as they are measured.
struct MeasuredCharacter {
  size_t end = 0;  // byte offset just after it
  // Its glyph in the embedded run it joins.
  JoiningGlyph* join = nullptr;
  uint32_t cp = 0;           // the character
  uint32_t glyph = 0;        // its Windows-1252 byte, or its glyph in the font
  uint16_t font = 0;         // 0: the standard font; otherwise the font library's number + 1
  uint16_t width = 0;        // thousandths of the font size
  uint16_t breaks = 0;       // how a line may break around it
  bool mark : 1 = false;     // a combining mark: never the first of a piece
  bool usual : 1 = false;    // drawn with the glyph its character usually has
  bool joining : 1 = false;  // a standard-font character in an embedded run
};

// A word as measured, its characters' ends counted from its start.
struct MeasuredWord {
  std::vector<MeasuredCharacter> characters;
  int64_t missing = 0;      // of its characters no installed font has
  uint16_t letterfont = 0;  // the line's letter font after it
};

struct MeasuredLayout {
  const Windows1252Converter* converter = nullptr;
  std::vector<MeasuredCharacter> pending;  // measured from the piece's start
  size_t measured = 0;                     // bytes measured so far
  size_t wordend = 0;                      // where the word being measured ends
  bool wordembedded = false;               // it is drawn with embedded fonts
  size_t count = 0;                        // characters of the next piece; 0: an empty one
  bool hyphen = false;                     // the next piece ends at a soft hyphen
  uint16_t letterfont = 0;                 // the font of the line's last letter in an embedded font
  std::string content;                     // room for the drawn line
  // Words measured before, by the font of the letter before them and their
  // text.
  std::unordered_map<std::string, MeasuredWord> words;
  size_t wordcharacters = 0;  // the characters of the words kept
  std::string key;            // room for a word's key
};

// Readies the layout for a new line.
void startmeasuredline(MeasuredLayout& layout);

// Measures the next piece of `text` from `offset` on and returns how tall
// it is: the whole rest when it fits between the margins, otherwise cut at
// the last break within it (wherever it falls), or where the width runs
// out.
LineExtent nextmeasuredpiece(PdfWriterState& s, MeasuredLayout& layout, std::string_view text,
                             size_t offset);

// Draws the piece measured last into the open page and returns the offset
// in `text` after it.
size_t drawmeasuredpiece(PdfWriterState& s, MeasuredLayout& layout, std::string_view text);
