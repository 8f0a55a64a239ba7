#include "core/page_metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "fonts/font_widths.h"

namespace {

// A setting as the person gave it: the shortest text that reads back as the
// same single-precision value.
std::string settingtext(float value) {
  char buf[32];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return {buf, result.ptr};
}

// The standard font a name stands for, letter case aside: Courier, Arial
// (metric-compatible with Helvetica) or, for every other name, Times-Roman.
enum class StandardFont { courier, helvetica, timesroman };

StandardFont standardfont(const std::string& fontname) {
  std::string lower(fontname);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "courier") return StandardFont::courier;
  if (lower == "arial") return StandardFont::helvetica;
  return StandardFont::timesroman;
}

// Characters per point of font size across a page width: Courier has the
// smallest budget, Arial the middle one, Times-Roman the largest.
double widthfactor(StandardFont font) {
  switch (font) {
    case StandardFont::courier: return 1.5;
    case StandardFont::helvetica: return 2;
    case StandardFont::timesroman: break;
  }
  return 2.2;
}

const std::array<uint16_t, 256>* glyphwidths(StandardFont font) {
  switch (font) {
    case StandardFont::courier: return &kCourierWidths;
    case StandardFont::helvetica: return &kHelveticaWidths;
    case StandardFont::timesroman: break;
  }
  return &kTimesRomanWidths;
}

// How far the standard font's glyphs reach above and below the baseline at
// most, in thousandths of the font size: its font bounding box.
GlyphExtent standardextent(StandardFont font) {
  switch (font) {
    case StandardFont::courier: return {805, -250};
    case StandardFont::helvetica: return {931, -225};
    case StandardFont::timesroman: break;
  }
  return {898, -218};
}

// The largest integer not above a Fixed4 value.
int64_t floorpoints(Fixed4 value) {
  const int64_t count = value.tenthousandths;
  return count >= 0 ? count / 10000 : -((-count + 9999) / 10000);
}

// The page number's baseline: below the descenders of a full page's last
// line, whose baseline lies maxlines leadings under the first line's, and
// never higher than half the bottom margin (25 points by default). Where that leaves it under 12
// points, which printers may not reach, the page holds one line fewer.
void placepagenumber(PageMetrics& m, int64_t highest) {
  constexpr int64_t kLowest = 12;
  const int64_t kHighest = std::max(highest, kLowest);
  for (;;) {
    const Fixed4 lastline{Fixed4FromInt(m.pageheight - m.texttop).tenthousandths -
                          m.maxlines * m.leading.tenthousandths};
    m.footery = std::min(kHighest,
                         floorpoints(Fixed4{lastline.tenthousandths - m.fontsize.tenthousandths}));
    if (m.footery >= kLowest || m.maxlines <= 1) return;
    m.maxlines -= 1;
  }
}

// The margins, columns and gutter: where the text stands on the page and
// how much a line and a page hold. The text matrix of the first line
// stands 10 points above the top margin (the line's ascenders reach about
// that far below it), and the lines end 18 points above the bottom one.
std::string textarea(const ConversionSettings& settings, StandardFont standard, PageMetrics& m) {
  const float margins[] = {settings.MarginTop, settings.MarginRight, settings.MarginBottom,
                           settings.MarginLeft};
  for (const float margin : margins) {
    if (!(margin >= 0 && margin <= 100000))
      return "Margin " + settingtext(margin) + " is out of range.";
  }
  const auto top = static_cast<int64_t>(std::nearbyint(settings.MarginTop));
  const auto right = static_cast<int64_t>(std::nearbyint(settings.MarginRight));
  const auto bottom = static_cast<int64_t>(std::nearbyint(settings.MarginBottom));
  m.left = static_cast<int64_t>(std::nearbyint(settings.MarginLeft));
  const int64_t textwidth = m.pagewidth - m.left - right;
  if (settings.TabSize < 1 || settings.TabSize > 16) {
    return "Tab size " + inttext(settings.TabSize) + " is not from 1 to 16.";
  }
  if (settings.Columns < 1 || settings.Columns > 4) {
    return "Columns " + inttext(settings.Columns) + " is not from 1 to 4.";
  }
  m.tabsize = settings.TabSize;
  m.texttop = top - 10;
  // The header's line and the room below it, where the rule goes.
  m.header = settings.Header ? static_cast<int64_t>(std::ceil(2 * Fixed4ToDouble(m.leading))) : 0;
  m.texttop += m.header;
  m.columns = settings.Columns;
  m.columngap = m.columns > 1 ? kColumnGap : 0;
  m.columnwidth = (textwidth - (m.columns - 1) * m.columngap) / m.columns;
  m.gutter = 0;
  m.numberdigits = 0;
  if (settings.LineNumbers) {
    // The digits, all as wide as each other in the standard fonts, and an
    // em of room before the text.
    constexpr int64_t kStreamDigits = 6;
    m.numberdigits = settings.LineNumberDigits > 0 ? settings.LineNumberDigits : kStreamDigits;
    const int64_t digit = (*glyphwidths(standard))['0'];
    m.gutter = (m.numberdigits * digit + 1000) * settings.FontSize / 1000 + 1;
  }
  m.linewidth = m.columnwidth - m.gutter;
  if (m.linewidth < 1 && (m.columns > 1 || m.gutter > 0)) {
    return "Page width leaves no room for a line beside the line numbers.";
  }
  m.maxlines = static_cast<int64_t>(std::nearbyint(
      static_cast<double>(m.pageheight - m.texttop - (bottom - 18)) / Fixed4ToDouble(m.leading)));
  // A budget of characters; the real glyph widths cut a piece shorter
  // where they must. Between the default margins it is counted over the
  // page's whole width, as it always was; a line of any other width counts
  // its own, close to what it holds, so that few pieces need cutting twice.
  // A line of Courier holds its width over 0.6 em characters, a sixth more
  // than the factor gives: that much more, so that none is cut short.
  const bool defaultwidth = m.linewidth == m.pagewidth - 2 * kLeftMargin;
  const double budgetwidth = defaultwidth ? static_cast<double>(m.pagewidth)
                                          : static_cast<double>(m.linewidth) *
                                                (standard == StandardFont::courier ? 7.0 / 6 : 1);
  m.maxchars = static_cast<int64_t>(
      std::nearbyint(budgetwidth * widthfactor(standard) / Fixed4ToDouble(m.fontsize)));
  m.footerx = static_cast<double>(m.left) + static_cast<double>(textwidth) / 2;
  m.textheight = m.pageheight - top - bottom;
  return {};
}

}  // namespace

int64_t columnx(const PageMetrics& m, int64_t column, bool righttoleft) {
  const int64_t at = righttoleft ? m.columns - 1 - column : column;
  return m.left + at * (m.columnwidth + m.columngap) + (righttoleft ? 0 : m.gutter);
}

std::string pagemetrics(const ConversionSettings& settings, PageMetrics& m) {
  const std::string& font = settings.FontName;
  const int16_t size = settings.FontSize;
  const bool landscape = settings.Landscape;
  if (font.empty()) return "Font name is empty.";
  if (font.find('\0') != std::string::npos) return "Font name holds a NUL character.";
  if (size <= 0) return "Font size " + inttext(size) + " is not above 0.";
  // Both sides in points must be whole numbers a PDF reader accepts.
  constexpr double kLargestSide = 2147483647.0;
  const double width = static_cast<double>(landscape ? settings.pheight : settings.pwidth) * 72.0;
  const double height = static_cast<double>(landscape ? settings.pwidth : settings.pheight) * 72.0;
  if (!(width >= 0.5 && width <= kLargestSide) || !(height >= 0.5 && height <= kLargestSide)) {
    return "Page size " + settingtext(settings.pwidth) + " x " + settingtext(settings.pheight) +
           " inches is out of range.";
  }
  // Every rounding is to the nearest integer, ties to even.
  const StandardFont standard = standardfont(font);
  m.fontname = font;
  m.rotation = settings.Rotation;
  m.pagewidth = static_cast<int64_t>(std::nearbyint(width));
  m.pageheight = static_cast<int64_t>(std::nearbyint(height));
  m.fontsize = Fixed4FromInt(size);
  m.leading = Fixed4FromDouble(size * 1.2);
  std::string problem = textarea(settings, standard, m);
  if (!problem.empty()) return problem;
  m.glyphwidths = glyphwidths(standard);
  m.standardextent = standardextent(standard);
  m.family = standard == StandardFont::courier     ? FontFamily::mono
             : standard == StandardFont::helvetica ? FontFamily::sans
                                                   : FontFamily::serif;
  if (m.maxlines < 1) {
    return "Page height " + settingtext(landscape ? settings.pwidth : settings.pheight) +
           " inches leaves no room for a line at " + inttext(size) + " points.";
  }
  placepagenumber(m, static_cast<int64_t>(settings.MarginBottom) / 2);
  if (m.maxchars < 2) {
    return "Page width " + settingtext(landscape ? settings.pheight : settings.pwidth) +
           " inches leaves room for fewer than 2 characters at " + inttext(size) + " points.";
  }
  return {};
}

int64_t lineroom(const PageMetrics& m) { return m.linewidth * 1000 * 10000; }
