// What the layout knows of characters: which ones make a line shaped, run
// right to left, join their neighbours or draw nothing, and where a line may
// break around them. Plain tables and ranges of code points; the font
// services answer what needs Unicode's own data (marks, scripts, bidi).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Whether a code point lies in [first, last].
inline bool inrange(uint32_t cp, uint32_t first, uint32_t last) {
  return cp >= first && cp <= last;
}

// Whether a long line may be broken after this byte (of Windows-1252 text,
// or an ASCII character of any line).
bool isbreakcharacter(char c);

// How a line may break around a character.
enum Breaks : uint16_t {
  kBreakAfter = 1,      // a space or a break character: a piece may end after it
  kCjkAfter = 2,        // a piece may end after it when a CJK character follows
  kCjkBefore = 4,       // a piece may begin with it after a CJK character
  kGlueAfter = 8,       // no piece ends after it (no-break spaces, joiners)
  kGlueBefore = 16,     // no piece begins with it
  kSyllable = 32,       // a Hangul syllable: between two, a break is a last resort
  kSoftHyphen = 64,     // draws nothing; a piece that ends after it ends in a hyphen
  kInfix = 256,         // . , ; : no piece ends after it before a letter or digit ("3.14")
  kAlphanumeric = 512,  // an ASCII letter or digit
};

// The flags that tell of the side after a character, and of the side
// before it.
inline constexpr uint16_t kAfterFlags = kBreakAfter | kCjkAfter | kGlueAfter | kSoftHyphen | kInfix;
inline constexpr uint16_t kBeforeFlags = kCjkBefore | kGlueBefore | kAlphanumeric;

// How a line may break around a character.
uint16_t breaksof(uint32_t cp);

// Whether a piece may end between characters that break so.
enum class BreakKind : uint8_t {
  none,
  usual,      // after a space or a break character, between CJK characters
  syllables,  // between two Hangul syllables: only inside a word too long for a line
};
BreakKind breakkind(uint16_t before, uint16_t after, bool aftermark);
inline bool breakbetween(uint16_t before, uint16_t after, bool aftermark) {
  return breakkind(before, after, aftermark) == BreakKind::usual;
}

// Characters that draw nothing and change how their neighbours are drawn
// or ordered: joiners, direction marks and controls, variation selectors.
bool isjoiner(uint32_t cp);

// Right-to-left letters, and the controls that start right-to-left text.
bool isrighttoleft(uint32_t cp);

// Control characters, which draw nothing in any font.
bool iscontrol(uint32_t cp);

// Characters of the scripts written without spaces between words, whose
// words only a dictionary finds: Thai, Lao, Khmer, Myanmar, Tai Le, New Tai
// Lue, Tai Tham, Tai Viet, Ahom.
bool isunspaced(uint32_t cp);

// Where a piece ends among `items` (characters or clusters, each with its
// `breaks`, `mark` and `width`), of which the first `fitting` fit the line
// and take `width` (thousandths of the font size): at the last break
// among them, so that no word that fits a line is split (an Amharic or
// Korean word, or a long word after a short one); where there is none but
// between Hangul syllables, at the last of those in the second half.
// A break after a soft hyphen counts where `softfits(item, width)` finds
// the hyphen fits after the items before it, `width` wide. Returns 0 when
// there is no break.
template <typename Item, typename SoftFits>
size_t lastbreak(const Item* items, size_t fitting, int64_t width, SoftFits softfits) {
  const size_t half = std::max<size_t>(fitting / 2, 1);
  size_t syllables = 0;
  for (size_t cut = fitting; cut >= 1; --cut) {
    const Item& before = items[cut - 1];
    const BreakKind kind = breakkind(before.breaks, items[cut].breaks, items[cut].mark);
    if (kind == BreakKind::usual &&
        ((before.breaks & kSoftHyphen) == 0 || softfits(before, width))) {
      return cut;
    }
    if (kind == BreakKind::syllables && syllables == 0 && cut >= half) syllables = cut;
    width -= before.width;
  }
  return syllables;
}
