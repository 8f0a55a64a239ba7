// The links of a page: one annotation object each, numbered and written
// right after the page's own objects, once its content is complete, and
// named by the page's /Annots entry. Each is a URI action over the
// rectangle of the glyphs that draw a piece of an address, without a
// border, and marked for printing as archival documents want.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pdf_writer_state.h"

// The page object's /Annots line for `links`, numbered from `first`;
// nothing when the page has none.
void putannotsentry(PdfWriterState& s, const std::vector<PageLink>& links, int64_t first);

// Writes the annotation objects of `links`, numbered from `first`.
void putlinkannotations(PdfWriterState& s, const std::vector<PageLink>& links, int64_t first);
