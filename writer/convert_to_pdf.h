// The writer's entry point: one text file in, one PDF file out. A front end
// (the command line, the window) fills one request and gets whether the
// document was completed; everything else is the writer's own business.
//
// One byte of input passes these rooms, each a folder of writer/:
//   input/    the file's bytes, block by block, to lines: byte-order marks,
//             UTF-16, line ends across blocks, UTF-8 to Windows-1252 where
//             it has the characters
//   layout/   lines to pieces of text lines and to pages: the Windows-1252
//             flow, the measured flow for text in embedded fonts, the shaped
//             flow for scripts that need shaping and right-to-left text,
//             with the character classes, break rules and bidi levels
//   pdf/      the page content, the document's frame around the pages, the
//             embedded fonts' objects, object numbers, PDF strings
//   output/   every line counted and queued, written in blocks; the output
//             file's checks, its temporary file, and cleaning up
// on one PdfWriterState (core/: the state, page metrics, number text,
// character sets), with the fonts of fonts/ (the font services module for
// text Windows-1252 lacks, and the records of the fonts a document embeds).
// This entry opens the input, connects the input reader to the text flow,
// and runs the stages in order.
#pragma once

#include <string>

#include "conversion_request.h"

// Converts the request's input into its output. Returns true when the
// document was completed. Every check (the input, the settings, the output)
// comes before anything is touched; after a failure no later stage runs
// and an output file this call made is removed.
bool ConvertToPDF(const ConversionRequest& request);

// True when `filename` names a regular file (after following links) that
// holds at least one byte. Never fails.
bool FileExists(const std::string& filename);

// True when the input can be read in the encoding `name`: "auto", or a
// name the system's iconv can decode.
bool EncodingKnown(const std::string& name);

// True when `path` names a folder (after following links).
bool FolderExists(const std::string& path);

// Removes the temporary files of the conversions now running, which a crash
// would otherwise leave behind: for a handler of a fatal signal, in which it
// is safe to call.
void RemoveUnfinishedOutputs();
