#include "convert_to_pdf.h"

#include <unistd.h>

#include <new>

#include "output/output_file.h"
#include "core/page_metrics.h"
#include "pdf/pdf_document.h"

bool ConvertToPDF(PdfWriterState& s, const std::string& filename, const std::string& outputfile,
                  const ConversionSettings& settings) {
  s.failed = false;
  struct stat input {};
  const int infd = openinput(s, filename, input);
  if (infd < 0) return false;
  // Standard input stays open for the caller.
  const auto closeinput = [&] {
    if (!s.input.fromstdin) close(infd);
  };

  PageMetrics metrics;
  const std::string problem = pagemetrics(settings, metrics);
  if (!problem.empty()) fail(s, problem);
  OutputGuard guard;
  s.sink.outfile = outputfile;
  if (s.failed || !checkoutput(s, outputfile, input) || !prepareoutput(s, guard)) {
    closeinput();
    return false;
  }

  initpdf(s, settings, metrics);
  s.input.infile = filename;
  try {
    startpdf(s);
    if (!s.failed) putobjects(s);
    if (!s.failed) puttext(s, infd);
    if (!s.failed) endpdf(s);
  } catch (const std::bad_alloc&) {
    std::string().swap(s.sink.outbuffer);
    fail(s, "Not enough memory.");
  }
  closeinput();
  finishoutput(s, guard);
  // The fonts and what they held for this document are not needed again.
  closeembeddedfonts(s.fonts);
  return !s.failed;
}
