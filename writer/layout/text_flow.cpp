#include "layout/text_flow.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fonts/embedded_fonts.h"
#include "layout/character_classes.h"
#include "layout/shaped_line.h"
#include "pdf/page_content.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_strings.h"
#include "pdf/structure_tree.h"

namespace {

// A font the library skips is told as any warning is.
void fontwarning(void* context, const std::string& message) {
  warn(*static_cast<PdfWriterState*>(context), message);
}

// Replaces each tab of a UTF-8 line by spaces up to the next multiple of
// `tabsize` columns, counted in characters.
void expandutf8tabs(std::string& line, std::string& scratch, size_t tabsize) {
  if (line.find('\t') == std::string::npos) return;
  std::string& expanded = scratch;
  expanded.clear();
  size_t column = 0;
  for (const char c : line) {
    if (c == '\t') {
      expanded.append(tabsize - column % tabsize, ' ');
      column += tabsize - column % tabsize;
      continue;
    }
    expanded += c;
    // A character's first byte counts a column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  line.swap(expanded);
}

// Starts the text of the flow's column at the top of the text area. The
// first column of a page that is not where the page opens it moves there.
void startcolumn(PdfWriterState& s, TextFlow& flow) {
  flow.linecount = 0;
  flow.above = LineExtent();
  flow.drop = 0;
  const PageMetrics& m = s.metrics;
  const int64_t x = columnx(m, flow.column, flow.righttoleft);
  if (flow.column == 0 && x == columnx(m, 0, false)) return;
  putcontent(s, {"1 0 0 1 ", inttext(x), " ", inttext(m.pageheight - m.texttop), " Tm"});
}

void openpage(PdfWriterState& s, TextFlow& flow) {
  startpage(s);
  flow.column = 0;
  startcolumn(s, flow);
}

// Draws one of the header's parts on the header's line, from `x`, or
// centred on it, within `width` points: in the standard font as far as it
// reaches, or as the first piece of a line with embedded fonts, set right
// to left within the width when it runs that way.
void putheaderpart(PdfWriterState& s, TextFlow& flow, std::string_view part, double x,
                   int64_t width, bool centred) {
  std::string& text = flow.headertext;
  text.assign(part);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  const LineCharacters characters = towindows1252(flow.headerconverter, text);
  bool beyond = characters != LineCharacters::windows1252;
  if (beyond && !openembeddedfonts(s)) {
    replacebeyond1252(flow.headerconverter, text);
    beyond = false;
  }
  PageMetrics& m = s.metrics;
  const double fontsize = Fixed4ToDouble(m.fontsize);
  // The pieces move down a leading before they draw.
  const std::string y = inttext(m.pageheight - m.texttop + m.header);
  if (!beyond) {
    int64_t thousandths = 0;
    size_t count = 0;
    for (; count < text.size(); ++count) {
      const int64_t next = thousandths + (*m.glyphwidths)[static_cast<unsigned char>(text[count])];
      if (static_cast<double>(next) * fontsize > static_cast<double>(width) * 1000) break;
      thousandths = next;
    }
    text.resize(count);
    escapestring(text);
    const double drawn = static_cast<double>(thousandths) * fontsize / 1000;
    const double at = centred ? x - drawn / 2 : x;
    putcontent(s, {"1 0 0 1 ", doubletext(at), " ", y, " Tm"});
    putcontent(s, {"T* (", text, ") Tj"});
    return;
  }
  double at = centred ? x - static_cast<double>(width) / 2 : x;
  const int64_t linewidth = m.linewidth;
  m.linewidth = width;
  if (characters == LineCharacters::shaped) {
    startshapedline(flow.headershaped);
    nextshapedpiece(s, flow.headershaped, text, 0);
    if (!s.failed) {
      // The piece's width: a part set right to left ends where it does, so
      // that it starts where a part set left to right would.
      const ShapedLine& line = flow.headershaped.line;
      size_t end = line.next + flow.headershaped.count;
      while (end > line.next + 1 && line.clusters[end - 1].space) --end;
      int64_t thousandths = 0;
      for (size_t c = line.next; c < end; ++c) thousandths += line.clusters[c].width;
      const double drawn = static_cast<double>(thousandths) * fontsize / 1000;
      if (centred) at = x - drawn / 2;
      if (line.righttoleft) m.linewidth = std::max<int64_t>(1, static_cast<int64_t>(drawn));
      putcontent(s, {"1 0 0 1 ", doubletext(at), " ", y, " Tm"});
      drawshapedpiece(s, flow.headershaped, text);
    }
  } else {
    startmeasuredline(flow.headermeasured);
    nextmeasuredpiece(s, flow.headermeasured, text, 0);
    if (!s.failed) {
      int64_t thousandths = 0;
      for (size_t i = 0; i < flow.headermeasured.count; ++i) {
        thousandths += flow.headermeasured.pending[i].width;
      }
      const double drawn = static_cast<double>(thousandths) * fontsize / 1000;
      if (centred) at = x - drawn / 2;
      putcontent(s, {"1 0 0 1 ", doubletext(at), " ", y, " Tm"});
      drawmeasuredpiece(s, flow.headermeasured, text);
    }
  }
  m.linewidth = linewidth;
}

// The header's three parts: the time at the centre, the name at the left
// up to an em before it, and "Page n of " at the right, N drawn after the
// text object.
void putheader(PdfWriterState& s, TextFlow& flow) {
  beginartifact(s, "Header");
  const PageMetrics& m = s.metrics;
  const double em = Fixed4ToDouble(m.fontsize);
  const auto third =
      std::max<int64_t>(1, std::lround((m.footerx - static_cast<double>(m.left)) * 2 / 3 - em));
  // The time's width, where it is in Windows-1252 (as in most locales);
  // the width it may take otherwise.
  auto centrewidth = static_cast<double>(third);
  std::string& time = flow.headertext;
  time = s.header.centre;
  if (towindows1252(flow.headerconverter, time) == LineCharacters::windows1252) {
    int64_t thousandths = 0;
    for (const char c : time) thousandths += (*m.glyphwidths)[static_cast<unsigned char>(c)];
    centrewidth = std::min(centrewidth, static_cast<double>(thousandths) * em / 1000);
  }
  const double room = m.footerx - centrewidth / 2 - em - static_cast<double>(m.left);
  putheaderpart(s, flow, s.header.left, static_cast<double>(m.left),
                std::max<int64_t>(1, std::lround(room)), false);
  if (s.failed) return;
  putheaderpart(s, flow, s.header.centre, m.footerx, third, true);
  if (s.failed) return;
  putheaderpage(s);
}

// Ends the open page with its header and page number.
void closepage(PdfWriterState& s, TextFlow& flow) {
  if (s.header.on) {
    putheader(s, flow);
    if (s.failed) return;
  }
  putpagefooter(s);
  endpage(s);
}

void pagebreak(PdfWriterState& s, TextFlow& flow) {
  closepage(s, flow);
  if (!s.failed) openpage(s, flow);
}

// Goes on in the next column, or on the next page after the last one.
void columnbreak(PdfWriterState& s, TextFlow& flow) {
  if (flow.column + 1 >= s.metrics.columns) {
    pagebreak(s, flow);
    return;
  }
  flow.column += 1;
  startcolumn(s, flow);
}

// The input line's number, right-aligned in the gutter on the baseline of
// the line drawn next: a string of its own beside the line's text, in the
// standard font, moved to and back from so that the line's own move to
// the next line stays as it is.
void putlinenumber(PdfWriterState& s, TextFlow& flow) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, flow.inputlines);
  const auto count = static_cast<size_t>(result.ptr - digits);
  if (flow.numbermoves.size() <= count) flow.numbermoves.resize(count + 1);
  std::pair<std::string, std::string>& moves = flow.numbermoves[count];
  if (moves.first.empty()) {
    const PageMetrics& m = s.metrics;
    const int64_t digit = (*m.glyphwidths)['0'];
    const int64_t width = static_cast<int64_t>(count) * digit * m.fontsize.tenthousandths / 1000;
    // From the line's start to the number's: back across the gutter, or
    // on to the column's right edge after the line.
    const int64_t x =
        flow.righttoleft ? m.columnwidth * 10000 - width : -m.fontsize.tenthousandths - width;
    const std::string down = fixedtext(m.leading);
    moves.first = fixedtext(Fixed4{x}) + " -" + down + " Td (";
    moves.second = ") Tj " + fixedtext(Fixed4{-x}) + " " + down + " Td";
  }
  beginartifact(s, nullptr);
  putcontent(s, {moves.first, std::string_view(digits, count), moves.second});
  endartifact(s);
}

// The least room between the glyphs of two lines, in thousandths of the
// font size.
constexpr int64_t kLineGap = 30;

// Points times 10^4 for thousandths of the font size.
int64_t scaled(const PdfWriterState& s, int64_t thousandths) {
  return thousandths * s.metrics.fontsize.tenthousandths / 1000;
}

// How far the next line must move down, beyond the leading, so that its
// glyphs stay clear of those of the line above (points * 10^4). Two lines
// in the standard font alone stay at the leading, as they always were.
int64_t extradrop(const PdfWriterState& s, const TextFlow& flow, const LineExtent& line) {
  if (flow.linecount == 0 || (line.standard && flow.above.standard)) return 0;
  const int64_t needed = scaled(s, int64_t{line.top} - flow.above.bottom + kLineGap);
  return std::max<int64_t>(0, needed - s.metrics.leading.tenthousandths);
}

// Whether a line, moved down by `drop` on the whole, still ends above the
// page number: its baseline a font size above the number's, as every line
// of the standard font is, and its lowest glyph clear of the number's
// digits.
bool abovepagenumber(const PdfWriterState& s, const TextFlow& flow, const LineExtent& line,
                     int64_t drop) {
  const PageMetrics& m = s.metrics;
  const int64_t baseline =
      (m.pageheight - m.texttop) * 10000 - (flow.linecount + 1) * m.leading.tenthousandths - drop;
  constexpr int64_t kDigitsAndGap = 750;
  const int64_t clear = std::max<int64_t>(1000, kDigitsAndGap - line.bottom);
  return baseline >= m.footery * 10000 + scaled(s, clear);
}

// Places the next piece, `line` tall, below the one before: on the next
// page when it would not stay clear of the page number on this one, and
// moved down when its glyphs would touch those above.
void placeline(PdfWriterState& s, TextFlow& flow, const LineExtent& line) {
  // Lines of the standard font alone after lines of their own kind stand
  // where they always did.
  if (line.standard && flow.above.standard && flow.drop == 0) {
    flow.above = line;
    return;
  }
  int64_t extra = extradrop(s, flow, line);
  if (flow.linecount > 0 && !abovepagenumber(s, flow, line, flow.drop + extra)) {
    columnbreak(s, flow);
    if (s.failed) return;
    extra = 0;
  }
  if (extra > 0) {
    putcontent(s, {"0 ", fixedtext(Fixed4{-extra}), " Td"});
    flow.drop += extra;
  }
  flow.above = line;
}

// The ways a line is laid out.
enum class Way { plain, measured, shaped };

// Begins the links of the piece about to be counted as the column's next
// line, which draws bytes [from, upto) of the line: from the column's
// text start, on the baseline placeline() gave it, as tall as its glyphs
// reach. Returns whether an address is on it.
bool startlinks(PdfWriterState& s, TextFlow& flow, size_t from, size_t upto,
                const LineExtent& extent, double scale) {
  const PageMetrics& m = s.metrics;
  const int64_t baseline = (m.pageheight - m.texttop) * 10000 -
                           (flow.linecount + 1) * m.leading.tenthousandths - flow.drop;
  const int64_t x = columnx(m, flow.column, flow.righttoleft) * 10000;
  // At least as tall as a line of the standard font, however low the
  // glyphs of the piece reach.
  LineExtent tall = extent;
  widen(tall, m.standardextent);
  return startlinkpiece(s, flow.links, {from, upto}, {x, baseline}, tall, scale);
}

// Links each address found on bytes [from, upto) of the line over the
// glyphs that draw its part there; advance(to) returns where the glyphs
// before byte `to` end, called with `to` only growing.
template <typename Advance>
void linkaddresses(PdfWriterState& s, TextFlow& flow, size_t from, size_t upto, Advance advance) {
  const std::vector<FoundAddress>& found = flow.links.found;
  for (size_t k = 0; k < found.size() && found[k].start < upto; ++k) {
    if (found[k].end <= from) continue;
    const int64_t left = advance(std::max(found[k].start, from));
    const int64_t right = advance(std::min(found[k].end, upto));
    linkrun(s, flow.links, k, {left, right});
  }
}

// The links of a piece of the plain flow, its glyphs the bytes of the
// escaped line at the standard font's widths, in the line's order.
void linkplainpiece(PdfWriterState& s, TextFlow& flow, std::string_view text, size_t from,
                    size_t upto, const LineExtent& extent) {
  if (!startlinks(s, flow, from, upto, extent, 1)) return;
  const std::array<uint16_t, 256>& widths = *s.metrics.glyphwidths;
  int64_t x = 0;
  size_t at = from;
  const auto advance = [&](size_t to) {
    while (at < to) {
      const size_t unit = text[at] == '\\' && at + 1 < to ? 2 : 1;
      x += widths[static_cast<unsigned char>(text[at + unit - 1])];
      at += unit;
    }
    return x;
  };
  linkaddresses(s, flow, from, upto, advance);
}

// The links of the piece the measured flow is about to draw, its glyphs
// the pending characters in the line's order (soft hyphens draw nothing
// inside it).
void linkmeasuredpiece(PdfWriterState& s, TextFlow& flow, size_t from, const LineExtent& extent) {
  const MeasuredLayout& layout = flow.measured;
  if (layout.count == 0) return;
  const size_t upto = layout.pending[layout.count - 1].end;
  if (!startlinks(s, flow, from, upto, extent, 1)) return;
  int64_t x = 0;
  size_t i = 0;
  size_t at = from;  // where character i begins
  const auto advance = [&](size_t to) {
    for (; i < layout.count && at < to; ++i) {
      const MeasuredCharacter& c = layout.pending[i];
      if ((c.breaks & kSoftHyphen) == 0) x += c.width;
      at = c.end;
    }
    return x;
  };
  linkaddresses(s, flow, from, upto, advance);
}

// The links of the piece the shaped flow drew last, its glyphs its
// clusters as they were placed.
void linkshapedpiece(PdfWriterState& s, TextFlow& flow, size_t from, size_t upto,
                     const LineExtent& extent) {
  const ShapedFlow& shaped = flow.shaped;
  if (shaped.count == 0) return;
  if (!startlinks(s, flow, from, upto, extent, shaped.scale)) return;
  const ShapedLine& line = shaped.line;
  for (const auto& [index, origin] : shaped.placed) {
    const ShapedCluster& cluster = line.clusters[index];
    const size_t start = line.windowstart + (cluster.first == 0 ? 0 : line.ends[cluster.first - 1]);
    linkglyph(s, flow.links, start, {origin, origin + cluster.width});
  }
  endlinkpiece(s, flow.links);
}

// A piece that draws nothing (an empty line, joiners alone): a tagged
// document only moves to the next line, drawing no empty string outside
// its structure. True when the piece was dealt with so.
bool skipemptypiece(PdfWriterState& s, bool empty) {
  if (!empty || !s.tagged.on) return false;
  putcontent(s, {"T*"});
  return true;
}

}  // namespace

// Loads the fonts with the first line that needs them. Returns false when
// none can be used; such lines then take "?" for what Windows-1252 lacks.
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

void startflow(PdfWriterState& s, TextFlow& flow) { openpage(s, flow); }

void putinputline(PdfWriterState& s, TextFlow& flow, std::string& line, LineCharacters characters) {
  bool beyond = characters != LineCharacters::windows1252;
  if (beyond && !openembeddedfonts(s)) {
    s.fonts.replaced += replacebeyond1252(*flow.measured.converter, line);
    beyond = false;
  }
  flow.inputlines += 1;
  if (flow.inputlines == 1 && beyond && (s.metrics.columns > 1 || s.metrics.gutter > 0) &&
      paragraphrighttoleft(s, line)) {
    // A right-to-left document fills its columns from the right, with the
    // numbers at the right margin.
    flow.righttoleft = true;
    startcolumn(s, flow);
  }
  if (line.find('\f') != std::string::npos) {
    pagebreak(s, flow);
    if (s.failed) return;
  } else if (flow.linecount >= s.metrics.maxlines) {
    columnbreak(s, flow);
    if (s.failed) return;
  }
  const auto tabsize = static_cast<size_t>(s.metrics.tabsize);
  Way way = Way::plain;
  if (!beyond) {
    startplainline(line, flow.scratch, tabsize);
  } else {
    expandutf8tabs(line, flow.scratch, tabsize);
    way = characters == LineCharacters::shaped ? Way::shaped : Way::measured;
    if (way == Way::shaped) {
      startshapedline(flow.shaped);
    } else {
      startmeasuredline(flow.measured);
    }
  }

  std::string_view text = line;
  const size_t last = text.find_last_not_of(' ');
  text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  bool links = s.links.on;
  if (links) {
    startlinkline(flow.links, text, way == Way::plain);
    links = !flow.links.none;
  }

  const auto maxchars = static_cast<size_t>(s.metrics.maxchars);
  // The rest of the line holds a form feed while it reaches past lastff.
  const void* ff = text.empty() ? nullptr : memrchr(text.data(), '\f', text.size());
  const size_t lastff = ff == nullptr
                            ? std::string_view::npos
                            : static_cast<size_t>(static_cast<const char*>(ff) - text.data());
  size_t offset = 0;
  for (;;) {
    switch (way) {
      case Way::plain: {
        const LineExtent extent{s.metrics.standardextent.top, s.metrics.standardextent.bottom,
                                true};
        placeline(s, flow, extent);
        if (s.failed) return;
        if (offset == 0 && s.metrics.gutter > 0) putlinenumber(s, flow);
        const size_t cut = piecelength(text.substr(offset), maxchars, flow.guard);
        if (!skipemptypiece(s, cut == 0)) {
          beginpiece(s, {});
          putplainpiece(s, text.substr(offset, cut));
          endpiece(s);
          if (links) linkplainpiece(s, flow, text, offset, offset + cut, extent);
        }
        offset = afterspaces(text, offset + cut);
        break;
      }
      case Way::measured: {
        const bool first = offset == 0;
        const LineExtent extent = nextmeasuredpiece(s, flow.measured, text, offset);
        placeline(s, flow, extent);
        if (s.failed) return;
        if (first && s.metrics.gutter > 0) putlinenumber(s, flow);
        if (links) linkmeasuredpiece(s, flow, offset, extent);
        if (skipemptypiece(s, flow.measured.count == 0)) {
          offset = text.size();
          break;
        }
        beginpiece(s, text);
        offset = drawmeasuredpiece(s, flow.measured, text);
        endpiece(s);
        break;
      }
      case Way::shaped: {
        const bool first = offset == 0;
        const LineExtent extent = nextshapedpiece(s, flow.shaped, text, offset);
        placeline(s, flow, extent);
        if (s.failed) return;
        if (first && s.metrics.gutter > 0) putlinenumber(s, flow);
        if (skipemptypiece(s, flow.shaped.count == 0)) {
          offset = text.size();
          break;
        }
        const size_t from = offset;
        beginpiece(s, text);
        offset = drawshapedpiece(s, flow.shaped, text);
        endpiece(s);
        if (links) linkshapedpiece(s, flow, from, offset, extent);
        break;
      }
    }
    flow.linecount += 1;
    if (offset >= text.size()) {
      endparagraph(s);
      return;
    }
    // A line may be long enough to take a while: a signal is answered
    // between its pieces.
    if (interrupted(s)) {
      fail(s, "Interrupted.");
      return;
    }
    if (lastff != std::string_view::npos && lastff >= offset) {
      pagebreak(s, flow);
      if (s.failed) return;
    } else if (flow.linecount >= s.metrics.maxlines) {
      columnbreak(s, flow);
      if (s.failed) return;
    }
  }
}

void endinputflow(PdfWriterState& s, TextFlow& flow) { closepage(s, flow); }

void endflow(PdfWriterState& s, TextFlow& flow) {
  closepage(s, flow);
  if (s.failed) return;
  if (s.fonts.replaced > 0) {
    warn(s, inttext(s.fonts.replaced) + " characters not in Windows-1252 were replaced by '?'.");
  }
  if (s.fonts.missing > 0) {
    warn(s, inttext(s.fonts.missing) + " characters have no glyph in the installed fonts.");
  }
}
