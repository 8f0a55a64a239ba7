// The writer's one state record, its output sink and the page metrics.
//
// Every line of a PDF passes through putline(), which keeps bytecount: the
// exact byte offset from which object offsets, stream lengths and the
// cross-reference table are made.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reporter.h"

// Signed fixed-point number with four decimal places, held as a count of
// ten-thousandths. Used for the font size and the leading.
struct Fixed4 {
  int64_t tenthousandths = 0;
};

Fixed4 Fixed4FromInt(int64_t value);
// value x 10000, rounded to the nearest integer, ties to even.
Fixed4 Fixed4FromDouble(double value);
double Fixed4ToDouble(Fixed4 value);

// Number text: plain decimal digits, no grouping, a period as the decimal
// separator whatever the locale.
std::string inttext(int64_t value);
// The exact value with the fewest digits: «10», «9.6», «0.5», «-0.25».
std::string fixedtext(Fixed4 value);
// Rounded to 15 significant digits, positional notation, no trailing zeros.
std::string doubletext(double value);

// The largest byte offset a cross-reference entry can hold (ten digits).
inline constexpr int64_t kLargestOffset = 9'999'999'999;

struct PdfWriterState {
  int64_t bytecount = 0;         // bytes queued since the conversion began
  int64_t pagecount = 0;         // pages begun; the number of the current page
  int64_t linecount = 0;         // lines counted on the open page
  int64_t pageheight = 0;        // points
  int64_t pagewidth = 0;         // points
  std::vector<int64_t> objpos;   // objpos[k]: byte offset of object k (k >= 1)
  std::vector<int64_t> pageobj;  // pageobj[p]: object number of page p (p >= 1)
  int64_t maxlines = 0;
  int64_t objcount = 0;  // highest object number assigned so far
  int64_t pagesobj = 0;
  int64_t encodingobj = 0;
  int64_t resourcesobj = 0;
  // Document information, UTF-8 as the user typed it.
  std::string author;
  std::string creator;
  std::string keywords;
  std::string subject;
  std::string title;
  std::string fontname;  // base font name as given, case unchanged
  Fixed4 fontsize;       // points
  Fixed4 leading;        // points between baselines
  int16_t rotation = 0;  // degrees, unchanged from the caller
  int64_t infoobj = 0;
  int64_t catalogobj = 0;
  double footerx = 0;   // x of the page number, points
  int64_t footery = 0;  // y of the page number, points
  std::string infile;
  std::string outfile;
  int64_t maxchars = 0;
  std::string outbuffer;  // queued output not yet written

  // Where failures and warnings go; nothing is reported when it is null.
  Reporter* reporter = nullptr;
  // Set by the first failure of a conversion; no later stage runs after it.
  bool failed = false;
  // The output's file descriptor, opened with the first block (-1 before).
  int outfd = -1;
  // Whether this conversion opened outfd itself (and so must close it).
  bool ownsoutfd = false;
  // Offsets above this make the output too large for its xref table.
  int64_t offsetlimit = kLargestOffset;
  // Read the text from standard input instead of the input path (which then
  // only names it in messages).
  bool fromstdin = false;
  // Write the PDF to standard output instead of the output path.
  bool tostdout = false;
  // Set from a signal handler: the conversion stops and fails.
  const volatile std::sig_atomic_t* interrupted = nullptr;
};

// Page metrics for a font, size and page, as initpdf sets them.
struct PageMetrics {
  int64_t pagewidth = 0;
  int64_t pageheight = 0;
  Fixed4 fontsize;
  Fixed4 leading;
  int64_t maxlines = 0;
  int64_t maxchars = 0;
  double footerx = 0;
  int64_t footery = 0;
};

// Computes the metrics without touching any state. Returns an empty string
// when the settings give a usable page, otherwise a message naming the
// setting that is out of range.
std::string pagemetrics(std::string_view FontName, int16_t FontSize, float pwidth, float pheight,
                        PageMetrics& metrics);

// Resets counters, metrics and the output queue for a new conversion. The
// caller has checked the settings with pagemetrics().
void initpdf(PdfWriterState& s, std::string_view FontName, int16_t FontSize, int16_t Rotation,
             float pwidth, float pheight);

// Queues one line and its CR; writes the queue when it holds more than 32000
// characters or when forceflush is set. A write failure is reported once and
// marks the conversion failed; nothing more is written after it.
void putline(PdfWriterState& s, std::string_view linetext, bool forceflush = false);

// Queues the concatenation of parts as one line (no temporary string).
void putparts(PdfWriterState& s, std::initializer_list<std::string_view> parts,
              bool forceflush = false);

// Reports a failure and marks the conversion failed.
void fail(PdfWriterState& s, const std::string& message);
void warn(PdfWriterState& s, const std::string& message);

// The system's description of an error number, in English whatever the locale.
std::string systemreason(int errnum);

// Closes the output descriptor if this conversion opened it. Returns false
// (after reporting) when closing failed.
bool closesink(PdfWriterState& s);
