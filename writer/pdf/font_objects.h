// The embedded fonts' objects, written after the last page: for every font
// a page drew with, a Type0 font (Identity-H) with its CIDFontType2
// descendant, widths, font descriptor, the subset of the font's glyphs
// (FontFile2), the CID-to-glyph map and a ToUnicode map that gives back the
// characters; then the resources object that pages with embedded fonts
// share. Part of the PDF stage, called by endpdf (pdf_document.h).
#pragma once

#include <string>

#include "core/pdf_writer_state.h"
#include "fonts/font_services.h"

void putembeddedfonts(PdfWriterState& s);

// The six capital letters that tag a subset's name, made from the font's
// name and its glyphs, so the same text gives the same name.
std::string subsettag(const std::string& fontname, const std::string& glyphs);

// Writes object `descriptor`: the font descriptor of an embedded TrueType
// font program (object `file`) named `name`, with the facts read from the
// font and its flags (symbolic or not).
bool putfontdescriptor(PdfWriterState& s, int64_t descriptor, const std::string& name,
                       const FontFacts& facts, bool symbolic, int64_t file);
