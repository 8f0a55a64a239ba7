// The writer's one state record, in parts: the page metrics, the document
// information, the input, the output sink, the document's progress and the
// reporting. Every stage of a conversion reads and writes it; initpdf()
// makes it ready for a new conversion.
#pragma once

#include <fcntl.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "conversion_settings.h"
#include "core/number_text.h"
#include "core/page_metrics.h"
#include "core/structure_state.h"
#include "fonts/embedded_fonts.h"
#include "reporter.h"

// The document information dictionary's values, UTF-8 as typed.
struct DocumentInfo {
  std::string author;
  std::string creator;
  std::string keywords;
  std::string subject;
  std::string title;
  // The document is archival (pdfa_objects.h): the date it was made, its
  // metadata's and colour profile's objects once written.
  bool archival = false;
  std::time_t created = 0;
  int64_t metadataobj = 0;
  int64_t profileobj = 0;
};

// Where the text comes from.
struct InputSource {
  std::string infile;  // the input's path, or its name in messages
  // Read standard input instead of opening infile.
  bool fromstdin = false;
  // Bytes asked of each read; tests make it tiny so every line end, mark
  // and sequence straddles two reads.
  size_t blocksize = size_t{1} << 16;
  // The encoding asked for (ConversionSettings::Encoding).
  std::string encoding;
};

// The largest byte offset a cross-reference entry can hold (ten digits).
inline constexpr int64_t kLargestOffset = 9'999'999'999;

// Where the PDF goes: the queue of lines not yet written and the count of
// every byte queued, from which all offsets and lengths are made.
struct OutputSink {
  std::string outfile;     // the output's path, or its name in messages
  bool tostdout = false;   // write to standard output instead of outfile
  int64_t bytecount = 0;   // bytes queued since the conversion began
  std::string outbuffer;   // queued lines not yet written
  int outfd = -1;          // the output, opened with the first block
  bool ownsoutfd = false;  // this conversion opened outfd and must close it
  // How the first block opens outfile when nothing opened it before.
  int openflags = O_WRONLY | O_CREAT | O_APPEND;
  // Offsets above this make the output too large for its xref table.
  int64_t offsetlimit = kLargestOffset;
};

// A bookmark of a combined document: an input's name as typed and the
// number of its first page.
struct OutlineEntry {
  std::string title;
  int64_t page = 0;
};

// How far the document has come: object and page numbers and where each
// object begins.
struct DocumentProgress {
  int64_t objcount = 0;          // highest object number assigned so far
  int64_t pagecount = 0;         // pages begun; the number of the open page
  std::vector<int64_t> objpos;   // objpos[k]: byte offset of object k (k >= 1)
  std::vector<int64_t> pageobj;  // pageobj[p]: object number of page p (p >= 1)
  // The foot reads "n of N": N is a form drawn on every page and written
  // after the last one, when the count is known.
  bool showtotal = false;
  int64_t totalform = 0;  // the form's object number, or 0
  // A combined document's bookmarks, one per input, in the inputs' order;
  // written with the catalog, which then opens with them shown.
  std::vector<OutlineEntry> outline;
};

// The open page. Its content stream is held until the page is complete, so
// that its page object can name the resources the page used.
struct OpenPage {
  std::string content;         // the stream's lines, each ending in CR
  bool embeddedfonts = false;  // it draws with an embedded font
  // " /Fk SIZE Tf" by font, made once per conversion (page_content.h).
  std::vector<std::string> selectors;
};

// The header line over each page's text, when there is one: its left part
// (the input's name, or the text given instead) and its centre (the
// input's modification time), UTF-8.
struct PageHeader {
  bool on = false;
  std::string left;
  std::string centre;
};

// A link over a drawn piece of an address: its rectangle on the page
// (ten-thousandths of a point: left, bottom, right, top) and the address
// as a URI, 7-bit.
struct PageLink {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string uri;
};

// The links of the open page, and of the page kept back while it is
// compressed; each written after its page (pdf/link_annotations.h).
struct PageLinks {
  bool on = false;
  std::vector<PageLink> open;
  std::vector<PageLink> kept;
};

struct PdfWriterState {
  PageMetrics metrics;
  DocumentInfo info;
  InputSource input;
  OutputSink sink;
  DocumentProgress progress;
  OpenPage page;
  EmbeddedFonts fonts;
  PageHeader header;
  PageLinks links;
  StructureState tagged;

  // Where failures and warnings go; nothing is reported when it is null.
  Reporter* reporter = nullptr;
  // Set by the first failure of a conversion; no later stage runs after it.
  bool failed = false;
  // Set from a signal handler: the conversion stops and fails.
  const volatile std::sig_atomic_t* interrupted = nullptr;
};

// Makes the state ready for a new conversion: the metrics (checked by
// pagemetrics()), the document information, counters, an empty queue and
// no embedded fonts.
// The input and output paths and flags are the caller's to set.
void initpdf(PdfWriterState& s, const ConversionSettings& settings, const PageMetrics& metrics);

// Reports a failure and marks the conversion failed.
void fail(PdfWriterState& s, const std::string& message);
void warn(PdfWriterState& s, const std::string& message);
bool interrupted(const PdfWriterState& s);

// The system's description of an error number, in English whatever the locale.
std::string systemreason(int errnum);
