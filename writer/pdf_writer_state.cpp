/*
 * Checks page settings, resets the state for a conversion, formats numbers and queues output lines
 * while counting their bytes. pagemetrics() comes first, then initpdf(), then any number of
 * putline() and putparts() calls, the last with forceflush, and closesink() at the end. Lines
 * gather in s.outbuffer and reach the descriptor in blocks through afterqueue() and writeblock().
 * After fail() sets s.failed, lines are still counted and the queue still emptied, but
 * writeblock() writes nothing more.
 */
#include "pdf_writer_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

Fixed4 Fixed4FromInt(int64_t value) { return Fixed4{value * 10000}; }

Fixed4 Fixed4FromDouble(double value) {
  // nearbyint rounds in the current mode, which is to nearest, ties to even.
  return Fixed4{static_cast<int64_t>(std::nearbyint(value * 10000.0))};
}

double Fixed4ToDouble(Fixed4 value) { return static_cast<double>(value.tenthousandths) / 10000.0; }

// to_chars ignores the locale and adds no NUL, so the end pointer sets the length. An int64_t
// needs at most 20 characters.
std::string inttext(int64_t value) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return {buf, result.ptr};
}

// Splits the count into whole part and four decimals: 96000 gives 9 and 6000, trimmed to "9.6";
// -2500 gives "-0.25".
std::string fixedtext(Fixed4 value) {
  const int64_t count = value.tenthousandths;
  // Work on the magnitude as unsigned so the most negative count is safe too.
  const uint64_t magnitude =
      count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string text = count < 0 ? "-" : "";
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, magnitude / 10000);
  text.append(buf, result.ptr);
  uint64_t fraction = magnitude % 10000;
  // A zero fraction gets no period. The test also ensures that the trimming loop below meets a
  // digit other than 0.
  if (fraction != 0) {
    char digits[5] = {
        static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
        static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10), 0};
    size_t length = 4;
    while (digits[length - 1] == '0') --length;
    text += '.';
    text.append(digits, length);
  }
  return text;
}

std::string doubletext(double value) {
  if (!std::isfinite(value)) return "0";
  // Room for the extremes: the largest double has 309 integer digits, the smallest takes 338
  // decimals here.
  char buf[400];
  // Fraction digits that leave 15 significant digits in all.
  int precision = 0;
  if (value != 0) {
    // 306.5 has 3 integer digits and gets 12 decimals; 0.05 counts as -1 and gets 16.
    int integerdigits = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    precision = 15 - integerdigits;
    if (precision < 0) precision = 0;
  }
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  std::string text(buf, result.ptr);
  // Only text with a period is trimmed, or "100" would shrink to "1".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

namespace {

// A setting as the person gave it: the shortest text that reads back as the
// same single-precision value.
std::string settingtext(float value) {
  char buf[32];
  // The float overload prints 8.3 as "8.3"; widened to double, the value would show its rounding
  // error.
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return {buf, result.ptr};
}

}  // namespace

// Letter paper, 8.5 x 11 inches, at 10 points gives 612 x 792 points, leading 12, (792 - 72) / 12
// = 60 lines and, for Courier, 612 * 1.5 / 10 = 91.8, so 92 characters. The first checks return
// with m untouched; the last two return after filling it.
std::string pagemetrics(std::string_view FontName, int16_t FontSize, float pwidth, float pheight,
                        PageMetrics& m) {
  if (FontName.empty()) return "Font name is empty.";
  if (FontName.find('\0') != std::string_view::npos) return "Font name holds a NUL character.";
  if (FontSize <= 0) return "Font size " + inttext(FontSize) + " is not above 0.";
  // Both sides in points must be whole numbers a PDF reader accepts.
  constexpr double kLargestSide = 2147483647.0;
  const double width = static_cast<double>(pwidth) * 72.0;
  const double height = static_cast<double>(pheight) * 72.0;
  // Written as negated ranges so that NaN, which fails every comparison, is refused too.
  if (!(width >= 0.5 && width <= kLargestSide) || !(height >= 0.5 && height <= kLargestSide)) {
    return "Page size " + settingtext(pwidth) + " x " + settingtext(pheight) +
           " inches is out of range.";
  }
  m.pagewidth = static_cast<int64_t>(std::nearbyint(width));
  m.pageheight = static_cast<int64_t>(std::nearbyint(height));
  m.fontsize = Fixed4FromInt(FontSize);
  m.leading = Fixed4FromDouble(FontSize * 1.2);
  m.maxlines = static_cast<int64_t>(
      std::nearbyint(static_cast<double>(m.pageheight - 72) / Fixed4ToDouble(m.leading)));
  std::string lower(FontName);
  // Folds ASCII letters only, whatever the locale, and only in this copy used for the comparison.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  double budget = static_cast<double>(m.pagewidth) * 2.2;
  if (lower == "courier") {
    budget = static_cast<double>(m.pagewidth) * 1.5;
  } else if (lower == "arial") {
    budget = static_cast<double>(m.pagewidth) * 2;
  }
  m.maxchars = static_cast<int64_t>(std::nearbyint(budget / Fixed4ToDouble(m.fontsize)));
  m.footerx = static_cast<double>(m.pagewidth) / 2;
  m.footery = 25;
  // A page of 72 points or less gives zero or negative lines and is caught here.
  if (m.maxlines < 1) {
    return "Page height " + settingtext(pheight) + " inches leaves no room for a line at " +
           inttext(FontSize) + " points.";
  }
  if (m.maxchars < 2) {
    return "Page width " + settingtext(pwidth) +
           " inches leaves room for fewer than 2 characters at " + inttext(FontSize) + " points.";
  }
  return {};
}

void initpdf(PdfWriterState& s, std::string_view FontName, int16_t FontSize, int16_t Rotation,
             float pwidth, float pheight) {
  PageMetrics m;
  // The message is dropped: settings refused by the early checks would leave all metrics 0.
  pagemetrics(FontName, FontSize, pwidth, pheight, m);
  s.pageheight = m.pageheight;
  s.pagewidth = m.pagewidth;
  s.fontname = std::string(FontName);
  s.fontsize = m.fontsize;
  s.leading = m.leading;
  s.rotation = Rotation;
  s.maxlines = m.maxlines;
  s.maxchars = m.maxchars;
  s.objcount = 0;
  s.pagecount = 0;
  s.bytecount = 0;
  s.footerx = m.footerx;
  s.footery = m.footery;
  s.outbuffer.clear();
  s.failed = false;
}

// The C locale is created once and kept for later calls. If that fails, the text is just "error"
// and the number.
std::string systemreason(int errnum) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (c_locale == nullptr) return "error " + inttext(errnum);
  return strerror_l(errnum, c_locale);
}

// Only marks and reports; the caller must still return by itself.
void fail(PdfWriterState& s, const std::string& message) {
  s.failed = true;
  if (s.reporter != nullptr) s.reporter->failure(message);
}

void warn(PdfWriterState& s, const std::string& message) {
  if (s.reporter != nullptr) s.reporter->warning(message);
}

namespace {

void writefailed(PdfWriterState& s, int errnum) {
  fail(s, "Cannot write '" + s.outfile + "': " + systemreason(errnum));
}

// Writes the queue to the output, opening it with the first block.
void writeblock(PdfWriterState& s) {
  if (s.failed) return;
  // A descriptor set beforehand is used as it is. Otherwise the file is opened here, so a
  // conversion that fails before its first block creates none.
  if (s.outfd < 0) {
    // Non-blocking only for the open itself, so that a FIFO without a reader
    // gives an error instead of hanging.
    int fd = open(s.outfile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      writefailed(s, errno);
      return;
    }
    int flags = fcntl(fd, F_GETFL);
    // Back to blocking mode, or a full pipe would make write() fail with EAGAIN.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    s.outfd = fd;
    s.ownsoutfd = true;
  }
  const char* data = s.outbuffer.data();
  size_t left = s.outbuffer.size();
  // write() may take only part of the block, so the loop goes on from where it stopped.
  while (left > 0) {
    ssize_t written = write(s.outfd, data, left);
    if (written < 0) {
      // A signal alone only repeats the write; with the interrupted flag set, the conversion ends.
      if (errno == EINTR && (s.interrupted == nullptr || *s.interrupted == 0)) continue;
      if (errno == EINTR) {
        fail(s, "Interrupted.");
        return;
      }
      writefailed(s, errno);
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

void afterqueue(PdfWriterState& s, bool forceflush) {
  if (s.outbuffer.size() > 32000 || forceflush) {
    writeblock(s);
    s.outbuffer.clear();
  }
}

}  // namespace

void putline(PdfWriterState& s, std::string_view linetext, bool forceflush) {
  // Counts when queued, not when written, so offsets are right at once: "abc" adds 4 with its CR.
  s.bytecount += static_cast<int64_t>(linetext.size()) + 1;
  s.outbuffer.append(linetext);
  s.outbuffer += '\r';
  afterqueue(s, forceflush);
}

void putparts(PdfWriterState& s, std::initializer_list<std::string_view> parts, bool forceflush) {
  // Starts at 1 for the CR.
  int64_t length = 1;
  for (std::string_view part : parts) {
    s.outbuffer.append(part);
    length += static_cast<int64_t>(part.size());
  }
  s.outbuffer += '\r';
  s.bytecount += length;
  afterqueue(s, forceflush);
}

// Does not flush: whatever is still queued must have been forced out before.
bool closesink(PdfWriterState& s) {
  if (s.outfd < 0 || !s.ownsoutfd) return true;
  int fd = s.outfd;
  // Cleared before close(), so a second call finds nothing to close.
  s.outfd = -1;
  s.ownsoutfd = false;
  // After EINTR the descriptor counts as closed; a repeated close() could hit one that has since
  // been reused.
  if (close(fd) != 0 && errno != EINTR) {
    if (!s.failed) writefailed(s, errno);
    return false;
  }
  return true;
}
