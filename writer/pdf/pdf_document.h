// The document's frame around the pages. Header, information
// dictionary, font, encoding and resources, page objects with their streams,
// page tree, cross-reference table and trailer. The third stage of a
// conversion: the text flow opens the pages and fills their content
// (page_content.h), and every line goes on to the output sink
// (output/output_sink.h).
//
// Objects are numbered as below (with the page count, its form takes 7 and
// written after the last page, and the pages' numbers move up by one), then
// per page n: 3n+4 page, 3n+5 contents,
// 3n+6 the contents' length. Text outside Windows-1252 adds, before the
// first page that draws with an embedded font, the resources object such
// pages share, and after the last page the embedded fonts' objects
// (font_objects.h), written before that resources object. A combined
// document's bookmarks (DocumentProgress::outline) follow, before the
// catalog: the outline's root and an item per input. A failure is
// reported through fail() and leaves s.failed set; the caller runs no
// further stage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/pdf_writer_state.h"
#include "pdf/pdf_objects.h"

// "D:" and fourteen digits of the current local date and time.
std::string creationdate();

void startpdf(PdfWriterState& s);
void putobjects(PdfWriterState& s);
// Begins a page: its content opens with the text state.
void startpage(PdfWriterState& s);
// The three lines that show the page number at the foot of the open page
// ("n of " with the page count).
void putpagefooter(PdfWriterState& s);
// With the header: its "Page n of " at the right and N after it, ending the
// open text object for the form and the rule under the header, and
// opening another for the foot.
void putheaderpage(PdfWriterState& s);
// Where the header's right part begins, points from the page's left edge.
double headerright(const PdfWriterState& s);
// With the page count: draws its form after the open page's text.
void putpagetotal(PdfWriterState& s);
// The resources' entry for the page count's form, when there is one.
void puttotalresource(PdfWriterState& s);
// Ends the open page. A page is written whole: its page object, its content
// stream (Flate compressed when it draws with an embedded font) and the
// stream's length; one that is compressed is written by the next endpage or
// by endpdf, its compression done on another thread in between.
void endpage(PdfWriterState& s);
void endpdf(PdfWriterState& s);
