#include "conversion_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// handing each line to the text flow. The flow of an input that is not
// the document's last only closes its last page.
void layouttext(PdfWriterState& s, int infd, bool last = true) {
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
  if (!read) return;
  if (last) {
    endflow(s, flow);
  } else {
    endinputflow(s, flow);
  }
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
void setheader(PdfWriterState& s, const ConversionSettings& settings, const std::string& name,
               const struct stat& input) {
  if (!settings.HeaderText.empty()) {
    s.header.left = settings.HeaderText;
  } else {
    s.header.left = s.input.fromstdin ? "standard input" : name;
  }
  const std::time_t when = S_ISREG(input.st_mode) ? input.st_mtime : std::time(nullptr);
  std::tm local{};
  localtime_r(&when, &local);
  char text[256];
  const size_t length = std::strftime(text, sizeof text, "%c", &local);
  s.header.centre.assign(text, length);
}

// A path's last part: the name a window shows for it.
std::string filename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The name an input of a combined document goes by in messages, the
// header and its bookmark.

std::string inputname(const std::string& input) {
  return input == "-" ? std::string("standard input") : input;
}

// A combined document: every input is opened and checked against the
// output first, as a single input is, then each is read again in turn,
// opened on a new page with its bookmark. Any input that fails fails the
// document.
bool convertcombined(PdfWriterState& s, const ConversionRequest& request,
                     const PageMetrics* metrics) {
  ConversionSettings settings = request.settings;
  const bool countdigits = settings.LineNumbers && settings.LineNumberDigits == 0;
  int16_t digits = 0;
  bool stream = false;  // an input whose lines cannot be counted ahead
  bool usable = true;   // every input so far
  // Each input is tried, so that every one that fails is named.
  for (const std::string& name : request.inputs) {
    if (interrupted(s)) {
      fail(s, "Interrupted.");
      return false;
    }
    s.input.fromstdin = name == "-";
    struct stat input {};
    const int infd = openinput(s, name, input);
    if (infd < 0) {
      usable = false;
      continue;
    }
    usable = checkoutput(s, request.output, input) && usable;
    if (countdigits) {
      if (S_ISREG(input.st_mode)) {
        digits = std::max(digits, linenumberdigits(infd));
      } else {
        stream = true;
      }
    }
    if (!s.input.fromstdin) close(infd);
  }
  if (!usable) return false;
  // The gutter is as wide as the longest input's last line number needs.
  if (countdigits && !stream) settings.LineNumberDigits = digits;
  PageMetrics ownmetrics;
  const std::string problem = pagemetrics(settings, ownmetrics);
  if (!problem.empty()) {
    fail(s, problem);
    return false;
  }
  OutputGuard guard;
  s.sink.outfile = request.output;
  if (!prepareoutput(s, guard)) return false;

  initpdf(s, settings, metrics != nullptr ? *metrics : ownmetrics);
  // A tagged document shows its title in the window: the output's name
  // when none is given, as no one input names it.
  if (s.tagged.on && s.info.title.empty()) {
    s.info.title = s.sink.tostdout ? "standard output" : filename(request.output);
  }
  std::string failedinput;  // the input being read when the document failed
  int openfd = -1;          // that input, when it is a file opened here
  try {
    startpdf(s);
    if (!s.failed) putobjects(s);
    for (size_t k = 0; k < request.inputs.size() && !s.failed; ++k) {
      if (interrupted(s)) {
        fail(s, "Interrupted.");
        break;
      }
      const std::string& name = request.inputs[k];
      s.input.fromstdin = name == "-";
      s.input.infile = inputname(name);
      failedinput = s.input.infile;
      struct stat input {};
      const int infd = openinput(s, name, input);
      if (infd < 0) break;
      if (!s.input.fromstdin) openfd = infd;
      if (s.header.on) setheader(s, settings, name, input);
      s.progress.outline.push_back({s.input.infile, s.progress.pagecount + 1});
      layouttext(s, infd, k + 1 == request.inputs.size());
      if (openfd >= 0) close(openfd);
      openfd = -1;
    }
    if (!s.failed) {
      failedinput.clear();
      endpdf(s);
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(s.sink.outbuffer);
    fail(s, "Not enough memory.");
  }
  if (openfd >= 0) close(openfd);
  // Not every reason a reading fails with names its input.
  if (s.failed && !failedinput.empty() && !interrupted(s)) {
    fail(s, "The combined document is not written: '" + failedinput + "' failed.");
  }
  finishoutput(s, guard);
  return !s.failed;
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
  if (!request.inputs.empty()) return convertcombined(s, request, metrics);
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
    s.info.title = s.input.fromstdin ? "standard input" : filename(request.input);
  }
  if (s.header.on) setheader(s, request.settings, request.input, input);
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
