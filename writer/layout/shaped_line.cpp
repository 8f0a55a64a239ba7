#include "layout/shaped_line.h"

#include <algorithm>

#include "fonts/embedded_fonts.h"
#include "layout/bidi_levels.h"
#include "layout/character_classes.h"

namespace {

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
// and of text written without spaces that the word breaker reads at once.
constexpr size_t kBidiStretch = 4096;
constexpr size_t kUnspacedStretch = 1024;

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

constexpr uint32_t scripttag(const char (&name)[5]) {
  return (static_cast<uint32_t>(name[0]) << 24) | (static_cast<uint32_t>(name[1]) << 16) |
         (static_cast<uint32_t>(name[2]) << 8) | static_cast<uint32_t>(name[3]);
}

// Letters that take diacritics (combining marks common to scripts) from
// any font: Latin, Greek, Cyrillic, and characters common to scripts. The
// faces of other scripts place their marks by the rules of their script.
bool takesdiacritics(uint32_t script) {
  return script == 0 || script == scripttag("Latn") || script == scripttag("Grek") ||
         script == scripttag("Cyrl");
}

// Decodes the window from byte `from` of the line on, resolves its levels
// and gives each character its font.
void readwindow(PdfWriterState& s, ShapedLine& line, std::string_view text, size_t from) {
  line.windowstart = from;
  const std::string_view rest = text.substr(from);
  // No more characters than bytes.
  const size_t most = std::min(rest.size(), kWindow);
  line.text.resize(most);
  line.ends.resize(most);
  size_t n = 0;
  bool righttoleft = false;
  bool unspaced = false;
  size_t pos = 0;
  for (; pos < rest.size() && n < most; ++n) {
    uint32_t cp = static_cast<unsigned char>(rest[pos]);
    if (cp < 0x80) {
      ++pos;
    } else {
      const int32_t decoded = decodeutf8(rest, pos);
      cp = static_cast<uint32_t>(decoded < 0 ? 0xFFFD : decoded);
      righttoleft = righttoleft || isrighttoleft(cp);
      unspaced = unspaced || isunspaced(cp);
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
  size_t firstletter = n;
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
    const CharacterInfo& info = characterinfo(s.fonts, cp);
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
      if (before != 0 && font != before && (joiner || hasglyph(s.fonts, before, cp))) font = before;
    } else if (info.script == script && scripted != 0 && font != scripted &&
               hasglyph(s.fonts, scripted, cp)) {
      font = scripted;
    }
    // A letter with diacritics its font cannot place on it is drawn, with
    // them, in a face that can.
    if (line.marks[i] == 0 && i + 1 < n && line.text[i + 1] >= 0x0300 &&
        takesdiacritics(info.script)) {
      size_t end = i + 1;
      while (end < n && end - i <= kLongestMarkRun && line.text[end] >= 0x0300 &&
             characterinfo(s.fonts, line.text[end]).mark) {
        ++end;
      }
      if (end > i + 1 && characterinfo(s.fonts, line.text[i + 1]).script == 0) {
        font = static_cast<uint16_t>(
            s.fonts.services->clusterfont(s.fonts.library, font - 1, &line.text[i], end - i) + 1);
      }
    }
    if (info.script != 0) {
      script = info.script;
      scripted = font;
      if (firstletter == n) firstletter = i;
    }
    if (markrun > kLongestMarkRun) {
      line.marks[i] = kFreshMark;
      markrun = 1;
    }
    line.fonts[i] = font;
    before = font;
  }
  line.unspaced = unspaced;
  resolvelevels(s, line, righttoleft);
  // A word's first letters may have come from a font that has them but not
  // the rest (a font for a neighbouring script found first): they take the
  // font of the letters after them, when it has them. So do the characters
  // common to scripts before the first letter (an opening bracket or quote,
  // digits), which had no letter before them to follow.
  uint16_t after = 0;
  script = 0;
  for (size_t i = n; i-- > 0;) {
    const uint32_t cp = line.text[i];
    if (line.fonts[i] == 0) {
      after = 0;
      continue;
    }
    const bool leading = i < firstletter && line.scripts[i] == 0 && line.marks[i] == 0;
    if (line.scripts[i] == 0 && !leading) continue;
    if ((leading || line.scripts[i] == script) && after != 0 && line.fonts[i] != after &&
        hasglyph(s.fonts, after, cp)) {
      // Its marks go with it.
      const uint16_t old = line.fonts[i];
      for (size_t j = i + 1; j < n && line.fonts[j] == old && line.marks[j] != 0; ++j) {
        if (isjoiner(line.text[j]) || hasglyph(s.fonts, after, line.text[j])) line.fonts[j] = after;
      }
      line.fonts[i] = after;
    }
    if (leading) continue;
    after = line.fonts[i];
    script = line.scripts[i];
  }
  // Letters moved to the font of those after them take the characters
  // common to scripts that followed them along (a word's punctuation).
  for (size_t i = 1; i < n; ++i) {
    const uint16_t font = line.fonts[i - 1];
    if (line.scripts[i] != 0 || line.marks[i] != 0 || line.fonts[i] == 0 || font == 0 ||
        line.fonts[i] == font || !hasglyph(s.fonts, font, line.text[i])) {
      continue;
    }
    const uint16_t old = line.fonts[i];
    line.fonts[i] = font;
    for (size_t j = i + 1; j < n && line.fonts[j] == old && line.marks[j] != 0; ++j) {
      if (isjoiner(line.text[j]) || hasglyph(s.fonts, font, line.text[j])) line.fonts[j] = font;
    }
  }
}

// Clusters of characters [start, end) drawn in /F1, one a character.
void addstandardclusters(PdfWriterState& s, ShapedLine& line, const Windows1252Converter& converter,
                         size_t start, size_t end) {
  for (size_t i = start; i < end; ++i) {
    const uint32_t cp = line.text[i];
    ShapedGlyph glyph;
    glyph.glyph = static_cast<uint32_t>(windowsbyte(converter, static_cast<int32_t>(cp)));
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
    cluster.space = cp == ' ';
    cluster.top = s.metrics.standardextent.top;
    cluster.bottom = s.metrics.standardextent.bottom;
    line.glyphs.push_back(glyph);
    line.clusters.push_back(cluster);
  }
}

// Turns the shaper's glyphs for characters [start, end) (clusters counted
// from `base`) into clusters in logical order, each with its glyphs from
// left to right.
void addshapedclusters(EmbeddedFonts& fonts, ShapedLine& line,
                       const std::vector<ShapedGlyph>& glyphs, uint32_t base, size_t start,
                       size_t end, uint16_t font, bool righttoleft) {
  const size_t firstcluster = line.clusters.size();
  for (size_t g = 0; g < glyphs.size();) {
    size_t last = g + 1;
    while (last < glyphs.size() && glyphs[last].cluster == glyphs[g].cluster) ++last;
    ShapedCluster cluster;
    cluster.first = base + glyphs[g].cluster;
    cluster.glyphstart = static_cast<uint32_t>(line.glyphs.size());
    cluster.glyphcount = static_cast<uint32_t>(last - g);
    cluster.font = font;
    int32_t top = 0;
    int32_t bottom = 0;
    for (; g < last; ++g) {
      ShapedGlyph glyph = glyphs[g];
      glyph.cluster += base;
      cluster.width += glyph.advance;
      const GlyphExtent extent = glyphextent(fonts, font, glyph.glyph);
      top = std::max(top, extent.top + glyph.yoffset);
      bottom = std::min(bottom, extent.bottom + glyph.yoffset);
      line.glyphs.push_back(glyph);
    }
    cluster.top = static_cast<int16_t>(std::min<int32_t>(top, INT16_MAX));
    cluster.bottom = static_cast<int16_t>(std::max<int32_t>(bottom, INT16_MIN));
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
    cluster.breaks = static_cast<uint16_t>((breaksof(lastcp) & kAfterFlags) |
                                           (breaksof(firstcp) & kBeforeFlags));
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
      addshapedclusters(s.fonts, line, line.shaped, 0, word, stop, font, righttoleft);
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
      addshapedclusters(s.fonts, line, line.shaped, wordstart, word, stop, font, righttoleft);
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

}  // namespace

void shapewindow(PdfWriterState& s, ShapedLine& line, const Windows1252Converter& converter,
                 std::string_view text, size_t from) {
  readwindow(s, line, text, from);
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
      addstandardclusters(s, line, converter, start, end);
    } else {
      shaperun(s, line, start, end);
    }
    start = end;
  }
  for (ShapedCluster& cluster : line.clusters) {
    cluster.mark = cluster.font != 0 && line.marks[cluster.first] == kMark;
  }
  line.wordsmarked = !line.unspaced;
}

// Thai, Lao, Khmer, Myanmar ... are written without spaces between words:
// a line may end between two of their words as the word breaker finds them,
// as after a space.
void markunspacedwords(PdfWriterState& s, ShapedLine& line) {
  line.wordsmarked = true;
  const size_t n = line.text.size();
  std::vector<uint8_t>& starts = line.wordstarts;
  starts.assign(n, 0);
  for (size_t first = 0; first < n;) {
    if (!isunspaced(line.text[first])) {
      ++first;
      continue;
    }
    size_t end = first;
    while (end < n && isunspaced(line.text[end])) ++end;
    // A long run is read a stretch at a time, each stretch from the start
    // of the last word found well inside the one before, so that every
    // word is read with what follows it.
    for (size_t from = first; from < end;) {
      const size_t to = std::min(end, from + kUnspacedStretch);
      s.fonts.services->wordbreaks(s.fonts.library, line.text.data() + from, to - from,
                                   line.breaks);
      size_t keep = to - from;
      size_t last = 0;
      if (to < end) {
        last = keep - kUnspacedStretch / 8;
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
