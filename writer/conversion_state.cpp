#include "conversion_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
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

// How many digits the number of a file's last line has: its line ends
// counted (CR, LF, CR LF) and one more, read ahead of the conversion. An
// upper bound for text in UTF-16, where a code unit may hold such a byte.
int16_t linenumberdigits(int fd) {
  std::string buffer(65536, '\0');
  int64_t lines = 1;
  bool cr = false;  // the block before ended in CR
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
    if (got <= 0) break;
    const char* first = buffer.data();
    const char* last = first + got;
    for (const char* p = first;
         (p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(last - p)))) != nullptr;
         ++p) {
      ++lines;
    }
    // Each CR ends a line, and the LF of a CR LF ends none of its own.
    for (const char* p = first;
         (p = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(last - p)))) != nullptr;
         ++p) {
      if (p + 1 == last || p[1] != '\n') ++lines;
    }
    if (cr && *first == '\n') --lines;
    cr = last[-1] == '\r';
    at += got;
  }
  return static_cast<int16_t>(inttext(lines).size());
}

// The header's name and time: the text given for it, or the input's name as
// typed; the input's modification time, or the time now for standard input
// and other streams, in the form of the user's locale.
void setheader(PdfWriterState& s, const ConversionRequest& request, const struct stat& input) {
  if (!request.settings.HeaderText.empty()) {
    s.header.left = request.settings.HeaderText;
  } else {
    s.header.left = s.input.fromstdin ? "standard input" : request.input;
  }
  const std::time_t when = S_ISREG(input.st_mode) ? input.st_mtime : std::time(nullptr);
  std::tm local{};
  localtime_r(&when, &local);
  char text[256];
  const size_t length = std::strftime(text, sizeof text, "%c", &local);
  s.header.centre.assign(text, length);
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
  std::string problem;
  if (request.settings.LineNumbers && request.settings.LineNumberDigits == 0 &&
      S_ISREG(input.st_mode)) {
    ConversionSettings numbered = request.settings;
    numbered.LineNumberDigits = linenumberdigits(infd);
    problem = pagemetrics(numbered, ownmetrics);
  } else {
    problem = pagemetrics(request.settings, ownmetrics);
  }
  if (!problem.empty()) fail(s, problem);
  OutputGuard guard;
  s.sink.outfile = request.output;
  if (s.failed || !checkoutput(s, request.output, input) || !prepareoutput(s, guard)) {
    closeinput();
    return false;
  }

  initpdf(s, request.settings, metrics != nullptr ? *metrics : ownmetrics);
  s.input.infile = request.input;
  // A tagged document shows its title in the window: the input's name
  // when none is given.
  if (s.tagged.on && s.info.title.empty()) {
    s.info.title =
        s.input.fromstdin ? "standard input" : request.input.substr(request.input.rfind('/') + 1);
  }
  if (s.header.on) setheader(s, request, input);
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
