#include "conversion_state.h"

#include <unistd.h>

#include <new>

#include "core/page_metrics.h"
#include "input/input_reader.h"
#include "installed_files.h"
#include "layout/text_flow.h"
#include "output/output_file.h"
#include "pdf/pdf_document.h"

namespace {

// Reads the input from `infd` and lays it out into pages, the reader
// handing each line to the text flow.
void layouttext(PdfWriterState& s, int infd) {
  InputReader reader;
  reader.wanted = s.input.encoding;
  TextFlow flow(s.metrics, reader.converter);
  startflow(s, flow);
  reader.online = [&](std::string& line, LineCharacters characters) {
    putinputline(s, flow, line, characters);
    return !s.failed;
  };
  bool read = false;
  try {
    read = readinput(s, infd, reader);
  } catch (const std::bad_alloc&) {
    // A line without an end (a device of zeros, say) grows until memory
    // runs out: the conversion fails like any other, and says why when the
    // line is what did not fit, longer than a block of input. Memory
    // running out anywhere else (laying a line out, loading fonts) is the
    // conversion's: convertonstate says so.
    const size_t length = reader.line.size();
    if (!reader.growing || length < s.input.blocksize) throw;
    std::string().swap(reader.line);
    fail(s, "Not enough memory for a line of " + inttext(static_cast<int64_t>(length)) + " bytes.");
  }
  if (read) endflow(s, flow);
}

}  // namespace

bool convertonstate(PdfWriterState& s, const ConversionRequest& request,
                    const PageMetrics* metrics) {
  s.failed = false;
  s.reporter = request.reporter;
  s.interrupted = request.interrupted;
  s.input.fromstdin = request.fromstdin;
  s.input.encoding = request.settings.Encoding;
  // The font services module, for text Windows-1252 lacks, comes from where
  // the program was installed, unless the caller named one.
  if (s.fonts.modulepath.empty()) s.fonts.modulepath = installedfile("tavlo-fonts.so");
  s.sink.tostdout = request.tostdout;
  struct stat input {};
  const int infd = openinput(s, request.input, input);
  if (infd < 0) return false;
  // Standard input stays open for the caller.
  const auto closeinput = [&] {
    if (!s.input.fromstdin) close(infd);
  };

  PageMetrics ownmetrics;
  const std::string problem = pagemetrics(request.settings, ownmetrics);
  if (!problem.empty()) fail(s, problem);
  OutputGuard guard;
  s.sink.outfile = request.output;
  if (s.failed || !checkoutput(s, request.output, input) || !prepareoutput(s, guard)) {
    closeinput();
    return false;
  }

  initpdf(s, request.settings, metrics != nullptr ? *metrics : ownmetrics);
  s.input.infile = request.input;
  try {
    startpdf(s);
    if (!s.failed) putobjects(s);
    if (!s.failed) layouttext(s, infd);
    if (!s.failed) endpdf(s);
  } catch (const std::bad_alloc&) {
    std::string().swap(s.sink.outbuffer);
    fail(s, "Not enough memory.");
  }
  closeinput();
  finishoutput(s, guard);
  return !s.failed;
}
