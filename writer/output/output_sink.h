// The output sink: every line of a PDF passes through putline(), which counts
// its bytes (the offsets and lengths of the objects are made from that count)
// and writes the queue to the output in blocks of a little over 32000 bytes.
// The fourth stage of a conversion, between the PDF document and the output
// file (output_file.h).
#pragma once

#include <initializer_list>
#include <string_view>

#include "core/pdf_writer_state.h"

// Queues one line and its CR; writes the queue when it holds more than 32000
// characters or when forceflush is set. A write failure is reported once and
// marks the conversion failed; nothing more is written after it.
void putline(PdfWriterState& s, std::string_view linetext, bool forceflush = false);

// Queues the concatenation of parts as one line (no temporary string).
void putparts(PdfWriterState& s, std::initializer_list<std::string_view> parts,
              bool forceflush = false);

// Queues bytes as they are, without a CR: a stream's data.
void putbytes(PdfWriterState& s, std::string_view bytes);

// Closes the output descriptor if this conversion opened it. Returns false
// (after reporting) when closing failed.
bool closesink(PdfWriterState& s);
