#include "layout/character_classes.h"

#include <algorithm>
#include <array>

namespace {

// The characters after which a long line may be broken.
constexpr std::array<bool, 256> kBreakCharacters = [] {
  std::array<bool, 256> table{};
  for (const char* c = "*&^%$#,. ;<=>[])}!\""; *c != '\0'; ++c) {
    table[static_cast<unsigned char>(*c)] = true;
  }
  return table;
}();

bool issmallkana(uint32_t cp) {
  static constexpr std::array<uint32_t, 36> kSmall = {
      0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
      0x308E, 0x3095, 0x3096, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3,
      0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FC, 0x309D, 0x309E,
      0x30FD, 0x30FE, 0x3005, 0xFF67, 0xFF68, 0xFF69, 0xFF6A, 0xFF6B, 0xFF70};
  return inrange(cp, 0x31F0, 0x31FF) || std::find(kSmall.begin(), kSmall.end(), cp) != kSmall.end();
}

bool isopening(uint32_t cp) {
  static constexpr std::array<uint32_t, 20> kOpening = {
      0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0x301D,
      0xFF08, 0xFF3B, 0xFF5B, 0xFF5F, 0xFF62, 0x2018, 0x201C, 0xFE59, 0xFE5B, 0xFE5D};
  return std::find(kOpening.begin(), kOpening.end(), cp) != kOpening.end();
}

bool isclosing(uint32_t cp) {
  static constexpr std::array<uint32_t, 34> kClosing = {
      0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017,
      0x3019, 0x301B, 0x301E, 0x301F, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B,
      0xFF1F, 0xFF01, 0xFF3D, 0xFF5D, 0xFF60, 0xFF63, 0xFF64, 0xFF61, 0x30FB,
      0x2019, 0x201D, 0x2026, 0xFE50, 0xFE52, 0xFE5A, 0xFE5C};
  return std::find(kClosing.begin(), kClosing.end(), cp) != kClosing.end();
}

// Ideographs and kana: a line may break between two.
bool iscjk(uint32_t cp) {
  return inrange(cp, 0x4E00, 0x9FFF) || inrange(cp, 0x3400, 0x4DBF) ||
         inrange(cp, 0x20000, 0x3FFFF) || inrange(cp, 0xF900, 0xFAFF) ||
         inrange(cp, 0x3040, 0x30FF) || inrange(cp, 0x31F0, 0x31FF) ||
         inrange(cp, 0xFF66, 0xFF9F) || inrange(cp, 0x3005, 0x3007);
}

// Hangul syllables and the letters written alone: Korean is written with
// spaces between words, which a line breaks at first.
bool ishangul(uint32_t cp) { return inrange(cp, 0xAC00, 0xD7A3) || inrange(cp, 0x3131, 0x318E); }

// Below U+2000: the no-break space and the soft hyphen; Tibetan's tsheg
// and shads, and Ethiopic's wordspace and punctuation, which a line may
// break after.
uint16_t breaksbelow2000(uint32_t cp) {
  if (cp == 0x00A0) return kGlueAfter | kGlueBefore;
  if (cp == 0x00AD) return kSoftHyphen;
  if (cp < 0x0F0B) return 0;
  if (cp == 0x0F0B || inrange(cp, 0x0F0D, 0x0F11) || cp == 0x0F34 || cp == 0x0F7F || cp == 0x0F85 ||
      inrange(cp, 0x0FBE, 0x0FBF) || cp == 0x0FD2 || inrange(cp, 0x1361, 0x1368)) {
    return kBreakAfter;
  }
  // Tibetan's non-breaking tsheg and its other no-break mark.
  if (cp == 0x0F0C || cp == 0x0F12) return kGlueAfter | kGlueBefore;
  return 0;
}

}  // namespace

bool isbreakcharacter(char c) { return kBreakCharacters[static_cast<unsigned char>(c)]; }

uint16_t breaksof(uint32_t cp) {
  static const std::array<uint16_t, 128> kAscii = [] {
    std::array<uint16_t, 128> table{};
    for (size_t c = 0; c < table.size(); ++c) {
      if (isbreakcharacter(static_cast<char>(c))) table[c] = kBreakAfter;
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        table[c] = kAlphanumeric;
      }
    }
    for (const char c : {'.', ',', ';', ':'}) table[static_cast<unsigned char>(c)] |= kInfix;
    return table;
  }();
  if (cp < 0x80) return kAscii[cp];
  if (cp < 0x2000) return breaksbelow2000(cp);
  if (cp < 0x2100) {
    // The zero-width space breaks; the no-break spaces and the word joiner
    // hold their neighbours together.
    if (cp == 0x200B) return kBreakAfter;
    if (cp == 0x202F || cp == 0x2007 || cp == 0x2060) return kGlueAfter | kGlueBefore;
  }
  // The common ideographs, most of Chinese and Japanese text, before the
  // lists of punctuation below, which hold none of them.
  if (inrange(cp, 0x4E00, 0x9FFF)) return kCjkAfter | kCjkBefore;
  if (cp == 0xFEFF) return kGlueAfter | kGlueBefore;
  if (inrange(cp, 0xA9C7, 0xA9C9)) return kBreakAfter;  // Javanese padas
  if (ishangul(cp)) return kSyllable;
  if (issmallkana(cp) || isclosing(cp)) return kCjkAfter;
  if (isopening(cp)) return kCjkBefore;
  if (iscjk(cp)) return kCjkAfter | kCjkBefore;
  return 0;
}

BreakKind breakkind(uint16_t before, uint16_t after, bool aftermark) {
  if (aftermark || (before & kGlueAfter) != 0 || (after & kGlueBefore) != 0) return BreakKind::none;
  // Inside a number or an address: "3.14", "example.org".
  if ((before & kInfix) != 0 && (after & kAlphanumeric) != 0) return BreakKind::none;
  if ((before & (kBreakAfter | kSoftHyphen)) != 0) return BreakKind::usual;
  if ((before & kCjkAfter) != 0 && (after & kCjkBefore) != 0) return BreakKind::usual;
  if ((before & kSyllable) != 0 && (after & kSyllable) != 0) return BreakKind::syllables;
  return BreakKind::none;
}

bool isjoiner(uint32_t cp) {
  if (cp < 0x00AD || (cp > 0x034F && cp < 0x200B)) return false;
  return inrange(cp, 0x200B, 0x200F) || inrange(cp, 0x202A, 0x202E) ||
         inrange(cp, 0x2060, 0x206F) || inrange(cp, 0xFE00, 0xFE0F) || cp == 0xFEFF ||
         inrange(cp, 0xE0000, 0xE0FFF) || cp == 0x034F || cp == 0x00AD;
}

bool isrighttoleft(uint32_t cp) {
  return inrange(cp, 0x0590, 0x08FF) || inrange(cp, 0xFB1D, 0xFDFF) ||
         inrange(cp, 0xFE70, 0xFEFF) || inrange(cp, 0x10800, 0x10FFF) ||
         inrange(cp, 0x1E800, 0x1EFFF) || cp == 0x200F || cp == 0x202B || cp == 0x202E ||
         cp == 0x2067;
}

bool iscontrol(uint32_t cp) { return cp < 0x20 || cp == 0x7F; }

bool isunspaced(uint32_t cp) {
  if (cp < 0x0E00) return false;
  return inrange(cp, 0x0E00, 0x0EFF) ||  // Thai, Lao
         inrange(cp, 0x1000, 0x109F) ||  // Myanmar
         inrange(cp, 0x1780, 0x17FF) ||  // Khmer
         inrange(cp, 0x1950, 0x19FF) ||  // Tai Le, New Tai Lue, Khmer symbols
         inrange(cp, 0x1A20, 0x1AAF) ||  // Tai Tham
         inrange(cp, 0xA9E0, 0xA9FF) ||  // Myanmar extended B
         inrange(cp, 0xAA60, 0xAADF) ||  // Myanmar extended A, Tai Viet
         inrange(cp, 0x11700, 0x1174F);  // Ahom
}
