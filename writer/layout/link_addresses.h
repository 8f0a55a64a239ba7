// The addresses of a line that become links: http://, https:// and
// mailto: addresses, the scheme in any case, after anything but a letter or
// a digit. An address runs to the first space, control character, angle
// bracket or quote (and, in UTF-8 text, Unicode space, quotation mark or
// CJK punctuation); sentence punctuation at its end and closing brackets
// it does not open are left out. A scheme with nothing after it, or an
// address longer than kLongestAddress bytes, is no link.
//
// A line is looked at as it is drawn, piece by piece: the addresses are
// found ahead of each piece and forgotten behind it, so that the memory
// they take follows the piece, not the line. Each flow tells the glyphs of
// a drawn piece (the bytes of the line each draws and where it stands);
// the glyphs of one address that stand next to each other on it make one
// link on the open page, pointing at the whole address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf_writer_state.h"
#include "layout/line_extent.h"

inline constexpr size_t kLongestAddress = 2048;

// An address's bytes in the line.
struct FoundAddress {
  size_t start = 0;
  size_t end = 0;
};

struct LinkScan {
  std::string_view text;
  // The line is escaped Windows-1252 (as the plain flow draws it), not
  // UTF-8.
  bool escaped = false;
  size_t scanned = 0;               // bytes looked through for addresses
  size_t floor = 0;                 // where the last address found stops
  bool none = false;                // the line holds no colon, so no address
  std::vector<FoundAddress> found;  // by start, none behind the piece
  // The piece being drawn: where its line starts and its baseline
  // (ten-thousandths of a point), how far its glyphs reach up and down,
  // the font size and the horizontal scale its glyphs are drawn at.
  int64_t x = 0;
  int64_t baseline = 0;
  LineExtent extent;
  int64_t fontsize = 0;
  double scale = 1;
  // The run of glyphs of one address open on the piece: its address (an
  // index in `found`, or -1 for none) and its left and right, in
  // thousandths of the font size from the line's start.
  int64_t run = -1;
  int64_t left = 0;
  int64_t right = 0;
  std::string uri;  // room for an address as a URI
};

// Readies the scan for a line of `text`.
void startlinkline(LinkScan& scan, std::string_view text, bool escaped);

// Where a drawn line starts on the page: its text's left edge and its
// baseline, ten-thousandths of a point.
struct LinePlace {
  int64_t x = 0;
  int64_t baseline = 0;
};

// Where a glyph or a run of glyphs stands on a drawn line: its left and
// right edges, thousandths of the font size from the line's start.
struct GlyphSpan {
  int64_t left = 0;
  int64_t right = 0;
};

// Begins a piece that draws the bytes `piece` of the line, from `place`
// at `scale`, and finds the addresses up to its end. Returns whether any
// of them is on the piece: only then need its glyphs be told.
bool startlinkpiece(const PdfWriterState& s, LinkScan& scan, FoundAddress piece, LinePlace place,
                    const LineExtent& extent, double scale);

// Finds the addresses that begin before `upto`.
void findaddresses(LinkScan& scan, size_t upto);

// A glyph of the piece, drawing the bytes of the line from `start` on,
// standing at `span`. The piece's glyphs are told in the order they
// stand, left to right.
void linkglyph(PdfWriterState& s, LinkScan& scan, size_t start, GlyphSpan span);

// Glyphs of the piece standing at `span` that draw the address `address`
// (an index in `found`): a link. For flows whose glyphs stand in the
// line's order, which find the runs themselves.
void linkrun(PdfWriterState& s, LinkScan& scan, size_t address, GlyphSpan span);

// Ends the piece: its last run of an address becomes a link.
void endlinkpiece(PdfWriterState& s, LinkScan& scan);

// The bytes [start, end) of a line as a URI: UTF-8 (from Windows-1252 when
// `escaped`, the line's escapes undone), each byte outside printable ASCII
// and each character a URI may not hold as %XX.
void addressuri(std::string_view text, size_t start, size_t end, bool escaped, std::string& uri);
