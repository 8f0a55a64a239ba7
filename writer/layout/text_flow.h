// The text flow: lines to pages. Each line read from the input takes one of
// three ways: a line in Windows-1252 is drawn with the standard font
// (plain_flow.h); a line holding characters Windows-1252 lacks is drawn with
// embedded fonts, measured character by character (measured_flow.h), or
// shaped with its whole window as context when it holds a script that needs
// it or any right-to-left character (shaped_flow.h). Whichever way, the line
// keeps its indentation, loses its trailing spaces, is cut into pieces that
// fit a text line, and fills the pages; a page ends when its lines are used
// up or a line holds a form feed. Lines follow each other at the leading,
// unless the glyphs of two lines would touch (marks stacked high above
// Myanmar or Tibetan letters, say): then the lower one moves down as far as
// they need, and the page ends where the next line would no longer stay
// clear of the page number. Between the input reader, which the entry
// (convert_to_pdf.h) connects to it, and the document's frame
// (pdf/pdf_document.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/character_sets.h"
#include "core/pdf_writer_state.h"
#include "layout/link_addresses.h"
#include "layout/measured_flow.h"
#include "layout/plain_flow.h"
#include "layout/shaped_flow.h"

// What the flow carries from line to line.
struct TextFlow {
  TextFlow(const PageMetrics& m, const Windows1252Converter& converter) : guard(m) {
    measured.converter = &converter;
    shaped.converter = &converter;
    headermeasured.converter = &headerconverter;
    headershaped.converter = &headerconverter;
  }
  WidthGuard guard;
  int64_t linecount = 0;     // text lines counted in the open column
  int64_t column = 0;        // the column filled, 0 the first on the page
  int64_t inputlines = 0;    // input lines begun, for their numbers
  bool righttoleft = false;  // the document's first line runs right to left
  // The moves around a line number of each count of digits: to it and "(",
  // and ") Tj" and back; made once each.
  std::vector<std::pair<std::string, std::string>> numbermoves;
  LineExtent above;         // how tall the line drawn last on the page is
  int64_t drop = 0;         // how far the page's lines moved down to stay apart, points * 10^4
  std::string scratch;      // room for a line's next form
  MeasuredLayout measured;  // lines with characters Windows-1252 lacks
  ShapedFlow shaped;        // and of them, lines that are shaped
  // The header's parts are laid out as lines are, apart from the line they
  // may interrupt at a page's end.
  Windows1252Converter headerconverter;
  MeasuredLayout headermeasured;
  ShapedFlow headershaped;
  std::string headertext;
  LinkScan links;  // the addresses of the line drawn, when they are links
};

// Opens the first page.
void startflow(PdfWriterState& s, TextFlow& flow);
// Loads the fonts with the first line that needs them (or at the end of an
// archival document, for its standard font). Returns false when none can
// be used.
bool openembeddedfonts(PdfWriterState& s);

// Lays one input line out into the open page and the pages after it. A line
// with characters Windows-1252 lacks (`characters`), without fonts to draw
// them, takes "?" for each. Stops between pieces when the conversion is
// interrupted.
void putinputline(PdfWriterState& s, TextFlow& flow, std::string& line, LineCharacters characters);

// Closes the last page of one input of a combined document; the next input
// opens a page of its own with startflow, on a flow of its own.
void endinputflow(PdfWriterState& s, TextFlow& flow);

// Closes the last page, and warns once about characters that became "?"
// and once about characters no font has.
void endflow(PdfWriterState& s, TextFlow& flow);
