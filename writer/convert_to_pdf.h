// The writer's entry point: one text file in, one PDF file out.
//
// A conversion runs through these stages, each in its own file:
//   input_reader   the file's bytes to lines of Windows-1252 text
//   text_flow      lines to pieces of text lines, and pages
//   pdf_objects    the document's frame: header, objects, pages, xref table
//   output_sink    every line counted and queued, written in blocks
//   output_file    the output path's checks, and cleaning up after a failure
// on one PdfWriterState (pdf_writer_state.h).
#pragma once

#include <string>

#include "conversion_settings.h"
#include "input/input_reader.h"
#include "core/pdf_writer_state.h"
#include "layout/text_flow.h"

// Converts the text file `filename` into the PDF `outputfile`. Paths are in
// the file system's own encoding. Failures and warnings go to s.reporter.
// Returns true when the document was completed. Every check (the input, the
// settings, the output) comes before anything is touched; after a failure
// no later stage runs and an output file this call made is removed.
bool ConvertToPDF(PdfWriterState& s, const std::string& filename, const std::string& outputfile,
                  const ConversionSettings& settings);
