// A strict reader for the documents this program writes: it follows the
// cross-reference table and the page tree, checks that the objects follow
// one another in the order they are written with nothing between them,
// every offset and stream length, inflates the compressed streams, and
// reads each content stream line by line against the exact forms a page
// may hold. The fonts embedded for text outside Windows-1252 are read down
// to their TrueType tables: the widths, the CID-to-glyph map and the
// ToUnicode map must agree with the font program and with each other, and
// every CID must be drawn (the order the pages first draw them in is given
// for the tests to check). Anything else (an injected operator, a string
// that swallows the rest of the page, an object too many) is an error.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Characters in one font, as one string of a drawn line shows them.
struct CheckedRun {
  int font = 1;                 // k of /Fk: 1 the standard font, 2 on the embedded fonts
  std::vector<uint16_t> codes;  // Windows-1252 bytes in /F1, CIDs in an embedded font
  std::string text;             // as UTF-8, embedded CIDs through the ToUnicode map
  // In a positioned line: the TJ number just before the string (0 when
  // none), thousandths of the font size it moves the string back by; and
  // the text rise it is drawn at, as written ("0" when none).
  int64_t adjust = 0;
  std::string rise = "0";
  // In a positioned line: the span (an index in CheckedLine::spans) the
  // string is drawn in, -1 when none.
  int span = -1;
};

struct CheckedLine {
  // Drawn in runs, as a piece of a line holding characters outside
  // Windows-1252 is; otherwise one string in /F1 shown alone, as a line in
  // Windows-1252 is and as a piece of any line is when it holds only
  // characters of the standard font.
  bool unicode = false;
  // Drawn in runs as glyphs with positions: TJ arrays, perhaps at a text
  // rise, as a shaped or right-to-left piece is. Such a line is drawn in
  // runs too (`unicode`).
  bool positioned = false;
  // A positioned line too wide for the margins is drawn at a horizontal
  // scale (Tz) below 100 per cent, set back to 100 at its end.
  double scale = 100;
  std::vector<CheckedRun> runs;  // one a string, in drawing order
  // The text of each span of a positioned line ("/Span << /ActualText
  // (UTF-16BE) >> BDC" to "EMC", around one or more TJ arrays), as UTF-8:
  // the line's text holds it in place of its strings' text.
  std::vector<std::string> spans;
  // How far the line is moved down beyond the leading ("0 -d Td" before its
  // T*), in points, and where its baseline lies on the page.
  double drop = 0;
  double baseline = 0;
  // Where the line's text starts (the x of its text matrix, points) and
  // the column it is in, 0 for the page's first ("1 0 0 1 x y Tm" before
  // a line starts a column at the top).
  double x = 0;
  int column = 0;
  // The line's number, drawn before it on its baseline ("dx -L Td (n) Tj
  // -dx L Td" before its T*), and where it starts; empty when none.
  std::string number;
  double numberx = 0;
};

// A link annotation of a page: its rectangle (left, bottom, right, top,
// points) and the address it opens, as written.
struct CheckedLink {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string uri;
};

struct CheckedPage {
  // The text lines: a line drawn in runs as UTF-8, any other line as its
  // Windows-1252 bytes.
  std::vector<std::string> lines;
  std::vector<CheckedLine> drawn;  // each of `lines` as it is drawn
  bool embedded = false;           // draws with an embedded font: compressed, own resources
  std::string pagenumber;          // the footer's string
  std::string fontsize;            // operand of the font lines
  std::string leading;             // operand of TL
  std::string left;                // x operand of the opening Tm
  std::string top;                 // y operand of the opening Tm
  std::string footerx;             // x operand of the footer's Tm
  std::string footery;             // y operand of the footer's Tm
  // With the page count, the footer's string is "n of " and the count's
  // form is drawn after ET at (totalx, footery): the x as written.
  std::string totalx;
  std::string rotate;  // the page's /Rotate
  // With the header: its parts on the header's line (at y `headery`, the
  // Tm before each part's T*), each its text and where it starts; "Page n
  // of " at `headerpagex`, N's form at `headertotalx`, and the rule's y.
  std::vector<std::string> header;
  std::vector<double> headerx;
  std::string headery;
  std::string headerpage;
  std::string headerpagex;
  std::string headertotalx;
  std::string ruley;
  // Its link annotations, in the order of its /Annots, each an object of
  // its own right after the page's length object.
  std::vector<CheckedLink> links;
};

// A component of a composite glyph: its glyph in the font program and,
// where it is set at an offset without a scale, the offset and its ink
// there (xmin, ymin, xmax, ymax), thousandths of the font size.
struct CheckedComponent {
  uint16_t glyph = 0;
  int64_t x = 0, y = 0;
  std::array<int64_t, 4> ink{};
};

// An embedded font subset, by CID (the vectors hold CID 1 first).
struct CheckedFont {
  std::string basefont;           // as written after the slash: "ABCDEF+LiberationSerif"
  std::string name;               // the font's own name, without the subset tag
  std::vector<int64_t> widths;    // from /W, thousandths of the font size
  std::vector<int64_t> advances;  // each CID's glyph's own advance in the font program
  // From the ToUnicode map, as UTF-8, at most 8 UTF-16 code units each;
  // "" for a CID without text.
  std::vector<std::string> texts;
  std::vector<uint16_t> glyphs;    // from the CID-to-glyph map
  std::vector<uint16_t> firstuse;  // the CIDs in the order the pages first draw them
  // How far each CID's glyph reaches above and below the baseline, from
  // its outline's box in the font program, in thousandths of the font size.
  std::vector<std::pair<int64_t, int64_t>> extents;
  // Each CID's glyph's outline bounds in the font program (xmin, ymin,
  // xmax, ymax), thousandths of the font size; zeros for a glyph without one.
  std::vector<std::array<int64_t, 4>> inks;
  // Each CID's glyph's components when it is a composite glyph, empty for
  // a simple one. A composite's box is checked to be its components' boxes
  // where it sets them.
  std::vector<std::vector<CheckedComponent>> components;
  int64_t glyphcount = 0;           // glyphs in the font program
  std::vector<std::string> tables;  // the font program's table tags
};

// A bookmark of a combined document: its title as UTF-8 and the index of
// the page it opens, 0 for the first.
struct CheckedBookmark {
  std::string title;
  size_t page = 0;
};

struct CheckedPdf {
  std::string error;  // empty when the document passed every check
  std::vector<CheckedPage> pages;
  std::map<std::string, std::string> info;  // raw value text of each key
  std::string basefont;                     // /BaseFont's name, as written
  std::string mediabox;
  std::vector<CheckedFont> fonts;  // /F2, /F3, ... in order
  int64_t objects = 0;             // /Size - 1
  // The page count every page's foot shows through its form, as the form
  // draws it; "" when the document has none.
  std::string pagetotal;
  // The outline's items in order, each opening its page whole; empty when
  // the catalog names no outline.
  std::vector<CheckedBookmark> outline;
};

CheckedPdf checkpdf(const std::string& bytes);

// The embedded fonts' own names (no subset tag), /F2 first.
std::vector<std::string> fontnames(const CheckedPdf& pdf);

// The width a drawn line takes, in thousandths of the font size, as a PDF
// reader advances over it: /F1's bytes by `standard`, the standard font's
// widths, and each CID by its font's /W, less the TJ numbers, at the line's
// horizontal scale (rounded down).
int64_t drawnwidth(const CheckedPdf& pdf, const CheckedLine& line,
                   const std::array<uint16_t, 256>& standard);

// Decodes a PDF literal string body (between the outer parentheses).
std::string unescapeliteral(const std::string& body);

// Decodes an Info value as written: a literal string or <FEFF...> UTF-16BE
// hex string, returned as UTF-8.
std::string decodeinfo(const std::string& value);

// The character a Windows-1252 byte stands for; the five bytes it leaves
// undefined stand for the C1 controls of their value.
uint32_t windows1252character(unsigned char byte);

std::string readfile(const std::string& path);
void writefile(const std::string& path, const std::string& bytes);
