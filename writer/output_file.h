// The output file: what the output path may be, and how the new document
// takes its place. The last stage of a conversion, around the sink.
//
// A document for a path in a folder is written to a new temporary file
// beside it and renamed over the path only once it is complete and on disk,
// so a failed or interrupted conversion leaves the old file as it was, and
// two conversions to one path leave one whole document. A stream (standard
// output, a device, a FIFO, a socket, or a path such as /dev/stdout that
// names an open descriptor) is written in place and never created, removed
// or renamed over. Where the folder takes no new file but the old output
// may be written, that file is written in place.
#pragma once

#include <sys/stat.h>

#include <string>

#include "pdf_writer_state.h"

// How the document reaches the output path.
struct OutputGuard {
  enum class Way { stream, temporary, inplace };
  Way way = Way::stream;
  std::string temporary;  // with Way::temporary: the file being written
};

// Checks the output path: not a folder, not the input itself (`input` as
// openinput() found it), not read-only. Returns false after reporting.
bool checkoutput(PdfWriterState& s, const std::string& outputfile, const struct stat& input);

// Opens the way to the output: standard output, the stream the path names,
// or a new temporary file beside it. Returns false after reporting.
bool prepareoutput(PdfWriterState& s, OutputGuard& guard);

// Completes the output: a complete document's temporary file is flushed to
// disk and renamed over the path, and the folder flushed. After a failure
// only the temporary file is removed.
void finishoutput(PdfWriterState& s, const OutputGuard& guard);
