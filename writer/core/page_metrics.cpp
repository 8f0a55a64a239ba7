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
// never higher than 25 points. Where that leaves it under 12 points, which
// printers may not reach, the page holds one line fewer.
void placepagenumber(PageMetrics& m) {
  constexpr int64_t kHighest = 25;
  constexpr int64_t kLowest = 12;
  for (;;) {
    const Fixed4 lastline{Fixed4FromInt(m.pageheight - kTextTop).tenthousandths -
                          m.maxlines * m.leading.tenthousandths};
    m.footery = std::min(kHighest,
                         floorpoints(Fixed4{lastline.tenthousandths - m.fontsize.tenthousandths}));
    if (m.footery >= kLowest || m.maxlines <= 1) return;
    m.maxlines -= 1;
  }
}

}  // namespace

std::string pagemetrics(const ConversionSettings& settings, PageMetrics& m) {
  const std::string& font = settings.FontName;
  const int16_t size = settings.FontSize;
  if (font.empty()) return "Font name is empty.";
  if (font.find('\0') != std::string::npos) return "Font name holds a NUL character.";
  if (size <= 0) return "Font size " + inttext(size) + " is not above 0.";
  // Both sides in points must be whole numbers a PDF reader accepts.
  constexpr double kLargestSide = 2147483647.0;
  const double width = static_cast<double>(settings.pwidth) * 72.0;
  const double height = static_cast<double>(settings.pheight) * 72.0;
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
  // The text starts 40 points below the top; 32 points stay at the foot.
  m.maxlines = static_cast<int64_t>(
      std::nearbyint(static_cast<double>(m.pageheight - 72) / Fixed4ToDouble(m.leading)));
  m.maxchars = static_cast<int64_t>(std::nearbyint(
      static_cast<double>(m.pagewidth) * widthfactor(standard) / Fixed4ToDouble(m.fontsize)));
  m.glyphwidths = glyphwidths(standard);
  m.standardextent = standardextent(standard);
  m.family = standard == StandardFont::courier     ? FontFamily::mono
             : standard == StandardFont::helvetica ? FontFamily::sans
                                                   : FontFamily::serif;
  m.footerx = static_cast<double>(m.pagewidth) / 2;
  if (m.maxlines < 1) {
    return "Page height " + settingtext(settings.pheight) +
           " inches leaves no room for a line at " + inttext(size) + " points.";
  }
  placepagenumber(m);
  if (m.maxchars < 2) {
    return "Page width " + settingtext(settings.pwidth) +
           " inches leaves room for fewer than 2 characters at " + inttext(size) + " points.";
  }
  return {};
}

int64_t lineroom(const PageMetrics& m) { return (m.pagewidth - 2 * kLeftMargin) * 1000 * 10000; }
