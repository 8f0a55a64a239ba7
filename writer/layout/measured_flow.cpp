#include "layout/measured_flow.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fonts/embedded_fonts.h"
#include "layout/character_classes.h"
#include "pdf/page_content.h"

namespace {

// Whether a word holds a character Windows-1252 lacks.
bool needsembedding(const MeasuredLayout& layout, std::string_view word) {
  for (size_t pos = 0; pos < word.size();) {
    if (static_cast<unsigned char>(word[pos]) < 0x80) {
      ++pos;
    } else if (windowsbyte(*layout.converter, decodeutf8(word, pos)) < 0) {
      return true;
    }
  }
  return false;
}

// The font of the first letter (a character of a script) after byte `pos`
// within the word being measured, looking no further than a few
// characters; 0 when there is none.
uint16_t nextletterfont(PdfWriterState& s, const MeasuredLayout& layout, std::string_view text,
                        size_t pos) {
  constexpr int kLookahead = 16;
  for (int seen = 0; pos < layout.wordend && seen < kLookahead; ++seen) {
    const int32_t decoded = decodeutf8(text, pos);
    if (decoded < 0x20) return 0;
    const CharacterInfo& info = characterinfo(s.fonts, static_cast<uint32_t>(decoded));
    if (info.script != 0) return info.missing ? 0 : info.font;
  }
  return 0;
}

// Measures the next character of the line.
void measureone(PdfWriterState& s, MeasuredLayout& layout, std::string_view text) {
  size_t pos = layout.measured;
  if (pos >= layout.wordend) {
    if (text[pos] == ' ') {
      layout.wordend = pos + 1;
      layout.wordembedded = false;
    } else {
      const size_t space = text.find(' ', pos);
      layout.wordend = space == std::string_view::npos ? text.size() : space;
      layout.wordembedded = needsembedding(layout, text.substr(pos, layout.wordend - pos));
    }
  }
  const auto lead = static_cast<unsigned char>(text[pos]);
  uint32_t cp = lead;
  int windows = lead;
  if (lead < 0x80) {
    ++pos;
  } else {
    const int32_t decoded = decodeutf8(text, pos);
    cp = static_cast<uint32_t>(decoded < 0 ? 0xFFFD : decoded);
    windows = windowsbyte(*layout.converter, static_cast<int32_t>(cp));
  }
  // Filled in where it stays: a character built aside and copied in costs
  // more than measuring it.
  std::vector<MeasuredCharacter>& pending = layout.pending;
  MeasuredCharacter& c = pending.emplace_back();
  const MeasuredCharacter* before = pending.size() > 1 ? &pending[pending.size() - 2] : nullptr;
  layout.measured = pos;
  c.end = pos;
  c.cp = cp;
  c.breaks = breaksof(cp);
  if (cp == 0x00AD) {
    // A soft hyphen draws nothing and takes no room; it goes in the font of
    // the character before, so that it splits no run.
    c.font = before == nullptr ? 0 : before->font;
    c.glyph = 0xAD;
    return;
  }
  // Control characters draw nothing in any font: they stay in /F1.
  if (windows >= 0 && (!layout.wordembedded || cp < 0x20 || cp == 0x7F)) {
    c.glyph = static_cast<uint32_t>(windows);
    c.width = (*s.metrics.glyphwidths)[static_cast<size_t>(windows)];
  } else {
    const CharacterInfo& info = characterinfo(s.fonts, cp);
    c.font = info.font;
    c.glyph = info.glyph;
    c.width = info.width;
    c.mark = info.mark;
    c.usual = true;
    if (info.missing) s.fonts.missing += 1;
    // A character common to scripts (a digit, punctuation, a bracket) takes
    // the font of the letter before it in the line or, before the line's
    // first letter, of the letter after it, where that font has it.
    if (info.script == 0 && !info.mark && !info.missing) {
      const uint16_t neighbour =
          layout.letterfont != 0 ? layout.letterfont : nextletterfont(s, layout, text, pos);
      if (neighbour != 0 && neighbour != c.font && hasglyph(s.fonts, neighbour, cp)) {
        const GlyphChoice glyph = s.fonts.services->findglyph(s.fonts.library, cp, neighbour - 1);
        c.font = neighbour;
        c.glyph = glyph.glyph;
        c.width = widthof(glyph);
        c.usual = false;
      }
    } else if (info.script != 0 && !info.missing) {
      layout.letterfont = c.font;
    }
    // A combining mark stays with its letter's font when that font has it.
    const MeasuredCharacter* base = before;
    if (c.mark && base != nullptr && base->font != 0 && base->font != c.font) {
      const int basefont = base->font - 1;
      const GlyphChoice glyph = s.fonts.services->findglyph(s.fonts.library, cp, basefont);
      if (glyph.font == basefont) {
        c.font = base->font;
        c.glyph = glyph.glyph;
        c.width = widthof(glyph);
        c.usual = false;
      }
    }
  }
}

// Measured words are kept while there are fewer than this many, holding
// fewer than this many characters; a word is kept when it is no longer
// than kKeptWord bytes.
constexpr size_t kWordCache = 1 << 12;
constexpr size_t kWordCacheCharacters = size_t{1} << 14;
constexpr size_t kKeptWord = 64;

// Measures the next character of the line or, at the start of a word, the
// whole word: from the kept words when it was measured before after a
// letter of the same font. Returns false at the line's end.
bool measurenext(PdfWriterState& s, MeasuredLayout& layout, std::string_view text) {
  const size_t pos = layout.measured;
  if (pos >= text.size()) return false;
  if (pos < layout.wordend || text[pos] == ' ') {
    measureone(s, layout, text);
    return true;
  }
  // The word goes with the spaces after it.
  const size_t space = text.find(' ', pos);
  const size_t wordend = space == std::string_view::npos ? text.size() : space;
  if (wordend - pos > kKeptWord) {
    measureone(s, layout, text);
    return true;
  }
  size_t end = wordend;
  while (end < text.size() && text[end] == ' ' && end - pos < kKeptWord) ++end;
  // What a word measures to depends only on its characters and the font
  // of the letter before it.
  std::string& key = layout.key;
  key.assign(1, static_cast<char>(layout.letterfont & 0xFF));
  key += static_cast<char>(layout.letterfont >> 8);
  key.append(text.substr(pos, end - pos));
  std::vector<MeasuredCharacter>& pending = layout.pending;
  const auto known = layout.words.find(key);
  if (known != layout.words.end()) {
    const MeasuredWord& kept = known->second;
    const size_t first = pending.size();
    pending.insert(pending.end(), kept.characters.begin(), kept.characters.end());
    for (size_t i = first; i < pending.size(); ++i) pending[i].end += pos;
    s.fonts.missing += kept.missing;
    layout.letterfont = kept.letterfont;
    layout.measured = end;
    layout.wordend = end;
    return true;
  }
  const size_t first = pending.size();
  const int64_t missing = s.fonts.missing;
  while (layout.measured < end) measureone(s, layout, text);
  if (layout.words.size() >= kWordCache || layout.wordcharacters >= kWordCacheCharacters) {
    layout.words.clear();
    layout.wordcharacters = 0;
  }
  MeasuredWord& kept = layout.words[key];
  kept.characters.assign(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  for (MeasuredCharacter& c : kept.characters) c.end -= pos;
  kept.missing = s.fonts.missing - missing;
  kept.letterfont = layout.letterfont;
  layout.wordcharacters += kept.characters.size();
  return true;
}

// The hyphen a piece broken at a soft hyphen ends in: in the embedded
// font of the character before it when that font has one, else "-" in the
// standard font.
MeasuredCharacter hyphenafter(PdfWriterState& s, const MeasuredCharacter& soft) {
  MeasuredCharacter c;
  c.end = soft.end;
  if (soft.font != 0) {
    const GlyphChoice glyph = hyphenin(s.fonts, soft.font, c.cp);
    if (glyph.font >= 0) {
      c.font = soft.font;
      c.glyph = glyph.glyph;
      c.width = widthof(glyph);
      return c;
    }
  }
  c.cp = '-';
  c.glyph = '-';
  c.width = (*s.metrics.glyphwidths)['-'];
  return c;
}

// How many of the pending characters the next piece takes, the spaces
// after its break included; sets `layout.hyphen` when it ends at a soft
// hyphen.
size_t piececount(PdfWriterState& s, MeasuredLayout& layout, std::string_view text) {
  const int64_t fontsize = s.metrics.fontsize.tenthousandths;
  const int64_t room = lineroom(s.metrics);
  layout.hyphen = false;
  int64_t width = 0;
  size_t fitting = 0;
  for (;; ++fitting) {
    if (fitting == layout.pending.size() && !measurenext(s, layout, text)) return fitting;
    const MeasuredCharacter& c = layout.pending[fitting];
    const int64_t next = width + c.width;
    // A piece keeps at least one character, so a page narrower than a
    // glyph still ends. Spaces that would end it are not drawn: they never
    // push it past the margin.
    if (fitting > 0 && ((next * fontsize > room && c.cp != ' ') || fitting >= kPieceCharacters)) {
      break;
    }
    width = next;
  }
  std::vector<MeasuredCharacter>& p = layout.pending;
  const auto softfits = [&](const MeasuredCharacter& soft, int64_t before) {
    return (before + hyphenafter(s, soft).width) * fontsize <= room;
  };
  size_t cut = lastbreak(p.data(), fitting, width, softfits);
  if (cut > 0) {
    layout.hyphen = (p[cut - 1].breaks & kSoftHyphen) != 0;
    // The spaces after the break go with this piece, undrawn.
    while ((cut < p.size() || measurenext(s, layout, text)) && p[cut].cp == ' ') ++cut;
    return cut;
  }
  // No break: cut where the width runs out, before the mark's letter.
  cut = fitting;
  while (cut > 0 && p[cut].mark) --cut;
  if (cut > 0) return cut;
  // Not even the first letter fits: it goes with all its marks.
  cut = 1;
  while ((cut < p.size() || measurenext(s, layout, text)) && p[cut].mark) ++cut;
  return cut;
}

// The table of a font's (by the library's number) joining glyphs, by the
// standard font's byte: their glyph plus one when they are exactly as wide
// as in the standard font, 0 otherwise, -1 until looked up.
std::vector<JoiningGlyph>& joiningglyphs(EmbeddedFonts& f, int font) {
  const auto index = static_cast<size_t>(font);
  if (f.joining.size() <= index) f.joining.resize(index + 1);
  if (f.joining[index].empty()) f.joining[index].resize(256);
  return f.joining[index];
}

JoiningGlyph& joiningglyph(EmbeddedFonts& f, std::vector<JoiningGlyph>& glyphs, int font,
                           const MeasuredCharacter& c) {
  JoiningGlyph& joining = glyphs[c.glyph & 0xFF];
  if (joining.glyph < 0) {
    joining.glyph = 0;
    const GlyphChoice glyph = f.services->findglyph(f.library, c.cp, font);
    // Control characters draw nothing in the standard font.
    if (c.cp >= 0x20 && glyph.font == font && widthof(glyph) == c.width) {
      joining.glyph = int64_t{glyph.glyph} + 1;
    }
  }
  return joining;
}

// Runs in the standard font join the run of an embedded font before them
// (or, at the piece's start, after them) where that font has all their
// characters at the same widths.
void joinruns(PdfWriterState& s, std::vector<MeasuredCharacter>& p, size_t count) {
  for (size_t i = 0; i < count;) {
    if (p[i].font != 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < count && p[end].font == 0) ++end;
    const uint16_t font = i > 0 ? p[i - 1].font : end < count ? p[end].font : 0;
    bool joins = font != 0;
    std::vector<JoiningGlyph>* glyphs = joins ? &joiningglyphs(s.fonts, font - 1) : nullptr;
    for (size_t j = i; j < end && joins; ++j) {
      if ((p[j].breaks & kSoftHyphen) != 0) continue;  // not drawn
      p[j].join = &joiningglyph(s.fonts, *glyphs, font - 1, p[j]);
      joins = p[j].join->glyph != 0;
    }
    for (size_t j = i; j < end && joins; ++j) {
      p[j].font = font;
      p[j].joining = true;
    }
    i = end;
  }
}

// The CID a measured character is drawn with, numbered when it is first
// drawn.
uint16_t cidof(PdfWriterState& s, EmbeddedFont& font, const MeasuredCharacter& c) {
  if (c.joining) {
    // Each font's table of joining glyphs holds 256 and never moves.
    JoiningGlyph& joining = *c.join;
    if (joining.cid == 0) {
      joining.cid = cidfor(font, static_cast<uint32_t>(joining.glyph - 1), c.width, c.cp);
    }
    return joining.cid;
  }
  if (c.usual) {
    CharacterInfo& info = knowncharacter(s.fonts, c.cp);
    if (info.cid == 0) info.cid = cidfor(font, c.glyph, c.width, c.cp);
    return info.cid;
  }
  return cidfor(font, c.glyph, c.width, c.cp);
}

}  // namespace

namespace {

// The drawing of `count` pending characters as one text line: runs in the
// standard font as its Windows-1252 bytes, runs in an embedded font as
// two-byte CIDs, each a literal string; the line ends in the standard
// font, which the page number is drawn with. Spaces at its end and soft
// hyphens are not drawn, but a soft hyphen it ends at (`layout.hyphen`)
// becomes a hyphen.
void drawpiece(PdfWriterState& s, MeasuredLayout& layout, size_t count) {
  std::vector<MeasuredCharacter>& p = layout.pending;
  while (count > 1 && p[count - 1].cp == ' ') --count;
  if (layout.hyphen) p[count - 1] = hyphenafter(s, p[count - 1]);
  joinruns(s, p, count);
  // Each character takes at most four bytes, each run a font change and
  // its string's frame. The line only grows, so it is not cleared each
  // time.
  std::string& line = layout.content;
  const size_t longest = 2 + count * (4 + kLongestSelector + 6) + kLongestSelector;
  if (line.size() < longest) line.resize(longest);
  char* out = putliteral(line.data(), "T*");
  uint16_t current = 0;
  bool drawn = false;
  for (size_t i = 0; i < count;) {
    if ((p[i].breaks & kSoftHyphen) != 0) {
      ++i;
      continue;
    }
    drawn = true;
    const uint16_t font = p[i].font;
    // A font becomes the document's, with its resource name, when it is
    // first drawn with.
    const size_t embedded = font == 0 ? 0 : documentfont(s.fonts, font - 1) + 1;
    if (font != current) {
      out = putliteral(out, selector(s, embedded));
      current = font;
    }
    out = putliteral(out, " (");
    for (; i < count && (p[i].font == font || (p[i].breaks & kSoftHyphen) != 0); ++i) {
      if ((p[i].breaks & kSoftHyphen) != 0) continue;
      if (font == 0) {
        out = putstringbyte(out, static_cast<char>(p[i].glyph));
        continue;
      }
      const uint16_t cid = cidof(s, s.fonts.fonts[embedded - 1], p[i]);
      out = putstringbyte(out, static_cast<char>(cid >> 8));
      out = putstringbyte(out, static_cast<char>(cid & 0xFF));
    }
    out = putliteral(out, ") Tj");
    if (font != 0) s.page.embeddedfonts = true;
  }
  if (!drawn) out = putliteral(out, " () Tj");
  if (current != 0) out = putliteral(out, selector(s, 0));
  putcontent(s, {std::string_view(line.data(), static_cast<size_t>(out - line.data()))});
}

}  // namespace

void startmeasuredline(MeasuredLayout& layout) {
  layout.pending.clear();
  layout.measured = 0;
  layout.wordend = 0;
  layout.letterfont = 0;
}

LineExtent nextmeasuredpiece(PdfWriterState& s, MeasuredLayout& layout, std::string_view text,
                             size_t offset) {
  LineExtent extent;
  if (offset >= text.size()) {
    layout.count = 0;
    return extent;
  }
  if (layout.pending.empty()) layout.measured = std::max(layout.measured, offset);
  layout.count = piececount(s, layout, text);
  for (size_t i = 0; i < layout.count; ++i) {
    const MeasuredCharacter& c = layout.pending[i];
    if (c.font == 0) {
      widen(extent, s.metrics.standardextent);
    } else {
      widen(extent, glyphextent(s.fonts, c.font, c.glyph));
      extent.standard = false;
    }
  }
  return extent;
}

size_t drawmeasuredpiece(PdfWriterState& s, MeasuredLayout& layout, std::string_view text) {
  const size_t count = layout.count;
  if (count == 0) {
    putcontent(s, {"T* () Tj"});
    return text.size();
  }
  drawpiece(s, layout, count);
  const size_t end = layout.pending[count - 1].end;
  layout.pending.erase(layout.pending.begin(),
                       layout.pending.begin() + static_cast<std::ptrdiff_t>(count));
  return end;
}
