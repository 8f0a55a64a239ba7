#include "shaped_flow.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "pdf_objects.h"
#include "unicode_flow.h"

namespace {

// Characters that draw nothing and change how their neighbours are drawn
// or ordered: joiners, direction marks and controls, variation selectors.
bool isjoiner(uint32_t cp) {
  if (cp < 0x00AD) return false;
  return inrange(cp, 0x200B, 0x200F) || inrange(cp, 0x202A, 0x202E) ||
         inrange(cp, 0x2060, 0x206F) || inrange(cp, 0xFE00, 0xFE0F) || cp == 0xFEFF ||
         inrange(cp, 0xE0000, 0xE0FFF) || cp == 0x034F || cp == 0x00AD;
}

// Right-to-left letters, and the controls that start right-to-left text.
bool isrighttoleft(uint32_t cp) {
  return inrange(cp, 0x0590, 0x08FF) || inrange(cp, 0xFB1D, 0xFDFF) ||
         inrange(cp, 0xFE70, 0xFEFF) || inrange(cp, 0x10800, 0x10FFF) ||
         inrange(cp, 0x1E800, 0x1EFFF) || cp == 0x200F || cp == 0x202B || cp == 0x202E ||
         cp == 0x2067;
}

bool iscontrol(uint32_t cp) { return cp < 0x20 || cp == 0x7F; }

// Thai letters, vowels, tone marks and digits.
bool isthai(uint32_t cp) { return inrange(cp, 0x0E01, 0x0E5B); }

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

bool needsshaping(uint32_t cp) {
  if (cp < 0x0300) return false;
  return inrange(cp, 0x0300, 0x036F) ||  // combining diacritical marks
         inrange(cp, 0x0483, 0x0489) ||  // Cyrillic combining marks
         inrange(cp, 0x0590, 0x08FF) ||  // Hebrew, Arabic, Syriac, Thaana, N'Ko, ...
         inrange(cp, 0x0900, 0x0DFF) ||  // Devanagari to Sinhala
         inrange(cp, 0x0E00, 0x0FFF) ||  // Thai, Lao, Tibetan
         inrange(cp, 0x1000, 0x109F) ||  // Myanmar
         inrange(cp, 0x1700, 0x18AF) ||  // Philippine scripts, Khmer, Mongolian
         inrange(cp, 0x1900, 0x1CFF) ||  // Limbu to Vedic extensions
         inrange(cp, 0x1DC0, 0x1DFF) ||  // combining marks supplement
         inrange(cp, 0x200B, 0x200F) || inrange(cp, 0x202A, 0x202E) ||
         inrange(cp, 0x2066, 0x2069) ||    // joiners and direction controls
         inrange(cp, 0x20D0, 0x20FF) ||    // combining marks for symbols
         inrange(cp, 0xA800, 0xA8FF) ||    // Syloti Nagri to Devanagari extended
         inrange(cp, 0xA900, 0xAAFF) ||    // Kayah Li to Tai Viet, Myanmar extended
         inrange(cp, 0xABC0, 0xABFF) ||    // Meetei Mayek
         inrange(cp, 0xFB1D, 0xFDFF) ||    // Hebrew and Arabic presentation forms
         inrange(cp, 0xFE00, 0xFE0F) ||    // variation selectors
         inrange(cp, 0xFE20, 0xFE2F) ||    // combining half marks
         inrange(cp, 0xFE70, 0xFEFF) ||    // Arabic presentation forms
         inrange(cp, 0x10800, 0x11FFF) ||  // right-to-left and Brahmic scripts of the SMP
         inrange(cp, 0x1E800, 0x1EFFF) ||  // Adlam, ...
         inrange(cp, 0x1F1E6, 0x1F1FF) ||  // regional indicators: flags
         inrange(cp, 0x1F3FB, 0x1F3FF) ||  // skin tones
         inrange(cp, 0xE0000, 0xE0FFF);    // tags and variation selectors
}

namespace {

// Whether a font (the library's number + 1) has a glyph for a character;
// asked of the font once per document.
bool hasglyph(PdfWriterState& s, uint16_t font, uint32_t cp) {
  EmbeddedFonts& f = s.fonts;
  const uint64_t key = (static_cast<uint64_t>(font) << 32) | cp;
  const auto known = f.infont.find(key);
  if (known != f.infont.end()) return known->second;
  const bool has = f.services->findglyph(f.library, cp, font - 1).font == font - 1;
  f.infont.emplace(key, has);
  return has;
}

// The most characters shaped at a time. A window is read anew from the
// first character not drawn while fewer than two pieces' worth of it
// (kPieceCharacters) are left.
constexpr size_t kWindow = size_t{1} << 16;
// The most marks in a row kept in one cluster, as Unicode's stream-safe
// text format has it: after 30, a mark begins a cluster of its own, so no
// cluster is too long to shape, or to draw in one piece.
constexpr size_t kLongestMarkRun = 30;
// The longest word shaped at once; a longer one is shaped in stretches of
// this many characters with the line around them as context.
constexpr size_t kLongestWord = 256;
// The longest stretch of a window whose levels FriBidi resolves at once,
// and of Thai that libthai's dictionary reads at once.
constexpr size_t kBidiStretch = 4096;
constexpr size_t kThaiStretch = 1024;

// Whether the line's paragraph runs right to left: its first strong
// character, outside isolates, is a right-to-left letter. Only a line that
// holds a right-to-left character can; the rest of it is read a stretch at
// a time until a strong character is found.
bool paragraphrighttoleft(PdfWriterState& s, std::string_view text) {
  bool any = false;
  for (size_t pos = 0; pos < text.size() && !any;) {
    if (static_cast<unsigned char>(text[pos]) < 0xD6) {
      ++pos;
    } else {
      const int32_t cp = decodeutf8(text, pos);
      any = cp >= 0 && isrighttoleft(static_cast<uint32_t>(cp));
    }
  }
  if (!any) return false;
  std::vector<uint32_t> stretch;
  for (size_t pos = 0; pos < text.size();) {
    stretch.clear();
    while (pos < text.size() && stretch.size() < kBidiStretch) {
      const int32_t cp = decodeutf8(text, pos);
      stretch.push_back(static_cast<uint32_t>(cp < 0 ? 0xFFFD : cp));
    }
    const int direction = s.fonts.services->paragraphdirection(stretch.data(), stretch.size());
    if (direction != 0) return direction == 2;
  }
  return false;
}

// The embedding levels of the window's characters: all 0 in a left-to-right
// paragraph without right-to-left characters; resolved here for a
// right-to-left one of Hebrew or Arabic letters and marks, digits, spaces
// and ASCII punctuation; otherwise by FriBidi, a stretch at a time, each
// ending after a space where there is one, in the paragraph's direction.
void resolvelevels(PdfWriterState& s, ShapedLine& line, bool righttoleftcharacters) {
  const size_t n = line.text.size();
  if (!line.righttoleft && !righttoleftcharacters) {
    line.levels.assign(n, 0);
    return;
  }
  if (line.righttoleft && simplelevels(line.text, line.marks, line.levels)) return;
  line.levels.resize(n);
  for (size_t first = 0; first < n;) {
    size_t end = std::min(n, first + kBidiStretch);
    if (end < n) {
      size_t space = end;
      while (space > first + kBidiStretch / 2 && line.text[space - 1] != ' ') --space;
      if (line.text[space - 1] == ' ') end = space;
    }
    s.fonts.services->bidilevels(line.text.data() + first, end - first, line.righttoleft,
                                 line.chunklevels);
    std::copy(line.chunklevels.begin(), line.chunklevels.end(),
              line.levels.begin() + static_cast<std::ptrdiff_t>(first));
    first = end;
  }
}

// Decodes the window from byte `from` of the line on, resolves its levels
// and gives each character its font.
void readwindow(PdfWriterState& s, UnicodeLayout& layout, std::string_view text, size_t from) {
  ShapedLine& line = layout.shaped;
  line.windowstart = from;
  const std::string_view rest = text.substr(from);
  // No more characters than bytes.
  const size_t most = std::min(rest.size(), kWindow);
  line.text.resize(most);
  line.ends.resize(most);
  size_t n = 0;
  bool righttoleft = false;
  bool thai = false;
  size_t pos = 0;
  for (; pos < rest.size() && n < most; ++n) {
    uint32_t cp = static_cast<unsigned char>(rest[pos]);
    if (cp < 0x80) {
      ++pos;
    } else {
      const int32_t decoded = decodeutf8(rest, pos);
      cp = static_cast<uint32_t>(decoded < 0 ? 0xFFFD : decoded);
      righttoleft = righttoleft || isrighttoleft(cp);
      thai = thai || isthai(cp);
    }
    line.text[n] = cp;
    line.ends[n] = static_cast<uint32_t>(pos);
  }
  line.lastwindow = pos == rest.size();
  line.text.resize(n);
  line.ends.resize(n);
  line.fonts.resize(n);
  line.scripts.resize(n);
  line.marks.resize(n);
  uint16_t before = 0;    // the font of the character before
  uint32_t script = 0;    // the script of the last character that has one
  uint16_t scripted = 0;  // and its font
  size_t markrun = 0;     // marks in a row up to this character
  for (size_t i = 0; i < n; ++i) {
    const uint32_t cp = line.text[i];
    if (iscontrol(cp)) {
      // Control characters draw nothing in any font: they stay in /F1.
      line.fonts[i] = 0;
      line.scripts[i] = 0;
      line.marks[i] = 0;
      before = 0;
      markrun = 0;
      continue;
    }
    const CharacterInfo& info = characterinfo(s, cp);
    const bool joiner = isjoiner(cp);
    line.scripts[i] = info.script;
    line.marks[i] = info.mark || joiner ? kMark : 0;
    markrun = line.marks[i] != 0 ? markrun + 1 : 0;
    uint16_t font = info.font;
    // A mark, a joiner or a character common to scripts stays in the font
    // of the character before, a letter in the font of the last letter of
    // its script, when that font has it: a word is not split between fonts
    // by a character both have.
    if (line.marks[i] != 0 || info.script == 0) {
      if (before != 0 && font != before && (joiner || hasglyph(s, before, cp))) font = before;
    } else if (info.script == script && scripted != 0 && font != scripted &&
               hasglyph(s, scripted, cp)) {
      font = scripted;
    }
    if (info.script != 0) {
      script = info.script;
      scripted = font;
    }
    if (markrun > kLongestMarkRun) {
      line.marks[i] = kFreshMark;
      markrun = 1;
    }
    line.fonts[i] = font;
    before = font;
  }
  line.thai = thai;
  resolvelevels(s, line, righttoleft);
  // A word's first letters may have come from a font that has them but not
  // the rest (a font for a neighbouring script found first): they take the
  // font of the letters after them, when it has them.
  uint16_t after = 0;
  script = 0;
  for (size_t i = n; i-- > 0;) {
    const uint32_t cp = line.text[i];
    if (line.fonts[i] == 0) {
      after = 0;
      continue;
    }
    if (line.scripts[i] == 0) continue;
    if (line.scripts[i] == script && after != 0 && line.fonts[i] != after &&
        hasglyph(s, after, cp)) {
      // Its marks go with it.
      const uint16_t old = line.fonts[i];
      for (size_t j = i + 1; j < n && line.fonts[j] == old && line.marks[j] != 0; ++j) {
        if (isjoiner(line.text[j]) || hasglyph(s, after, line.text[j])) line.fonts[j] = after;
      }
      line.fonts[i] = after;
    }
    after = line.fonts[i];
    script = line.scripts[i];
  }
}

// Clusters of characters [start, end) drawn in /F1, one a character.
void addstandardclusters(PdfWriterState& s, UnicodeLayout& layout, size_t start, size_t end) {
  ShapedLine& line = layout.shaped;
  for (size_t i = start; i < end; ++i) {
    const uint32_t cp = line.text[i];
    ShapedGlyph glyph;
    glyph.glyph = static_cast<uint32_t>(windowsbyte(*layout.converter, static_cast<int32_t>(cp)));
    glyph.cluster = static_cast<uint32_t>(i);
    glyph.width = (*s.metrics.glyphwidths)[glyph.glyph & 0xFF];
    glyph.advance = glyph.width;
    ShapedCluster cluster;
    cluster.first = static_cast<uint32_t>(i);
    cluster.count = 1;
    cluster.glyphstart = static_cast<uint32_t>(line.glyphs.size());
    cluster.glyphcount = 1;
    cluster.width = glyph.width;
    cluster.level = line.levels[i];
    cluster.breaks = breaksof(cp);
    line.glyphs.push_back(glyph);
    line.clusters.push_back(cluster);
  }
}

// Turns the shaper's glyphs for characters [start, end) (clusters counted
// from `base`) into clusters in logical order, each with its glyphs from
// left to right.
void addshapedclusters(ShapedLine& line, const std::vector<ShapedGlyph>& glyphs, uint32_t base,
                       size_t start, size_t end, uint16_t font, bool righttoleft) {
  const size_t firstcluster = line.clusters.size();
  for (size_t g = 0; g < glyphs.size();) {
    size_t last = g + 1;
    while (last < glyphs.size() && glyphs[last].cluster == glyphs[g].cluster) ++last;
    ShapedCluster cluster;
    cluster.first = base + glyphs[g].cluster;
    cluster.glyphstart = static_cast<uint32_t>(line.glyphs.size());
    cluster.glyphcount = static_cast<uint32_t>(last - g);
    cluster.font = font;
    for (; g < last; ++g) {
      ShapedGlyph glyph = glyphs[g];
      glyph.cluster += base;
      cluster.width += glyph.advance;
      line.glyphs.push_back(glyph);
    }
    line.clusters.push_back(cluster);
  }
  if (righttoleft)
    std::reverse(line.clusters.begin() + static_cast<std::ptrdiff_t>(firstcluster),
                 line.clusters.end());
  // Each cluster reaches to the next one's first character; the first
  // begins with the run, whatever the shaper merged.
  for (size_t c = firstcluster; c < line.clusters.size(); ++c) {
    ShapedCluster& cluster = line.clusters[c];
    if (c == firstcluster) cluster.first = static_cast<uint32_t>(start);
    const uint32_t next =
        c + 1 < line.clusters.size() ? line.clusters[c + 1].first : static_cast<uint32_t>(end);
    cluster.count = next - cluster.first;
    const uint32_t lastcp = line.text[next - 1];
    const uint32_t firstcp = line.text[cluster.first];
    cluster.level = line.levels[cluster.first];
    cluster.breaks = static_cast<uint8_t>((breaksof(lastcp) & (kBreakAfter | kCjkAfter)) |
                                          (breaksof(firstcp) & kCjkBefore));
    cluster.space = cluster.count == 1 && firstcp == ' ';
  }
}

// Shaped words are kept while there are fewer than this many, holding
// fewer than this many characters; a word is kept when it is no longer
// than kKeptWord.
constexpr size_t kWordCache = 1 << 14;
constexpr size_t kWordCacheCharacters = size_t{1} << 18;
constexpr size_t kKeptWord = 64;

// Where the word from `word` ends within [word, end): after the spaces that
// follow it; or, in a word longer than kLongestWord, before a letter (not
// before one of its marks) so that the stretch is no longer than that; or
// before a mark that begins a cluster of its own.
size_t wordend(const ShapedLine& line, size_t word, size_t end) {
  size_t stop = word;
  while (stop < end && line.text[stop] != ' ' && stop - word < kLongestWord &&
         (stop == word || line.marks[stop] != kFreshMark)) {
    ++stop;
  }
  if (stop < end && line.text[stop] != ' ') {
    // Cut inside the word: never between a letter and its marks, of which
    // there are at most kLongestMarkRun in a row.
    size_t letter = stop;
    while (letter > word + 1 && line.marks[letter] == kMark) --letter;
    if (line.marks[letter] != kMark) stop = letter;
    return stop;
  }
  while (stop < end && line.text[stop] == ' ') ++stop;
  return stop;
}

// Shapes characters [start, end) of one font and one level: word by word
// (a word with the spaces after it), from the cache where the word stands
// between spaces or the line's ends; with the line around it as context
// where a change of font falls inside a word, or the word is cut into
// stretches.
void shaperun(PdfWriterState& s, ShapedLine& line, size_t start, size_t end) {
  const uint16_t font = line.fonts[start];
  const bool righttoleft = (line.levels[start] & 1) != 0;
  const FontServices& services = *s.fonts.services;
  const size_t n = line.text.size();
  for (size_t word = start; word < end;) {
    const size_t stop = wordend(line, word, end);
    // The word is shaped alone where what stands next to it cannot change
    // its glyphs: a space, the line's end, punctuation or a digit.
    const auto inert = [&](size_t at) {
      return line.text[at] == ' ' || (line.scripts[at] == 0 && line.marks[at] == 0);
    };
    // So is a word of such characters (a bracket before a letter of
    // another font): no lookup of its font reaches outside it.
    const auto allinert = [&] {
      for (size_t i = word; i < stop; ++i) {
        if (!inert(i)) return false;
      }
      return true;
    };
    const bool alone = ((word == 0 || inert(word - 1)) &&
                        (stop == n || line.text[stop - 1] == ' ' || inert(stop))) ||
                       allinert();
    line.shaped.clear();
    if (!alone) {
      services.shapetext(s.fonts.library, font - 1, line.text.data(), n, word, stop - word,
                         righttoleft, line.shaped);
      addshapedclusters(line, line.shaped, 0, word, stop, font, righttoleft);
      word = stop;
      continue;
    }
    std::u32string& key = line.key;
    key.resize(1 + stop - word);
    key[0] = static_cast<char32_t>(font * 2 + (righttoleft ? 1 : 0));
    std::copy(line.text.begin() + static_cast<std::ptrdiff_t>(word),
              line.text.begin() + static_cast<std::ptrdiff_t>(stop), key.begin() + 1);
    const auto firstglyph = static_cast<uint32_t>(line.glyphs.size());
    const size_t firstcluster = line.clusters.size();
    const auto wordstart = static_cast<uint32_t>(word);
    const bool keep = stop - word <= kKeptWord;
    const auto known = keep ? line.words.find(key) : line.words.end();
    if (known == line.words.end()) {
      services.shapetext(s.fonts.library, font - 1, line.text.data() + word, stop - word, 0,
                         stop - word, righttoleft, line.shaped);
      addshapedclusters(line, line.shaped, wordstart, word, stop, font, righttoleft);
      if (!keep) {
        word = stop;
        continue;
      }
      if (line.words.size() >= kWordCache || line.wordcharacters >= kWordCacheCharacters) {
        line.words.clear();
        line.wordcharacters = 0;
      }
      line.wordcharacters += stop - word;
      ShapedWord& kept = line.words[key];
      kept.glyphs.assign(line.glyphs.begin() + firstglyph, line.glyphs.end());
      kept.clusters.assign(line.clusters.begin() + static_cast<std::ptrdiff_t>(firstcluster),
                           line.clusters.end());
      for (ShapedGlyph& glyph : kept.glyphs) glyph.cluster -= wordstart;
      for (ShapedCluster& cluster : kept.clusters) {
        cluster.first -= wordstart;
        cluster.glyphstart -= firstglyph;
      }
    } else {
      // The same word again: its clusters moved to where it stands, at
      // this run's level.
      const ShapedWord& kept = known->second;
      line.glyphs.insert(line.glyphs.end(), kept.glyphs.begin(), kept.glyphs.end());
      line.clusters.insert(line.clusters.end(), kept.clusters.begin(), kept.clusters.end());
      for (size_t g = firstglyph; g < line.glyphs.size(); ++g) line.glyphs[g].cluster += wordstart;
      const uint8_t level = line.levels[word];
      for (size_t c = firstcluster; c < line.clusters.size(); ++c) {
        ShapedCluster& cluster = line.clusters[c];
        cluster.first += wordstart;
        cluster.glyphstart += firstglyph;
        cluster.level = level;
      }
    }
    word = stop;
  }
}

// Thai is written without spaces between words: a line may end between
// two of its words as its dictionary finds them, as after a space.
void markthaiwords(PdfWriterState& s, ShapedLine& line) {
  const size_t n = line.text.size();
  std::vector<uint8_t>& starts = line.wordstarts;
  starts.assign(n, 0);
  for (size_t first = 0; first < n;) {
    if (!isthai(line.text[first])) {
      ++first;
      continue;
    }
    size_t end = first;
    while (end < n && isthai(line.text[end])) ++end;
    // A long run is read a stretch at a time, each stretch from the start
    // of the last word found well inside the one before, so that every
    // word is read with what follows it.
    for (size_t from = first; from < end;) {
      const size_t to = std::min(end, from + kThaiStretch);
      s.fonts.services->thaibreaks(line.text.data() + from, to - from, line.breaks);
      size_t keep = to - from;
      size_t last = 0;
      if (to < end) {
        last = keep - kThaiStretch / 8;
        while (last > 0 && line.breaks[last] == 0) --last;
        if (last > 0) keep = last;
      }
      std::copy(line.breaks.begin(), line.breaks.begin() + static_cast<std::ptrdiff_t>(keep),
                starts.begin() + static_cast<std::ptrdiff_t>(from));
      if (last > 0) starts[from + keep] = 1;
      from += keep;
    }
    first = end;
  }
  for (ShapedCluster& cluster : line.clusters) {
    const size_t after = cluster.first + cluster.count;
    if (after < n && starts[after] != 0) cluster.breaks |= kBreakAfter;
  }
}

// Shapes the window from byte `from` of the line on into clusters.
void shapewindow(PdfWriterState& s, UnicodeLayout& layout, std::string_view text, size_t from) {
  ShapedLine& line = layout.shaped;
  readwindow(s, layout, text, from);
  line.glyphs.clear();
  line.clusters.clear();
  line.next = 0;
  const size_t n = line.text.size();
  for (size_t start = 0; start < n;) {
    size_t end = start + 1;
    while (end < n && line.fonts[end] == line.fonts[start] &&
           line.levels[end] == line.levels[start]) {
      ++end;
    }
    if (line.fonts[start] == 0) {
      addstandardclusters(s, layout, start, end);
    } else {
      shaperun(s, line, start, end);
    }
    start = end;
  }
  for (ShapedCluster& cluster : line.clusters) {
    cluster.mark = cluster.font != 0 && line.marks[cluster.first] == kMark;
  }
  if (line.thai) markthaiwords(s, line);
}

// How many clusters from `next` the next piece takes.
size_t piececount(PdfWriterState& s, const ShapedLine& line) {
  const std::vector<ShapedCluster>& c = line.clusters;
  const size_t first = line.next;
  const int64_t fontsize = s.metrics.fontsize.tenthousandths;
  const int64_t room = lineroom(s);
  int64_t width = 0;
  size_t fitting = 0;
  const uint32_t firstcharacter = c[first].first;
  for (; first + fitting < c.size(); ++fitting) {
    const ShapedCluster& cluster = c[first + fitting];
    const int64_t next = width + cluster.width;
    // A piece keeps at least one cluster, so a page narrower than a glyph
    // still ends.
    if (fitting > 0 && (next * fontsize > room ||
                        cluster.first + cluster.count - firstcharacter > kPieceCharacters)) {
      break;
    }
    width = next;
  }
  if (first + fitting == c.size()) return fitting;
  for (size_t cut = fitting; cut >= std::max<size_t>(fitting / 2, 1); --cut) {
    const ShapedCluster& before = c[first + cut - 1];
    const ShapedCluster& after = c[first + cut];
    if (breakbetween(before.breaks, after.breaks, after.mark)) return cut;
  }
  // No break: cut where the width runs out, before the mark's letter.
  size_t cut = fitting;
  while (cut > 0 && c[first + cut].mark) --cut;
  if (cut > 0) return cut;
  cut = 1;
  while (first + cut < c.size() && c[first + cut].mark) ++cut;
  return cut;
}

// Puts clusters [first, end) in display order: from the highest level down
// to the lowest odd one, every run at that level or above is reversed.
void displayorder(ShapedLine& line, size_t first, size_t end) {
  std::vector<uint32_t>& order = line.order;
  std::vector<uint8_t>& levels = line.orderlevels;
  order.clear();
  levels.clear();
  uint8_t highest = 0;
  uint8_t lowestodd = 0xFF;
  for (size_t c = first; c < end; ++c) {
    order.push_back(static_cast<uint32_t>(c));
    const uint8_t level = line.clusters[c].level;
    levels.push_back(level);
    highest = std::max(highest, level);
    if ((level & 1) != 0) lowestodd = std::min(lowestodd, level);
  }
  // A reversal only moves clusters inside a run at or above its level, so
  // the positions at or above each lower level stay where they were: the
  // levels are read in logical order throughout.
  const size_t n = order.size();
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

// The CID the `g`th glyph of a cluster (from the left) is drawn with, at
// `width` (thousandths of the font size), the distance to the next glyph's
// origin. The cluster's characters go to its glyphs from the left, one
// each, the last glyph taking what is left: in a right-to-left cluster from
// its last character on, since readers put right-to-left text back in
// reading order (a lam-alef ligature copies as lam, alef). A glyph beyond
// the cluster's characters (a vowel drawn in two parts) stands for a
// zero-width space, which readers keep inside the word, where no text at
// all would split it.
uint16_t shapedcid(EmbeddedFont& font, ShapedLine& line, const ShapedCluster& cluster,
                   const ShapedGlyph& glyph, uint32_t g, uint16_t width) {
  const bool righttoleft = (cluster.level & 1) != 0;
  std::u32string& key = line.key;
  key.clear();
  if (g >= cluster.count) {
    key += U'\u200B';
  } else if (g + 1 < cluster.glyphcount) {
    key +=
        static_cast<char32_t>(line.text[cluster.first + (righttoleft ? cluster.count - 1 - g : g)]);
  } else {
    for (uint32_t i = g; i < cluster.count; ++i) {
      key += static_cast<char32_t>(
          line.text[cluster.first + (righttoleft ? cluster.count - 1 - i : i)]);
    }
  }
  // One character at the glyph's own width: the CID of unshaped text.
  if (key.size() == 1 && width == glyph.width) {
    return cidfor(font, glyph.glyph, width, static_cast<uint32_t>(key[0]));
  }
  key.insert(key.begin(), {static_cast<char32_t>(glyph.glyph), static_cast<char32_t>(width)});
  const auto known = font.shapedcids.find(key);
  if (known != font.shapedcids.end()) return known->second;
  if (font.glyphs.size() >= 0xFFFF) {
    const auto any = font.firstcid.find(glyph.glyph);
    return any != font.firstcid.end() ? any->second : 1;
  }
  font.glyphs.push_back(glyph.glyph);
  font.texts.emplace_back(key.begin() + 2, key.end());
  font.widths.push_back(width);
  const auto cid = static_cast<uint16_t>(font.glyphs.size());
  font.shapedcids.emplace(key, cid);
  font.firstcid.emplace(glyph.glyph, cid);
  return cid;
}

// Writes a drawn line's glyphs as TJ arrays: a new array where the font or
// the rise changes, a number before a glyph that is not where the glyph
// before leaves the pen.
struct GlyphWriter {
  PdfWriterState& s;
  UnicodeLayout& layout;
  std::string& out;
  size_t font = 0;    // the document font in use: 0 for /F1
  int64_t rise = 0;   // ten-thousandths of a point
  bool open = false;  // an array is open
  bool instring = false;

  void closestring() {
    if (instring) out += ')';
    instring = false;
  }
  void closearray() {
    closestring();
    if (open) out += "] TJ";
    open = false;
  }
  void setfont(size_t next) {
    if (next == font) return;
    closearray();
    out += selector(s, layout, next);
    font = next;
  }
  void setrise(int64_t next) {
    if (next == rise) return;
    closearray();
    out += ' ';
    out += fixedtext(Fixed4{next});
    out += " Ts";
    rise = next;
  }
  // A glyph's code, after a move of `shift` thousandths of the font size
  // to the right.
  void putcode(int64_t shift, uint16_t code, bool twobytes) {
    if (!open) out += " [";
    open = true;
    if (shift != 0) {
      closestring();
      out += inttext(-shift);
    }
    if (!instring) out += '(';
    instring = true;
    char bytes[4];
    char* end = bytes;
    if (twobytes) end = putstringbyte(end, static_cast<char>(code >> 8));
    end = putstringbyte(end, static_cast<char>(code & 0xFF));
    out.append(bytes, static_cast<size_t>(end - bytes));
  }
};

// Draws clusters [first, end) of the line as one text line.
void drawpiece(PdfWriterState& s, UnicodeLayout& layout, size_t first, size_t end) {
  ShapedLine& line = layout.shaped;
  // Spaces at the end of a piece draw nothing and would only push a
  // right-to-left line off the margin.
  while (end > first + 1 && line.clusters[end - 1].space) --end;
  displayorder(line, first, end);
  const int64_t fontsize = s.metrics.fontsize.tenthousandths;
  // Each cluster's origin, in thousandths of the font size from the line's
  // start: a right-to-left line ends at the right margin.
  int64_t width = 0;
  for (size_t c = first; c < end; ++c) width += line.clusters[c].width;
  int64_t origin = line.righttoleft ? std::max<int64_t>(0, lineroom(s) / fontsize - width) : 0;
  const int64_t lineend = origin + width;
  std::vector<std::pair<uint32_t, int64_t>>& placed = line.placed;
  placed.clear();
  for (const uint32_t index : line.order) {
    placed.emplace_back(index, origin);
    origin += line.clusters[index].width;
  }
  // In right-to-left text a letter's marks come before it from the left;
  // the letter is drawn first, then its marks over it, so that readers
  // find the marks inside the word.
  for (size_t k = 0; k < placed.size();) {
    const auto rtlmark = [&](size_t at) {
      const ShapedCluster& c = line.clusters[placed[at].first];
      return c.mark && (c.level & 1) != 0;
    };
    if (!rtlmark(k)) {
      ++k;
      continue;
    }
    size_t letter = k;
    while (letter < placed.size() && rtlmark(letter)) ++letter;
    if (letter < placed.size() && (line.clusters[placed[letter].first].level & 1) != 0) {
      std::rotate(placed.begin() + static_cast<std::ptrdiff_t>(k),
                  placed.begin() + static_cast<std::ptrdiff_t>(letter),
                  placed.begin() + static_cast<std::ptrdiff_t>(letter) + 1);
    }
    k = letter + 1;
  }
  // Every glyph where the shaper sets it.
  std::vector<PlacedGlyph>& glyphs = line.drawn;
  glyphs.clear();
  for (const auto& [index, clusterorigin] : placed) {
    const ShapedCluster& cluster = line.clusters[index];
    int64_t glyphorigin = clusterorigin;
    for (uint32_t g = 0; g < cluster.glyphcount; ++g) {
      const ShapedGlyph& glyph = line.glyphs[cluster.glyphstart + g];
      glyphs.push_back({index, g, glyphorigin + glyph.xoffset});
      glyphorigin += glyph.advance;
    }
  }
  std::string& out = layout.scratch;
  out.assign("T*");
  // A piece wider than the room between the margins (a single wide glyph
  // on a narrow page) is drawn narrower to fit it: horizontal scaling
  // scales the TJ numbers with the glyphs.
  const int64_t room = lineroom(s);
  const bool scaled = room > 0 && width * fontsize > room;
  if (scaled) {
    const auto percent = static_cast<int64_t>(
        std::floor(1e6 * static_cast<double>(room) /
                   (static_cast<double>(width) * static_cast<double>(fontsize))));
    out += ' ';
    out += fixedtext(Fixed4{std::max<int64_t>(percent, 1)});
    out += " Tz";
  }
  GlyphWriter writer{s, layout, out};
  // Where the reader's pen is after the glyph before.
  int64_t pen = 0;
  // The font of the glyph before, as the font library and the document
  // number them.
  uint16_t libraryfont = 0;
  size_t used = 0;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const PlacedGlyph& placedglyph = glyphs[k];
    const ShapedCluster& cluster = line.clusters[placedglyph.cluster];
    const ShapedGlyph& glyph = line.glyphs[cluster.glyphstart + placedglyph.glyph];
    // A glyph is as wide as the way to the next one drawn, so that readers
    // find no gap and no step back inside a word where a mark is set over
    // its letter; the last one reaches to the line's end.
    const int64_t next = k + 1 < glyphs.size() ? glyphs[k + 1].at : lineend;
    const auto advance =
        static_cast<uint16_t>(std::clamp<int64_t>(next - placedglyph.at, 0, 0xFFFF));
    auto code = static_cast<uint16_t>(glyph.glyph);
    if (cluster.font != 0) {
      if (cluster.font != libraryfont) {
        libraryfont = cluster.font;
        used = documentfont(s.fonts, libraryfont - 1);
      }
      EmbeddedFont& font = s.fonts.fonts[used];
      // A glyph standing for one character at its own width is the same
      // CID as in text that is not shaped.
      code = cluster.count == 1 && cluster.glyphcount == 1 && advance == glyph.width
                 ? cidfor(font, glyph.glyph, advance, line.text[cluster.first])
                 : shapedcid(font, line, cluster, glyph, placedglyph.glyph, advance);
      s.page.embeddedfonts = true;
      // What the fonts lack is drawn as the box; the shaper hides joiners
      // they lack.
      if (glyph.glyph == 0) s.fonts.missing += 1;
    }
    writer.setfont(cluster.font != 0 ? used + 1 : 0);
    writer.setrise(glyph.yoffset == 0 ? 0 : glyph.yoffset * fontsize / 1000);
    writer.putcode(placedglyph.at - pen, code, cluster.font != 0);
    pen = placedglyph.at + (cluster.font != 0 ? advance : glyph.width);
  }
  if (!writer.open) out += " [()";
  writer.open = true;
  writer.closearray();
  writer.setrise(0);
  writer.setfont(0);
  if (scaled) out += " 100 Tz";
  putcontent(s, {out});
}

}  // namespace

size_t putshapedpiece(PdfWriterState& s, UnicodeLayout& layout, std::string_view text,
                      size_t offset) {
  ShapedLine& line = layout.shaped;
  if (!line.prepared) {
    line.prepared = true;
    line.righttoleft = paragraphrighttoleft(s, text);
    shapewindow(s, layout, text, 0);
  } else if (!line.lastwindow &&
             (line.next >= line.clusters.size() ||
              line.text.size() - line.clusters[line.next].first < 2 * kPieceCharacters)) {
    // The window is read anew from the first character not drawn.
    shapewindow(s, layout, text, offset);
  }
  // Joiners and direction marks alone draw nothing.
  if (line.next >= line.clusters.size() || offset >= text.size()) {
    putcontent(s, {"T* () Tj"});
    return text.size();
  }
  const size_t count = piececount(s, line);
  const size_t first = line.next;
  drawpiece(s, layout, first, first + count);
  line.next = first + count;
  if (line.next == line.clusters.size() && line.lastwindow) return text.size();
  const ShapedCluster& last = line.clusters[line.next - 1];
  return line.windowstart + line.ends[last.first + last.count - 1];
}
