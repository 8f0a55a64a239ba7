// The page a conversion's settings make: its size in points, the font size
// and leading, how many characters a line and how many lines a page hold,
// and where the page number stands.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "conversion_settings.h"
#include "core/number_text.h"
#include "fonts/font_services.h"

struct PageMetrics {
  std::string fontname;    // the base font's name as given, case unchanged
  int16_t rotation = 0;    // degrees, as given
  int64_t pagewidth = 0;   // points
  int64_t pageheight = 0;  // points
  Fixed4 fontsize;         // points
  Fixed4 leading;          // points between baselines
  int64_t maxlines = 0;    // text lines a page holds
  int64_t maxchars = 0;    // characters a text line holds
  double footerx = 0;      // x of the page number, points
  int64_t footery = 0;     // y of the page number, points
  // The text area: where its left edge stands, where the first line's text
  // matrix stands below the page's top, and the columns it is split into,
  // each `columnwidth` wide and `columngap` apart (all in points).
  int64_t left = 50;
  int64_t texttop = 40;
  // How far the header line, when there is one, moved the text down.
  int64_t header = 0;
  int64_t columns = 1;
  int64_t columnwidth = 0;
  int64_t columngap = 0;
  // Each input line's number in a gutter this wide (points, 0 for none)
  // beside the column's text, holding `numberdigits` digits at most.
  int64_t gutter = 0;
  int64_t numberdigits = 0;
  // How wide a text line is: the column less the gutter, points.
  int64_t linewidth = 0;
  int64_t tabsize = 8;     // a tab reaches to the next multiple of this
  int64_t textheight = 0;  // between the top and bottom margins, points
  // The advance widths of the font's glyphs by Windows-1252 byte, in
  // thousandths of the font size.
  const std::array<uint16_t, 256>* glyphwidths = nullptr;
  // How far its glyphs reach above and below the baseline at most.
  GlyphExtent standardextent;
  // The installed fonts text outside Windows-1252 is drawn with.
  FontFamily family = FontFamily::serif;
};

// Where a text line begins by default, in points from the page's left
// edge: the default margin on every side.
inline constexpr int64_t kLeftMargin = 50;

// Where the first line's text matrix lies below the page's top by default,
// in points: 10 points above the top margin.
inline constexpr int64_t kTextTop = 40;

// The least width and height of the text area that margins given on
// purpose may leave, points.
inline constexpr int64_t kLeastTextArea = 72;

// The room between two columns, points.
inline constexpr int64_t kColumnGap = 18;

// Where the text line of column `column` (0 the first filled) begins, in
// points from the page's left edge: the columns fill from the right when
// `righttoleft`, and the gutter stands at the column's right then.
int64_t columnx(const PageMetrics& m, int64_t column, bool righttoleft);

// Computes the metrics for the settings. Returns an empty string when they
// give a usable page, otherwise a message naming the setting that is out of
// range.
std::string pagemetrics(const ConversionSettings& settings, PageMetrics& metrics);

// The room for a line drawn with embedded fonts, the line's width: a piece fits while its width
// (thousandths of the font size) times the font size (ten-thousandths of a point) is at most this.
int64_t lineroom(const PageMetrics& m);

// The most characters a piece drawn with embedded fonts holds: a piece ends
// where the width runs out, or after this many characters of text that
// draws next to nothing (marks, joiners, controls), or on a page hundreds
// of inches wide, so that the work and memory for a piece stay small.
constexpr size_t kPieceCharacters = 4096;
