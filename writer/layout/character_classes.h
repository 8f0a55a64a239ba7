// What the layout knows of characters: which ones make a line shaped, run
// right to left, join their neighbours or draw nothing, and where a line may
// break around them. Plain tables and ranges of code points; the font
// services answer what needs Unicode's own data (marks, scripts, bidi).
#pragma once

#include <cstdint>

// Whether a code point lies in [first, last].
inline bool inrange(uint32_t cp, uint32_t first, uint32_t last) {
  return cp >= first && cp <= last;
}

// Whether a long line may be broken after this byte (of Windows-1252 text,
// or an ASCII character of any line).
bool isbreakcharacter(char c);

// How a line may break around a character.
enum Breaks : uint8_t {
  kBreakAfter = 1,  // a space or a break character: a piece may end after it
  kCjkAfter = 2,    // a piece may end after it when a CJK character follows
  kCjkBefore = 4,   // a piece may begin with it after a CJK character
};

// How a line may break around a character.
uint8_t breaksof(uint32_t cp);
// Whether a piece may end between characters that break so.
bool breakbetween(uint8_t before, uint8_t after, bool aftermark);

// Whether a character makes its line shaped.
bool needsshaping(uint32_t cp);

// Characters that draw nothing and change how their neighbours are drawn
// or ordered: joiners, direction marks and controls, variation selectors.
bool isjoiner(uint32_t cp);

// Right-to-left letters, and the controls that start right-to-left text.
bool isrighttoleft(uint32_t cp);

// Control characters, which draw nothing in any font.
bool iscontrol(uint32_t cp);

// Thai letters, vowels, tone marks and digits.
bool isthai(uint32_t cp);
