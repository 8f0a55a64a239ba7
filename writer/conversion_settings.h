// What one conversion is asked for: the document information and the font
// and page settings. The defaults here are the program's defaults, for the
// window, the command line and the tool alike.
#pragma once

#include <cstdint>
#include <string>

#include "version.h"

struct ConversionSettings {
  // Document information, UTF-8 as typed.
  std::string TextAuthor;
  std::string TextCreator = ProductText();
  std::string TextKeywords;
  std::string TextSubject;
  std::string TextTitle;
  // The standard font's name: "Courier", "Times-Roman" or "Arial" from the
  // window and the tool; any other text is written as given and measured as
  // Times-Roman.
  std::string FontName = "Times-Roman";
  int16_t FontSize = 10;  // points
  int16_t Rotation = 0;   // degrees, written as given
  float pwidth = 8.5F;    // page width, inches
  float pheight = 11.0F;  // page height, inches
  // The page's layout. Margins in points from each edge; the page number
  // stands in the bottom one.
  float MarginTop = 50;
  float MarginRight = 50;
  float MarginBottom = 50;
  float MarginLeft = 50;
  int16_t TabSize = 8;       // columns a tab reaches to a multiple of, 1 to 16
  bool Landscape = false;    // width and height swapped before the layout
  int16_t Columns = 1;       // text columns on a page, 1 to 4
  bool LineNumbers = false;  // each input line's number in a gutter
  // The most digits a line number has; 0 for a stream of unknown length,
  // whose gutter takes up to 6.
  int16_t LineNumberDigits = 0;
  // The input's encoding: empty for UTF-8, UTF-16 with a byte-order mark or
  // Windows-1252 as they come; "auto" to detect it; or any name iconv knows.
  std::string Encoding = {};
  // The page number at the foot reads "n of N".
  bool PageCount = false;
  // An archival document: every font embedded, XMP metadata, an sRGB
  // output intent and a document ID (pdfa_objects.h).
  bool PdfA = false;
  // A tagged document for screen readers: a structure tree with a
  // paragraph per line, the language, the title shown. PdfA implies it.
  bool Tagged = false;
  // A header line over each page's text: the input's name (or HeaderText
  // when it is not empty), its modification time and "Page n of N".
  bool Header = false;
  // Each http://, https:// and mailto: address in the text is a link over
  // the glyphs that draw it.
  bool Links = false;
  std::string HeaderText = {};
  // A tagged document's language as a BCP 47 tag; empty for the user's
  // locale's.
  std::string Language = {};
};
