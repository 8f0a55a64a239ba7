// The embedded fonts' objects, written after the last page: for every font
// a page drew with, a Type0 font (Identity-H) with its CIDFontType2
// descendant, widths, font descriptor, the subset of the font's glyphs
// (FontFile2), the CID-to-glyph map and a ToUnicode map that gives back the
// characters; then the resources object that pages with embedded fonts
// share. Part of the PDF stage, called by endpdf (pdf_document.h).
#pragma once

#include <string>

#include "core/pdf_writer_state.h"

void putembeddedfonts(PdfWriterState& s);

// The six capital letters that tag a subset's name, made from the font's
// name and its glyphs, so the same text gives the same name.
std::string subsettag(const std::string& fontname, const std::string& glyphs);
