#include "layout/measured_flow.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pdf/pdf_objects.h"
#include "layout/text_flow.h"

void closeembeddedfonts(EmbeddedFonts& fonts) {
  if (fonts.library != nullptr) fonts.services->closefonts(fonts.library);
  fonts.library = nullptr;
  fonts.opened = false;
  fonts.fonts.clear();
  fonts.used.clear();
  fonts.joining.clear();
  std::vector<CharacterInfo>().swap(fonts.bmp);
  fonts.astral.clear();
  fonts.infont.clear();
  fonts.missing = 0;
  fonts.replaced = 0;
  fonts.resourcesobj = 0;
}

namespace {

// A font the library skips is told as any warning is.
void fontwarning(void* context, const std::string& message) {
  warn(*static_cast<PdfWriterState*>(context), message);
}

}  // namespace

bool openembeddedfonts(PdfWriterState& s) {
  EmbeddedFonts& f = s.fonts;
  if (!f.opened) {
    f.opened = true;
    std::string problem;
    // Memory running out on the way fails the conversion (std::bad_alloc):
    // the text is never drawn with "?" or other fonts for that.
    f.services = loadfontservices(f.modulepath, problem);
    if (f.services == nullptr) {
      // A broken installation: the text still converts, with "?".
      warn(s, "Cannot load the fonts for text outside Windows-1252: " + problem);
    } else {
      f.library = f.services->openfonts(s.metrics.family, fontwarning, &s);
    }
  }
  return f.library != nullptr;
}

namespace {

// Whether any character of the line makes it shaped. No such character
// starts with a byte below 0xCC (U+0300).
bool shapedline(std::string_view line) {
  for (size_t pos = 0; pos < line.size();) {
    if (static_cast<unsigned char>(line[pos]) < 0xCC) {
      ++pos;
    } else {
      const int32_t cp = decodeutf8(line, pos);
      if (cp >= 0 && needsshaping(static_cast<uint32_t>(cp))) return true;
    }
  }
  return false;
}

}  // namespace

void startunicodeline(UnicodeLayout& layout, std::string& line) {
  layout.pending.clear();
  layout.measured = 0;
  layout.wordend = 0;
  layout.shaped.active = shapedline(line);
  layout.shaped.prepared = false;
  if (line.find('\t') == std::string::npos) return;
  std::string& expanded = layout.scratch;
  expanded.clear();
  size_t column = 0;
  for (const char c : line) {
    if (c == '\t') {
      expanded.append(8 - column % 8, ' ');
      column += 8 - column % 8;
      continue;
    }
    expanded += c;
    // A character's first byte counts a column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  line.swap(expanded);
}

namespace {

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

// Ideographs, kana and Hangul syllables: a line may break between two.
bool iscjk(uint32_t cp) {
  return inrange(cp, 0x4E00, 0x9FFF) || inrange(cp, 0x3400, 0x4DBF) ||
         inrange(cp, 0x20000, 0x3FFFF) || inrange(cp, 0xF900, 0xFAFF) ||
         inrange(cp, 0x3040, 0x30FF) || inrange(cp, 0x31F0, 0x31FF) ||
         inrange(cp, 0xFF66, 0xFF9F) || inrange(cp, 0xAC00, 0xD7AF) || inrange(cp, 0x3005, 0x3007);
}

}  // namespace

uint8_t breaksof(uint32_t cp) {
  static const std::array<uint8_t, 128> kAscii = [] {
    std::array<uint8_t, 128> table{};
    for (size_t c = 0; c < table.size(); ++c) {
      if (isbreakcharacter(static_cast<char>(c))) table[c] = kBreakAfter;
    }
    return table;
  }();
  if (cp < 0x80) return kAscii[cp];
  if (cp < 0x2000) return 0;
  if (issmallkana(cp) || isclosing(cp)) return kCjkAfter;
  if (isopening(cp)) return kCjkBefore;
  if (iscjk(cp)) return kCjkAfter | kCjkBefore;
  return 0;
}

bool breakbetween(uint8_t before, uint8_t after, bool aftermark) {
  if (aftermark) return false;
  if ((before & kBreakAfter) != 0) return true;
  return (before & kCjkAfter) != 0 && (after & kCjkBefore) != 0;
}

int64_t lineroom(const PdfWriterState& s) {
  // The right margin is as wide as the left one.
  return (s.metrics.pagewidth - 2 * kLeftMargin) * 1000 * 10000;
}

size_t documentfont(EmbeddedFonts& f, int libraryfont) {
  const auto index = static_cast<size_t>(libraryfont);
  if (f.used.size() <= index) f.used.resize(index + 1, -1);
  if (f.used[index] < 0) {
    f.used[index] = static_cast<int>(f.fonts.size());
    f.fonts.emplace_back();
    f.fonts.back().font = libraryfont;
  }
  return static_cast<size_t>(f.used[index]);
}

uint16_t cidfor(EmbeddedFont& font, uint32_t glyph, uint16_t width, uint32_t cp) {
  const uint64_t key = (static_cast<uint64_t>(glyph) << 32) | cp;
  constexpr int kRecentBits = 12;
  if (font.recentcids.empty()) font.recentcids.resize(size_t{1} << kRecentBits);
  auto& recent = font.recentcids[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentBits)];
  // CIDs start at 1: an empty slot matches no key.
  if (recent.first == key && recent.second != 0) return recent.second;
  const auto known = font.cids.find(key);
  if (known != font.cids.end()) {
    recent = {key, known->second};
    return known->second;
  }
  if (font.glyphs.size() >= 0xFFFF) {
    // Every CID is taken: the glyph is drawn, its text is the first one's.
    const auto first = font.firstcid.find(glyph);
    return first != font.firstcid.end() ? first->second : 1;
  }
  font.glyphs.push_back(glyph);
  font.texts.emplace_back(1, static_cast<char32_t>(cp));
  font.widths.push_back(width);
  const auto cid = static_cast<uint16_t>(font.glyphs.size());
  font.cids.emplace(key, cid);
  font.firstcid.emplace(glyph, cid);
  return cid;
}

namespace {

uint16_t widthof(const GlyphChoice& glyph) {
  return static_cast<uint16_t>(std::clamp(glyph.advance, 0, 0xFFFF));
}

CharacterInfo& knowncharacter(EmbeddedFonts& f, uint32_t cp) {
  if (cp < 0x10000) {
    if (f.bmp.empty()) f.bmp.resize(0x10000);
    return f.bmp[cp];
  }
  return f.astral[cp];
}

}  // namespace

const CharacterInfo& characterinfo(PdfWriterState& s, uint32_t cp) {
  EmbeddedFonts& f = s.fonts;
  CharacterInfo& info = knowncharacter(f, cp);
  if (info.font != 0) return info;
  GlyphChoice glyph = f.services->findglyph(f.library, cp, -1);
  info.missing = glyph.font < 0;
  if (info.missing) glyph = f.services->missingglyph(f.library);
  info.font = static_cast<uint16_t>(glyph.font + 1);
  info.glyph = glyph.glyph;
  info.width = widthof(glyph);
  info.mark = f.services->ismark(cp);
  info.script = f.services->scriptof(cp);
  return info;
}

namespace {

// Whether a word holds a character Windows-1252 lacks.
bool needsembedding(const UnicodeLayout& layout, std::string_view word) {
  for (size_t pos = 0; pos < word.size();) {
    if (static_cast<unsigned char>(word[pos]) < 0x80) {
      ++pos;
    } else if (windowsbyte(*layout.converter, decodeutf8(word, pos)) < 0) {
      return true;
    }
  }
  return false;
}

// Measures the next character of the line. Returns false at its end.
bool measurenext(PdfWriterState& s, UnicodeLayout& layout, std::string_view text) {
  size_t pos = layout.measured;
  if (pos >= text.size()) return false;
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
  MeasuredCharacter c;
  c.end = pos;
  c.cp = cp;
  c.breaks = breaksof(cp);
  // Control characters draw nothing in any font: they stay in /F1.
  if (windows >= 0 && (!layout.wordembedded || cp < 0x20 || cp == 0x7F)) {
    c.glyph = static_cast<uint32_t>(windows);
    c.width = (*s.metrics.glyphwidths)[static_cast<size_t>(windows)];
  } else {
    const CharacterInfo& info = characterinfo(s, cp);
    c.font = info.font;
    c.glyph = info.glyph;
    c.width = info.width;
    c.mark = info.mark;
    c.usual = true;
    if (info.missing) s.fonts.missing += 1;
    // A combining mark stays with its letter's font when that font has it.
    const MeasuredCharacter* base = layout.pending.empty() ? nullptr : &layout.pending.back();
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
  layout.measured = pos;
  layout.pending.push_back(c);
  return true;
}

// How many of the pending characters the next piece takes.
size_t piececount(PdfWriterState& s, UnicodeLayout& layout, std::string_view text) {
  const int64_t fontsize = s.metrics.fontsize.tenthousandths;
  const int64_t room = lineroom(s);
  int64_t width = 0;
  size_t fitting = 0;
  for (;; ++fitting) {
    if (fitting == layout.pending.size() && !measurenext(s, layout, text)) return fitting;
    const int64_t next = width + layout.pending[fitting].width;
    // A piece keeps at least one character, so a page narrower than a
    // glyph still ends.
    if (fitting > 0 && (next * fontsize > room || fitting >= kPieceCharacters)) break;
    width = next;
  }
  std::vector<MeasuredCharacter>& p = layout.pending;
  for (size_t cut = fitting; cut >= std::max<size_t>(fitting / 2, 1); --cut) {
    if (breakbetween(p[cut - 1].breaks, p[cut].breaks, p[cut].mark)) return cut;
  }
  // No break: cut where the width runs out, before the mark's letter.
  size_t cut = fitting;
  while (cut > 0 && p[cut].mark) --cut;
  if (cut > 0) return cut;
  // Not even the first letter fits: it goes with all its marks.
  cut = 1;
  while ((cut < p.size() || measurenext(s, layout, text)) && p[cut].mark) ++cut;
  return cut;
}

// The glyph plus one of a character of the standard font in an embedded
// font (by the library's number), when it is exactly as wide there; 0
// otherwise.
JoiningGlyph& joiningglyph(PdfWriterState& s, int font, const MeasuredCharacter& c) {
  EmbeddedFonts& f = s.fonts;
  const auto index = static_cast<size_t>(font);
  if (f.joining.size() <= index) f.joining.resize(index + 1);
  if (f.joining[index].empty()) f.joining[index].resize(256);
  JoiningGlyph& joining = f.joining[index][c.glyph & 0xFF];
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
    for (size_t j = i; j < end && joins; ++j) {
      p[j].join = &joiningglyph(s, font - 1, p[j]);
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

char* putliteral(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

const std::string& selector(PdfWriterState& s, UnicodeLayout& layout, size_t font) {
  if (layout.selectors.size() <= font) layout.selectors.resize(font + 1);
  std::string& text = layout.selectors[font];
  if (text.empty()) {
    text = " /F" + inttext(static_cast<int64_t>(font) + 1) + " " + fixedtext(s.metrics.fontsize) +
           " Tf";
  }
  return text;
}

namespace {

// The drawing of `count` pending characters as one text line: runs in the
// standard font as its Windows-1252 bytes, runs in an embedded font as
// two-byte CIDs, each a literal string; the line ends in the standard
// font, which the page number is drawn with.
void drawpiece(PdfWriterState& s, UnicodeLayout& layout, size_t count) {
  std::vector<MeasuredCharacter>& p = layout.pending;
  joinruns(s, p, count);
  // Each character takes at most four bytes, each run a font change and
  // its string's frame. The line only grows, so it is not cleared each
  // time.
  std::string& line = layout.content;
  const size_t longest = 2 + count * (4 + kLongestSelector + 6) + kLongestSelector;
  if (line.size() < longest) line.resize(longest);
  char* out = putliteral(line.data(), "T*");
  uint16_t current = 0;
  for (size_t i = 0; i < count;) {
    const uint16_t font = p[i].font;
    // A font becomes the document's, with its resource name, when it is
    // first drawn with.
    const size_t embedded = font == 0 ? 0 : documentfont(s.fonts, font - 1) + 1;
    if (font != current) {
      out = putliteral(out, selector(s, layout, embedded));
      current = font;
    }
    out = putliteral(out, " (");
    for (; i < count && p[i].font == font; ++i) {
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
  if (current != 0) out = putliteral(out, selector(s, layout, 0));
  putcontent(s, {std::string_view(line.data(), static_cast<size_t>(out - line.data()))});
}

}  // namespace

size_t putunicodepiece(PdfWriterState& s, UnicodeLayout& layout, std::string_view text,
                       size_t offset) {
  if (offset >= text.size()) {
    putcontent(s, {"T* () Tj"});
    return text.size();
  }
  if (layout.shaped.active) return putshapedpiece(s, layout, text, offset);
  if (layout.pending.empty()) layout.measured = std::max(layout.measured, offset);
  const size_t count = piececount(s, layout, text);
  drawpiece(s, layout, count);
  const size_t end = layout.pending[count - 1].end;
  layout.pending.erase(layout.pending.begin(),
                       layout.pending.begin() + static_cast<std::ptrdiff_t>(count));
  return end;
}
