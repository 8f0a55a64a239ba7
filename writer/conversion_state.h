// The entry's conversion on a state the caller keeps, for the tests and the
// benchmark that look at what a stage did (the fonts a document drew with)
// or set its limits (the bytes per read, the largest offset) before it
// runs. The front ends call ConvertToPDF (convert_to_pdf.h).
#pragma once

#include "conversion_request.h"
#include "core/pdf_writer_state.h"

// Converts as ConvertToPDF does, on `s`, with `metrics` instead of the page
// metrics of the request's settings when given (the layout's tests use
// small pages); the document's embedded fonts stay open for the caller to
// look at, and to close (closeembeddedfonts).
bool convertonstate(PdfWriterState& s, const ConversionRequest& request,
                    const PageMetrics* metrics = nullptr);
