#include "layout/bidi_levels.h"

#include <algorithm>

#include "layout/character_classes.h"

namespace {

// The bidirectional classes of the characters whose levels the writer
// resolves itself.
enum class Bidi : uint8_t {
  right,         // R: Hebrew letters (and, after the rules, everything right to left)
  arabic,        // AL: Arabic letters
  mark,          // NSM: a mark, which takes the class of the character before
  european,      // EN: digits 0-9 and Persian digits
  arabicnumber,  // AN: Arabic-Indic digits and separators
  separator,     // ES: + -
  common,        // CS: , . / : and the Arabic comma
  terminator,    // ET: # $ % and the Arabic percent sign
  neutral,       // WS and ON: spaces, other ASCII punctuation
  other,         // anything else: a left-to-right letter, a control, ...
};

Bidi bidiclass(uint32_t cp, bool mark) {
  // The commonest first: the letters of the two alphabets, the space.
  if (inrange(cp, 0x0621, 0x064A)) return Bidi::arabic;
  if (inrange(cp, 0x05D0, 0x05EA)) return Bidi::right;
  if (cp == ' ') return Bidi::neutral;
  if (cp < 0x80) {
    if (cp >= '0' && cp <= '9') return Bidi::european;
    if (((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') || cp < 0x20 || cp == 0x7F) return Bidi::other;
    switch (cp) {
      case '+':
      case '-': return Bidi::separator;
      case ',':
      case '.':
      case '/':
      case ':': return Bidi::common;
      case '#':
      case '$':
      case '%': return Bidi::terminator;
      default: return Bidi::neutral;
    }
  }
  if (isjoiner(cp)) return Bidi::other;
  if (inrange(cp, 0x0660, 0x0669) || inrange(cp, 0x066B, 0x066C)) return Bidi::arabicnumber;
  if (inrange(cp, 0x06F0, 0x06F9)) return Bidi::european;
  if (cp == 0x060C) return Bidi::common;
  if (cp == 0x066A) return Bidi::terminator;
  if (inrange(cp, 0x0600, 0x060A) || cp == 0x060E || cp == 0x060F || cp == 0x061C || cp == 0x06DD ||
      cp == 0x06DE || cp == 0x06E9 || inrange(cp, 0x0890, 0x0891) || cp == 0x08E2 || cp == 0xFB29 ||
      inrange(cp, 0xFD3E, 0xFD3F) || cp == 0xFDFD) {
    return Bidi::other;
  }
  const bool hebrew =
      inrange(cp, 0x0590, 0x05FF) || inrange(cp, 0x07C0, 0x085F) || inrange(cp, 0xFB1D, 0xFB4F);
  const bool arabic = inrange(cp, 0x0600, 0x07BF) || inrange(cp, 0x0860, 0x08FF) ||
                      inrange(cp, 0xFB50, 0xFDFF) || inrange(cp, 0xFE70, 0xFEFE);
  if (!hebrew && !arabic) return Bidi::other;
  if (mark) return Bidi::mark;
  return hebrew ? Bidi::right : Bidi::arabic;
}

}  // namespace

bool simplelevels(const std::vector<uint32_t>& text, const std::vector<uint8_t>& marks,
                  std::vector<uint8_t>& levels) {
  const size_t n = text.size();
  std::vector<Bidi> types(n);
  bool strong = false;
  bool separators = false;
  bool terminators = false;
  // A mark takes the class of the character before; a European number
  // after an Arabic letter is an Arabic number; Arabic letters are right to
  // left.
  bool afterarabic = false;
  for (size_t i = 0; i < n; ++i) {
    Bidi t = bidiclass(text[i], marks[i] != 0);
    switch (t) {
      case Bidi::other: return false;
      case Bidi::mark: t = i == 0 ? Bidi::right : types[i - 1]; break;
      case Bidi::right:
        strong = true;
        afterarabic = false;
        break;
      case Bidi::arabic:
        strong = true;
        afterarabic = true;
        t = Bidi::right;
        break;
      case Bidi::european:
        if (afterarabic) t = Bidi::arabicnumber;
        break;
      case Bidi::separator:
      case Bidi::common: separators = true; break;
      case Bidi::terminator: terminators = true; break;
      default: break;
    }
    types[i] = t;
  }
  // Without a strong letter the paragraph would run left to right.
  if (!strong) return false;
  // A single separator between two numbers of a kind joins them.
  for (size_t i = 1; separators && i + 1 < n; ++i) {
    const Bidi before = types[i - 1];
    if (before != types[i + 1]) continue;
    if ((types[i] == Bidi::separator && before == Bidi::european) ||
        (types[i] == Bidi::common && (before == Bidi::european || before == Bidi::arabicnumber))) {
      types[i] = before;
    }
  }
  // Terminators next to a European number belong to it.
  for (size_t i = 0; terminators && i < n;) {
    if (types[i] != Bidi::terminator) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && types[end] == Bidi::terminator) ++end;
    if ((i > 0 && types[i - 1] == Bidi::european) || (end < n && types[end] == Bidi::european)) {
      std::fill(types.begin() + static_cast<std::ptrdiff_t>(i),
                types.begin() + static_cast<std::ptrdiff_t>(end), Bidi::european);
    }
    i = end;
  }
  // With no left-to-right letter, every neutral and bracket takes the
  // paragraph's direction: numbers stand at level 2, the rest at level 1.
  levels.resize(n);
  for (size_t i = 0; i < n; ++i) {
    levels[i] = types[i] == Bidi::european || types[i] == Bidi::arabicnumber ? 2 : 1;
  }
  return true;
}

void displayorder(const std::vector<uint8_t>& levels, std::vector<uint32_t>& order) {
  const size_t n = levels.size();
  order.resize(n);
  uint8_t highest = 0;
  uint8_t lowestodd = 0xFF;
  for (size_t i = 0; i < n; ++i) {
    order[i] = static_cast<uint32_t>(i);
    highest = std::max(highest, levels[i]);
    if ((levels[i] & 1) != 0) lowestodd = std::min(lowestodd, levels[i]);
  }
  // A reversal only moves entries inside a run at or above its level, so
  // the positions at or above each lower level stay where they were: the
  // levels are read in logical order throughout.
  for (int level = highest; level >= lowestodd && level > 0; --level) {
    for (size_t i = 0; i < n;) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && levels[j] >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                   order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}
