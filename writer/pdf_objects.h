// The frame of every document: header, information dictionary, font,
// encoding and resources, page objects with their streams, page tree,
// cross-reference table and trailer.
//
// Object numbers: 1 information dictionary, 2 catalog, 3 page tree root,
// 4 font, 5 encoding, 6 resources, then per page n: 3n+4 page, 3n+5 contents,
// 3n+6 the contents' length. A failure is reported through fail() and leaves
// s.failed set; the caller runs no further stage.
#pragma once

#include <cstdint>
#include <string>

#include "pdf_writer_state.h"

// "D:" and fourteen digits of the current local date and time.
std::string creationdate();

void startpdf(PdfWriterState& s);
void putobjects(PdfWriterState& s);
// Begins a page and returns the byte offset at which its stream data begins.
int64_t startpage(PdfWriterState& s);
// The three lines that show the page number at the foot of the open page.
void putpagefooter(PdfWriterState& s);
void endpage(PdfWriterState& s, int64_t streamstart);
void endpdf(PdfWriterState& s);
