#include "page_metrics.h"

#include <charconv>
#include <cmath>

namespace {

// A setting as the person gave it: the shortest text that reads back as the
// same single-precision value.
std::string settingtext(float value) {
  char buf[32];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return {buf, result.ptr};
}

// Characters per point of font size across a page width: Courier is the
// narrowest budget, Arial the middle one, every other name Times-Roman's.
double widthfactor(const std::string& fontname) {
  std::string lower(fontname);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "courier") return 1.5;
  if (lower == "arial") return 2;
  return 2.2;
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
  m.fontname = font;
  m.rotation = settings.Rotation;
  m.pagewidth = static_cast<int64_t>(std::nearbyint(width));
  m.pageheight = static_cast<int64_t>(std::nearbyint(height));
  m.fontsize = Fixed4FromInt(size);
  m.leading = Fixed4FromDouble(size * 1.2);
  // The text starts 40 points below the top and keeps 32 points at the foot.
  m.maxlines = static_cast<int64_t>(
      std::nearbyint(static_cast<double>(m.pageheight - 72) / Fixed4ToDouble(m.leading)));
  m.maxchars = static_cast<int64_t>(std::nearbyint(static_cast<double>(m.pagewidth) *
                                                   widthfactor(font) / Fixed4ToDouble(m.fontsize)));
  m.footerx = static_cast<double>(m.pagewidth) / 2;
  m.footery = 25;
  if (m.maxlines < 1) {
    return "Page height " + settingtext(settings.pheight) +
           " inches leaves no room for a line at " + inttext(size) + " points.";
  }
  if (m.maxchars < 2) {
    return "Page width " + settingtext(settings.pwidth) +
           " inches leaves room for fewer than 2 characters at " + inttext(size) + " points.";
  }
  return {};
}
