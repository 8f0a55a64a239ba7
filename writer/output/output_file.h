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

#include "core/pdf_writer_state.h"

// How the document reaches the output path.
struct OutputGuard {
  enum class Way { stream, temporary, inplace };
  Way way = Way::stream;
  // With Way::temporary: the output's folder, the output's name in it, the
  // name of the file being written beside it, and that file's entry in the
  // table a crash reads (temporary_files.h).
  int folder = -1;
  std::string name;
  std::string temporary;
  int entry = -1;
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
//
// The signal flag (s.interrupted) is looked at last, after the flush: a
// signal that came before it fails the conversion, and the old output stays.
// From that look to the rename, SIGINT, SIGTERM and SIGHUP wait (blocked in
// this thread), so one that comes later finds the new document in place and
// the conversion completed. A stream or a file written in place is complete
// once the flag has been looked at after its last byte.
void finishoutput(PdfWriterState& s, OutputGuard& guard);
