// What an archival document adds to the frame (--pdfa): the standard
// font's text drawn with the metric-compatible Liberation face embedded as a
// TrueType subset, the XMP metadata stream, the sRGB output intent with its
// ICC profile, and the document ID in the trailer. A document without it is
// written as before, byte for byte.
#pragma once

#include <ctime>
#include <string>

#include "core/pdf_writer_state.h"

// The dates of the information dictionary and of the metadata, with the
// time zone: "D:YYYYMMDDHHmmSS+hh'mm'" and "YYYY-MM-DDTHH:mm:SS+hh:mm".
std::string infodate(std::time_t when);
std::string xmpdate(std::time_t when);

// The metadata packet for the document information, every value escaped.
std::string xmppacket(const DocumentInfo& info, std::string_view producer);

// Writes /F1 as an embedded font, then the metadata and the colour
// profile, numbering them after the objects written so far. Fails the
// conversion when the face or the profile cannot be had.
void putarchivalobjects(PdfWriterState& s);
// The catalog's entries naming the metadata and the output intent.
void putarchivalcatalog(PdfWriterState& s);
// The trailer's /ID: two equal strings from a hash of the document's
// objects' offsets and its information.
void putdocumentid(PdfWriterState& s);
