// The PDF objects: the frame of every document. Header, information
// dictionary, font, encoding and resources, page objects with their streams,
// page tree, cross-reference table and trailer. The third stage of a
// conversion: the text flow opens the pages and fills their content, and
// every line goes on to the output sink (output_sink.h).
//
// Objects are numbered as below, then per page n: 3n+4 page, 3n+5 contents,
// 3n+6 the contents' length. Text outside Windows-1252 adds, before the
// first page that draws with an embedded font, the resources object such
// pages share, and after the last page the embedded fonts' objects
// (font_objects.h), written before that resources object. A failure is
// reported through fail() and leaves s.failed set; the caller runs no
// further stage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/pdf_writer_state.h"

// The fixed objects, in the order of their numbers. The file holds them in
// another order: 1, 4, 5, 6, the pages, then 2 and 3.
inline constexpr int64_t kInfoObj = 1;       // document information
inline constexpr int64_t kCatalogObj = 2;    // catalog, written after the pages
inline constexpr int64_t kPagesObj = 3;      // page tree root, written after the catalog
inline constexpr int64_t kFontObj = 4;       // the standard font /F1
inline constexpr int64_t kEncodingObj = 5;   // its encoding
inline constexpr int64_t kResourcesObj = 6;  // the resources every page shares
inline constexpr int64_t kFixedObjects = 6;

// "D:" and fourteen digits of the current local date and time.
std::string creationdate();

void startpdf(PdfWriterState& s);
void putobjects(PdfWriterState& s);
// Begins a page: its content opens with the text state.
void startpage(PdfWriterState& s);
// Appends the concatenation of parts to the open page's content as a line.
void putcontent(PdfWriterState& s, std::initializer_list<std::string_view> parts);
// The three lines that show the page number at the foot of the open page.
void putpagefooter(PdfWriterState& s);
// Writes the complete page: its page object, its content stream (Flate
// compressed when it draws with an embedded font) and the stream's length.
void endpage(PdfWriterState& s);
void endpdf(PdfWriterState& s);

// A document information value as a PDF string: all-ASCII text as a literal
// string with \, ( and ) escaped, CR and LF as \r and \n and other control
// characters as octal escapes; anything else as
// UTF-16BE with a byte-order mark in hexadecimal form. Invalid UTF-8
// sequences become U+FFFD.
std::string pdfstring(std::string_view utf8);

// A font name as a PDF name (without the slash): bytes outside "!".."~",
// the delimiters ( ) < > [ ] { } / % and # itself become #XX.
std::string pdfname(std::string_view name);

// Records where object k begins and queues its first line. Fails when the
// offset no longer fits a cross-reference entry.
bool openobject(PdfWriterState& s, int64_t k);
