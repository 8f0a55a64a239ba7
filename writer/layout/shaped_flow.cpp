#include "layout/shaped_flow.h"

#include <algorithm>
#include <cmath>

#include "fonts/embedded_fonts.h"
#include "layout/bidi_levels.h"
#include "layout/character_classes.h"
#include "pdf/page_content.h"

namespace {

// The hyphen a piece broken at a soft hyphen ends in: in the font of the
// cluster before, as its U+2010 or "-", else "-" in the standard font.
ShapedGlyph hyphenglyph(PdfWriterState& s, uint16_t font, uint16_t& hyphenfont, uint32_t& cp) {
  ShapedGlyph glyph;
  if (font != 0) {
    const GlyphChoice choice = hyphenin(s.fonts, font, cp);
    if (choice.font >= 0) {
      hyphenfont = font;
      glyph.glyph = choice.glyph;
      glyph.width = widthof(choice);
      glyph.advance = glyph.width;
      return glyph;
    }
  }
  hyphenfont = 0;
  cp = '-';
  glyph.glyph = '-';
  glyph.width = (*s.metrics.glyphwidths)['-'];
  glyph.advance = glyph.width;
  return glyph;
}

// How many clusters from `next` the next piece takes, the spaces after its
// break included; sets `flow.hyphen` when it ends at a soft hyphen.
size_t piececount(PdfWriterState& s, ShapedFlow& flow) {
  ShapedLine& line = flow.line;
  flow.hyphen = false;
  const std::vector<ShapedCluster>& c = line.clusters;
  const size_t first = line.next;
  const int64_t fontsize = s.metrics.fontsize.tenthousandths;
  const int64_t room = lineroom(s.metrics);
  int64_t width = 0;
  size_t fitting = 0;
  const uint32_t firstcharacter = c[first].first;
  for (; first + fitting < c.size(); ++fitting) {
    const ShapedCluster& cluster = c[first + fitting];
    const int64_t next = width + cluster.width;
    // A piece keeps at least one cluster, so a page narrower than a glyph
    // still ends. Spaces that would end it are not drawn: they never push
    // it past the margin.
    if (fitting > 0 && ((next * fontsize > room && !cluster.space) ||
                        cluster.first + cluster.count - firstcharacter > kPieceCharacters)) {
      break;
    }
    width = next;
  }
  if (first + fitting == c.size()) return fitting;
  // The words of text written without spaces are looked up only for a
  // window that needs a break.
  if (!line.wordsmarked) markunspacedwords(s, line);
  // A hyphen is drawn at a soft hyphen's break in left-to-right text only.
  const auto softfits = [&](const ShapedCluster& soft, int64_t before) {
    if ((soft.level & 1) != 0) return true;
    uint16_t font = 0;
    uint32_t cp = 0;
    return (before + hyphenglyph(s, soft.font, font, cp).width) * fontsize <= room;
  };
  size_t cut = lastbreak(c.data() + first, fitting, width, softfits);
  if (cut > 0) {
    const ShapedCluster& before = c[first + cut - 1];
    flow.hyphen = (before.breaks & kSoftHyphen) != 0 && (before.level & 1) == 0;
    // The spaces after the break go with this piece, undrawn.
    while (first + cut < c.size() && c[first + cut].space) ++cut;
    return cut;
  }
  // No break: cut where the width runs out, before the mark's letter.
  cut = fitting;
  while (cut > 0 && c[first + cut].mark) --cut;
  if (cut > 0) return cut;
  cut = 1;
  while (first + cut < c.size() && c[first + cut].mark) ++cut;
  return cut;
}

// The most UTF-16 code units one glyph's entry in the map back to the
// text may hold: readers ignore longer ones.
constexpr uint32_t kLongestMapping = 8;

uint32_t utf16units(uint32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// The characters the last glyph of a cluster stands for in its map, from
// its `g`th on: as many as kLongestMapping allows, at least one.
uint32_t lastglyphcount(const ShapedLine& line, const ShapedCluster& cluster, uint32_t g) {
  const bool righttoleft = (cluster.level & 1) != 0;
  uint32_t units = 0;
  uint32_t taken = 0;
  for (uint32_t i = g; i < cluster.count; ++i) {
    const uint32_t cp = line.text[cluster.first + (righttoleft ? cluster.count - 1 - i : i)];
    units += utf16units(cp);
    if (taken > 0 && units > kLongestMapping) break;
    ++taken;
  }
  return taken;
}

// Whether a cluster may stand in a span of text: a left-to-right cluster
// in an embedded font that is not a space. Right-to-left clusters are left
// out: readers that honour the span lay its text out left to right and
// then turn the line, which would reverse it.
bool spannable(const ShapedCluster& cluster) {
  return cluster.font != 0 && (cluster.level & 1) == 0 && !cluster.space && cluster.count > 0;
}

// Whether a cluster's glyphs may not give back its characters, in order,
// through their maps alone: a glyph beyond its characters (a vowel drawn
// in two parts), more characters than the last glyph's map may hold, or a
// glyph drawn at a rise (a mark stacked on another), which readers may put
// after the letter beside it.
bool needsspan(const ShapedLine& line, const ShapedCluster& cluster) {
  if (cluster.glyphcount == 0) return false;
  if (cluster.glyphcount > cluster.count) return true;
  // A mark standing alone in the scripts written without spaces (Thai,
  // Khmer, Myanmar, ...), which readers set after the letter beside it.
  if (cluster.mark && cluster.width == 0 && isunspaced(line.text[cluster.first])) return true;
  for (uint32_t g = 0; g < cluster.glyphcount; ++g) {
    if (line.glyphs[cluster.glyphstart + g].yoffset != 0) return true;
  }
  const uint32_t last = cluster.glyphcount - 1;
  return last + lastglyphcount(line, cluster, last) < cluster.count;
}

// The most glyphs a cluster drawn as one glyph holds.
constexpr uint32_t kMostClusterParts = 32;

// Whether a character is a letter of Latin, Greek or Cyrillic, whose
// clusters draw their glyphs in the order of their characters: readers
// keep a mark after its letter, so that a raised mark needs no glyph of
// its own for the cluster (the span serves the readers that honour it).
bool alphabetic(PdfWriterState& s, uint32_t cp) {
  constexpr auto script = [](const char(&name)[5]) {
    return (uint32_t{static_cast<unsigned char>(name[0])} << 24) |
           (uint32_t{static_cast<unsigned char>(name[1])} << 16) |
           (uint32_t{static_cast<unsigned char>(name[2])} << 8) |
           uint32_t{static_cast<unsigned char>(name[3])};
  };
  const uint32_t own = characterinfo(s.fonts, cp).script;
  return own == script("Latn") || own == script("Grek") || own == script("Cyrl");
}

// How many clusters from `first` (in `placed`, below `end`) go into one
// glyph: a letter's cluster and the clusters of the marks drawn on it, in
// one font.
size_t clustergroup(const ShapedFlow& flow, size_t first, size_t end) {
  const ShapedLine& line = flow.line;
  const ShapedCluster& letter = line.clusters[flow.placed[first].first];
  size_t last = first + 1;
  while (last < end) {
    const ShapedCluster& mark = line.clusters[flow.placed[last].first];
    if (!mark.mark || mark.font != letter.font) break;
    ++last;
  }
  return last - first;
}

// Clusters drawn as one composite glyph, where their glyphs would not give
// back their characters through their maps alone: readers then map it, as
// a ligature, to the characters in order. `count` clusters from `first`
// (in `placed`, consecutive and left to right). Sets flow.shape and
// flow.clustertext for them; false when they are drawn as their glyphs
// (in a span): too many glyphs or characters for a map, or a glyph a font
// lacks.
bool clustershape(ShapedFlow& flow, size_t first, size_t count) {
  const ShapedLine& line = flow.line;
  uint32_t glyphs = 0;
  for (size_t c = first; c < first + count; ++c) {
    glyphs += line.clusters[flow.placed[c].first].glyphcount;
  }
  if (glyphs == 0 || glyphs > kMostClusterParts) return false;
  const ShapedCluster& head = line.clusters[flow.placed[first].first];
  const ShapedCluster& tail = line.clusters[flow.placed[first + count - 1].first];
  std::u32string& text = flow.clustertext;
  text.clear();
  uint32_t units = 0;
  for (uint32_t i = head.first; i < tail.first + tail.count; ++i) {
    const uint32_t cp = line.text[i];
    if (cp == 0x00AD) return false;
    units += utf16units(cp);
    text += static_cast<char32_t>(cp);
  }
  if (units > kLongestMapping) return false;
  // The glyph's origin is where the first glyph is drawn (a mark set back
  // over the letter before starts there), and it reaches to the last
  // cluster's end.
  ClusterShape& shape = flow.shape;
  shape.parts.clear();
  const int32_t start = line.glyphs[head.glyphstart].xoffset;
  int32_t x = -start;
  for (size_t c = first; c < first + count; ++c) {
    const ShapedCluster& cluster = line.clusters[flow.placed[c].first];
    for (uint32_t g = 0; g < cluster.glyphcount; ++g) {
      const ShapedGlyph& glyph = line.glyphs[cluster.glyphstart + g];
      if (glyph.glyph == 0) return false;
      shape.parts.push_back({glyph.glyph, x + glyph.xoffset, glyph.yoffset});
      x += glyph.advance;
    }
  }
  shape.advance = x;
  return x >= 0;
}

// The CID the `g`th glyph of a cluster (from the left) is drawn with, at
// `width` (thousandths of the font size), the distance to the next glyph's
// origin. The cluster's characters go to its glyphs from the left, one
// each, the last glyph taking what is left up to kLongestMapping code
// units: in a right-to-left cluster from its last character on, since
// readers put right-to-left text back in reading order (a lam-alef
// ligature copies as lam, alef). A glyph beyond the cluster's characters
// (the second part of a vowel drawn in two) stands for a zero-width space,
// which readers that ignore the cluster's span keep inside the word or
// drop, where no text at all would give a replacement character.
uint16_t shapedcid(EmbeddedFont& font, ShapedLine& line, const ShapedCluster& cluster,
                   const ShapedGlyph& glyph, uint32_t g, uint16_t width) {
  const bool righttoleft = (cluster.level & 1) != 0;
  std::u32string& key = line.key;
  key.clear();
  const auto character = [&](uint32_t i) {
    return static_cast<char32_t>(
        line.text[cluster.first + (righttoleft ? cluster.count - 1 - i : i)]);
  };
  if (g >= cluster.count) {
    key += U'\u200B';
  } else if (g + 1 < cluster.glyphcount) {
    key += character(g);
  } else {
    // A soft hyphen inside the cluster copies as nothing.
    const uint32_t end = g + lastglyphcount(line, cluster, g);
    for (uint32_t i = g; i < end; ++i) {
      if (character(i) != U'\u00AD' || i == g) key += character(i);
    }
  }
  // One character at the glyph's own width: the CID of unshaped text.
  if (key.size() == 1 && width == glyph.width) {
    return cidfor(font, glyph.glyph, width, static_cast<uint32_t>(key[0]));
  }
  return cidfortext(font, glyph.glyph, width, key);
}

// Places the clusters of the drawn line, from `first` on in display order
// (flow.order), from `origin` (thousandths of the font size from the
// line's start), and their glyphs where the shaper sets them.
void placeglyphs(ShapedFlow& flow, size_t first, int64_t origin) {
  const ShapedLine& line = flow.line;
  std::vector<std::pair<uint32_t, int64_t>>& placed = flow.placed;
  placed.clear();
  for (const uint32_t at : flow.order) {
    const auto index = static_cast<uint32_t>(first + at);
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
  std::vector<PlacedGlyph>& glyphs = flow.drawn;
  glyphs.clear();
  for (const auto& [index, clusterorigin] : placed) {
    const ShapedCluster& cluster = line.clusters[index];
    // A soft hyphen draws nothing, and copies as nothing.
    if (cluster.count == 1 && line.text[cluster.first] == 0x00AD) continue;
    int64_t glyphorigin = clusterorigin;
    for (uint32_t g = 0; g < cluster.glyphcount; ++g) {
      const ShapedGlyph& glyph = line.glyphs[cluster.glyphstart + g];
      glyphs.push_back({index, g, glyphorigin + glyph.xoffset});
      glyphorigin += glyph.advance;
    }
  }
}

// Looks at the word that begins at `at` (in the piece's drawing order)
// before its first glyph is drawn: which of its clusters are drawn as one
// glyph (`flow.composite`), and whether the rest needs a span holding the
// word's text, which it opens after closing the word before's. Returns
// where the word ends.
size_t startword(PdfWriterState& s, ShapedFlow& flow, GlyphWriter& writer, size_t at,
                 bool& inspan) {
  const ShapedLine& line = flow.line;
  const std::vector<std::pair<uint32_t, int64_t>>& placed = flow.placed;
  if (inspan) writer.endspan();
  inspan = false;
  size_t last = at;
  while (last < placed.size() && spannable(line.clusters[placed[last].first]) &&
         (last == at || placed[last].first == placed[last - 1].first + 1)) {
    ++last;
  }
  // The word's clusters that will be drawn as one glyph, numbered as
  // they are drawn; a span for the rest.
  size_t pending = 0;
  for (size_t c = at; c < last;) {
    const ShapedCluster& member = line.clusters[placed[c].first];
    const size_t count = clustergroup(flow, c, last);
    bool needed = false;
    for (size_t m = c; m < c + count && !needed; ++m) {
      needed = needsspan(line, line.clusters[placed[m].first]);
    }
    bool known = false;
    const bool one =
        needed && !alphabetic(s, line.text[member.first]) && clustershape(flow, c, count) &&
        mayaddcluster(s.fonts.fonts[documentfont(s.fonts, member.font - 1)], flow.shape,
                      flow.clustertext, flow.clusterkey, s.fonts.mostclusterglyphs, pending, known);
    flow.composite[c] = one ? static_cast<uint8_t>(count) : 0;
    if (one && !known) ++pending;
    inspan = inspan || (needed && !one);
    c += count;
  }
  if (inspan) {
    const ShapedCluster& firstcluster = line.clusters[placed[at].first];
    const ShapedCluster& lastcluster = line.clusters[placed[last - 1].first];
    writer.beginspan(line.text.data() + firstcluster.first,
                     lastcluster.first + lastcluster.count - firstcluster.first);
  }
  return std::max(last, at + 1);
}

// Draws clusters [first, end) of the line as one text line.
void drawpiece(PdfWriterState& s, ShapedFlow& flow, size_t first, size_t end) {
  ShapedLine& line = flow.line;
  // Spaces at the end of a piece draw nothing and would only push a
  // right-to-left line off the margin.
  while (end > first + 1 && line.clusters[end - 1].space) --end;
  flow.orderlevels.clear();
  for (size_t c = first; c < end; ++c) flow.orderlevels.push_back(line.clusters[c].level);
  displayorder(flow.orderlevels, flow.order);
  const int64_t fontsize = s.metrics.fontsize.tenthousandths;
  // Each cluster's origin, in thousandths of the font size from the line's
  // start: a right-to-left line ends at the right margin.
  int64_t width = 0;
  for (size_t c = first; c < end; ++c) width += line.clusters[c].width;
  // A piece broken at a soft hyphen ends in a hyphen, in the font of the
  // cluster before it.
  uint16_t hyphenfont = 0;
  uint32_t hyphencp = 0;
  ShapedGlyph hyphen;
  if (flow.hyphen) {
    hyphen = hyphenglyph(s, line.clusters[end - 1].font, hyphenfont, hyphencp);
    width += hyphen.width;
  }
  const int64_t origin =
      line.righttoleft ? std::max<int64_t>(0, lineroom(s.metrics) / fontsize - width) : 0;
  const int64_t lineend = origin + width - (flow.hyphen ? hyphen.width : 0);
  placeglyphs(flow, first, origin);
  const std::vector<std::pair<uint32_t, int64_t>>& placed = flow.placed;
  const std::vector<PlacedGlyph>& glyphs = flow.drawn;
  std::string& out = flow.content;
  out.assign("T*");
  // A piece wider than the room between the margins (a single wide glyph
  // on a narrow page) is drawn narrower to fit it: horizontal scaling
  // scales the TJ numbers with the glyphs.
  const int64_t room = lineroom(s.metrics);
  const bool scaled = room > 0 && width * fontsize > room;
  flow.scale = 1;
  if (scaled) {
    const auto percent = static_cast<int64_t>(
        std::floor(1e6 * static_cast<double>(room) /
                   (static_cast<double>(width) * static_cast<double>(fontsize))));
    out += ' ';
    out += fixedtext(Fixed4{std::max<int64_t>(percent, 1)});
    out += " Tz";
    flow.scale = static_cast<double>(std::max<int64_t>(percent, 1)) / 1e6;
  }
  GlyphWriter writer{s, out};
  // Where the reader's pen is after the glyph before.
  int64_t pen = 0;
  // The font of the glyph before, as the font library and the document
  // number them.
  uint16_t libraryfont = 0;
  size_t used = 0;
  // A word (the clusters between spaces) holding a cluster whose glyphs
  // do not give back its characters, and that cannot be drawn as one
  // glyph, is drawn in a span that holds the word's text: a whole word, so
  // that readers which start a new piece of text at the span do so at its
  // first letter, not at a raised mark.
  bool inspan = false;
  size_t at = 0;       // the cluster drawn, in `placed`
  size_t wordend = 0;  // where the word looked at last ends, in `placed`
  flow.composite.assign(placed.size(), 0);
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const PlacedGlyph& placedglyph = glyphs[k];
    const ShapedCluster& cluster = line.clusters[placedglyph.cluster];
    const ShapedGlyph& glyph = line.glyphs[cluster.glyphstart + placedglyph.glyph];
    // A cluster's glyphs are drawn one after the other.
    if (placedglyph.glyph == 0) {
      while (placed[at].first != placedglyph.cluster) ++at;
      if (at >= wordend) wordend = startword(s, flow, writer, at, inspan);
      // A cluster drawn as one glyph, from its origin, at its width.
      if (flow.composite[at] != 0) {
        used = documentfont(s.fonts, cluster.font - 1);
        libraryfont = cluster.font;
        clustershape(flow, at, flow.composite[at]);
        const uint16_t cid = cidforcluster(s.fonts.fonts[used], flow.shape, flow.clustertext,
                                           flow.clusterkey, s.fonts.mostclusterglyphs);
        s.page.embeddedfonts = true;
        writer.setfont(used + 1);
        writer.setrise(0);
        const int64_t drawnat = placed[at].second + line.glyphs[cluster.glyphstart].xoffset;
        writer.putcode(drawnat - pen, cid, true);
        pen = drawnat + flow.shape.advance;
        k += flow.shape.parts.size() - 1;
        continue;
      }
    }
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
  if (inspan) writer.endspan();
  if (flow.hyphen) {
    auto code = static_cast<uint16_t>(hyphen.glyph);
    if (hyphenfont != 0) {
      const size_t font = documentfont(s.fonts, hyphenfont - 1);
      code =
          cidfor(s.fonts.fonts[font], hyphen.glyph, static_cast<uint16_t>(hyphen.width), hyphencp);
      writer.setfont(font + 1);
    } else {
      writer.setfont(0);
    }
    writer.setrise(0);
    writer.putcode(lineend - pen, code, hyphenfont != 0);
  } else if (glyphs.empty()) {
    out += " [()";
    writer.open = true;
  }
  writer.closearray();
  writer.setrise(0);
  writer.setfont(0);
  if (scaled) out += " 100 Tz";
  putcontent(s, {out});
}

}  // namespace

void startshapedline(ShapedFlow& flow) { flow.line.prepared = false; }

LineExtent nextshapedpiece(PdfWriterState& s, ShapedFlow& flow, std::string_view text,
                           size_t offset) {
  ShapedLine& line = flow.line;
  if (!line.prepared) {
    line.prepared = true;
    line.righttoleft = paragraphrighttoleft(s, text);
    shapewindow(s, line, *flow.converter, text, 0);
  } else if (!line.lastwindow &&
             (line.next >= line.clusters.size() ||
              line.text.size() - line.clusters[line.next].first < 2 * kPieceCharacters)) {
    // The window is read anew from the first character not drawn.
    shapewindow(s, line, *flow.converter, text, offset);
  }
  LineExtent extent;
  // Joiners and direction marks alone draw nothing.
  if (line.next >= line.clusters.size() || offset >= text.size()) {
    flow.count = 0;
    return extent;
  }
  flow.count = piececount(s, flow);
  for (size_t c = line.next; c < line.next + flow.count; ++c) {
    const ShapedCluster& cluster = line.clusters[c];
    widen(extent, {cluster.top, cluster.bottom});
    extent.standard = extent.standard && cluster.font == 0;
  }
  return extent;
}

size_t drawshapedpiece(PdfWriterState& s, ShapedFlow& flow, std::string_view text) {
  ShapedLine& line = flow.line;
  const size_t count = flow.count;
  if (count == 0) {
    putcontent(s, {"T* () Tj"});
    return text.size();
  }
  const size_t first = line.next;
  drawpiece(s, flow, first, first + count);
  line.next = first + count;
  if (line.next == line.clusters.size() && line.lastwindow) return text.size();
  const ShapedCluster& last = line.clusters[line.next - 1];
  return line.windowstart + line.ends[last.first + last.count - 1];
}
