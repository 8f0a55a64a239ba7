/*
 * Starts numbered objects and notes their byte offsets for the cross-reference table.
 */
#include "pdf/pdf_objects.h"

#include "output/output_sink.h"

bool openobject(PdfWriterState& s, int64_t k) {
  if (s.sink.bytecount > s.sink.offsetlimit) {
    fail(s, "Output too large: '" + s.sink.outfile + "'.");
    return false;
  }
  if (s.progress.objpos.size() <= static_cast<size_t>(k))
    s.progress.objpos.resize(static_cast<size_t>(k) + 1);
  // Taken before the first line is queued, so the offset is that of "k 0 obj" itself.
  s.progress.objpos[static_cast<size_t>(k)] = s.sink.bytecount;
  putparts(s, {inttext(k), " 0 obj"});
  return true;
}
