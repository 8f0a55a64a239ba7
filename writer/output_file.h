// The output file's guard: what the output path may be, what is done to an
// old file there, and what is cleaned up after a failure. The last stage of
// a conversion, after the sink has written its last block.
#pragma once

#include <sys/stat.h>

#include <string>

#include "pdf_writer_state.h"

// What the output path was before the conversion touched it.
struct OutputGuard {
  bool mayremove = false;  // a file at the path after a failure is ours
};

// Checks the output path: not a folder, not the input itself (`input` as
// openinput() found it), not read-only. Returns false after reporting.
bool checkoutput(PdfWriterState& s, const std::string& outputfile, const struct stat& input);

// Makes way for the new document: points the sink at standard output, or
// deletes an old output of at least one byte (a link itself, never its
// target). Returns false after reporting.
bool prepareoutput(PdfWriterState& s, OutputGuard& guard);

// Closes the output; after a failure removes the half-written output if
// this conversion made it.
void finishoutput(PdfWriterState& s, const OutputGuard& guard);
