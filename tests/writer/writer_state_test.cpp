// Page metrics, number text and the output sink.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/pdf_writer_state.h"
#include "output/output_sink.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

// Checks three things the PDF writer builds on: page metrics worked out from settings, numbers
// turned into text, and the sink that queues output lines and writes them in blocks. The metrics
// tests run tables of settings through pagemetrics, by way of two small helpers, and compare the
// results with literal values. The sink tests share a fixture that gives each test its own state
// and output path; they follow the running byte count, the queue and the file on disk as lines are
// put. The expected sizes include the carriage return that ends each line.
struct SizeRow {
  int16_t size;
  const char* leading;
  // The values equal the height less 72 points, divided by the leading and rounded to nearest,
  // ties to even: at 8 points, 936 / 9.6 = 97.5 gives 98. The 16-point row is then one lower, as
  // told below.
  int64_t lines792, lines1008;
  // The values equal the page width times 1.5 for Courier, 2.2 for Times or 2 for Arial, divided
  // by the font size and rounded with ties to even. For Courier at 12 points, 612 * 1.5 / 12 =
  // 76.5 gives 76.
  int64_t courier612, courier1008, times612, times1008, arial612, arial1008;
  // The values equal the height less the lines' leading, less 40 and the font size, cut to a whole
  // number and held to 25. At 14 points, 792 - 43 * 16.8 - 54 = 15.6 gives 15; at 16 points on
  // 1008, 30.4 gives 25.
  int64_t footery792, footery1008;
};

// Every cell of the metrics table, the five ties among them (98, 38, 76, 94,
// 76). The page number stands below the descenders of a full page's last
// line (at most 25 points up): where that would put it under 12 points, as
// for 16 points on both heights (38 and 49 lines), the page holds one line
// fewer.
const SizeRow kSizes[] = {
    {8, "9.6", 75, 98, 115, 189, 168, 277, 153, 252, 24, 19},
    {10, "12", 60, 78, 92, 151, 135, 222, 122, 202, 22, 22},
    {12, "14.4", 50, 65, 76, 126, 112, 185, 102, 168, 20, 20},
    {14, "16.8", 43, 56, 66, 108, 96, 158, 87, 144, 15, 13},
    {16, "19.2", 37, 48, 57, 94, 84, 139, 76, 126, 25, 25},
    {18, "21.6", 33, 43, 51, 84, 75, 123, 68, 112, 21, 21},
    {20, "24", 30, 39, 46, 76, 67, 111, 61, 101, 12, 12},
};

// The settings of a font and page, everything else the defaults.
struct Page {
  std::string font;
  int16_t size = 10;
  float width = 8.5F;
  float height = 11;
};

ConversionSettings settingsfor(const Page& page) {
  ConversionSettings settings;
  settings.FontName = page.font;
  settings.FontSize = page.size;
  settings.pwidth = page.width;
  settings.pheight = page.height;
  return settings;
}

// Drops the message pagemetrics returns, so a refused setting would show here only as unexpected
// numbers. Tests of refusals call pagemetrics directly.
PageMetrics metrics(const Page& page) {
  PageMetrics m;
  pagemetrics(settingsfor(page), m);
  return m;
}

TEST(PageMetrics, EveryCellOfTheTable) {
  for (const SizeRow& row : kSizes) {
    SCOPED_TRACE(row.size);
    const struct {
      const char* font;
      float width;
      float height;
      int64_t lines;
      int64_t chars;
      int64_t footery;
    } cells[] = {
        {"Courier", 8.5F, 11, row.lines792, row.courier612, row.footery792},
        {"Courier", 14, 11, row.lines792, row.courier1008, row.footery792},
        {"Times-Roman", 8.5F, 14, row.lines1008, row.times612, row.footery1008},
        {"Times-Roman", 14, 11, row.lines792, row.times1008, row.footery792},
        {"Arial", 8.5F, 11, row.lines792, row.arial612, row.footery792},
        {"Arial", 14, 11, row.lines792, row.arial1008, row.footery792},
    };
    for (const auto& cell : cells) {
      const PageMetrics s = metrics({cell.font, row.size, cell.width, cell.height});
      EXPECT_EQ(s.maxlines, cell.lines) << cell.font << " " << cell.width;
      EXPECT_EQ(s.maxchars, cell.chars) << cell.font << " " << cell.width;
      EXPECT_EQ(s.footery, cell.footery) << cell.font << " " << cell.width;
      // Compared as text, so the leading must come out as exactly 9.6 and not as a nearby binary
      // fraction.
      EXPECT_EQ(fixedtext(s.leading), row.leading);
      EXPECT_EQ(fixedtext(s.fontsize), std::to_string(row.size));
    }
  }
}

TEST(PageMetrics, PageSizesAndDefaults) {
  const struct {
    float w, h;
    int64_t width, height;
    const char* footerx;
    int64_t maxlines, footery;
  } pages[] = {{8.5F, 11, 612, 792, "306", 60, 22},
               {8.5F, 14, 612, 1008, "306", 78, 22},
               {14, 11, 1008, 792, "504", 60, 22},
               {8.27F, 11.69F, 595, 842, "297.5", 64, 24}};
  for (const auto& page : pages) {
    const PageMetrics s = metrics({"Times-Roman", 10, page.w, page.h});
    EXPECT_EQ(s.pagewidth, page.width);
    EXPECT_EQ(s.pageheight, page.height);
    EXPECT_EQ(doubletext(s.footerx), page.footerx);
    EXPECT_EQ(s.maxlines, page.maxlines);
    EXPECT_EQ(s.footery, page.footery);
  }
}

// Only the whole name, in whatever case, selects the Courier or Arial budget. A suffix or even a
// trailing space falls back to the general one, 612 * 2.2 / 10 = 134.64, so 135.
TEST(PageMetrics, FontNameChoosesTheWidthBudget) {
  const struct {
    const char* font;
    int64_t chars;
  } fonts[] = {{"Courier", 92},       {"COURIER", 92},   {"cOuRiEr", 92},    {"ARIAL", 122},
               {"Courier-Bold", 135}, {"Courier ", 135}, {"Helvetica", 135}, {"Times-Roman", 135}};
  for (const auto& f : fonts) {
    EXPECT_EQ(metrics({f.font}).maxchars, f.chars) << f.font;
    EXPECT_EQ(metrics({f.font}).fontname, f.font);
  }
}

TEST(PageMetrics, SettingsOutOfRangeAreNamed) {
  const struct {
    const char* font;
    // Passed along with the pointer because a string built from the pointer alone would stop at
    // the NUL and lose the rest of "Cour\0ier".
    size_t fontlength;
    int16_t size;
    float w, h;
    const char* message;
  } bad[] = {
      {"Courier", 7, 0, 8.5F, 11, "Font size 0 is not above 0."},
      {"Courier", 7, -4, 8.5F, 11, "Font size -4 is not above 0."},
      {"", 0, 10, 8.5F, 11, "Font name is empty."},
      {"Cour\0ier", 8, 10, 8.5F, 11, "Font name holds a NUL character."},
      {"Courier", 7, 10, 8.5F, 1, "Page height 1 inches leaves no room for a line at 10 points."},
      {"Courier", 7, 10, 0.1F, 11,
       "Page width 0.1 inches leaves room for fewer than 2 characters at 10 "
       "points."},
      {"Courier", 7, 10, -8.5F, 11, "Page size -8.5 x 11 inches is out of range."},
      {"Courier", 7, 10, 8.5F, NAN, "Page size 8.5 x nan inches is out of range."},
      {"Courier", 7, 10, 8.5F, 1e30F, "Page size 8.5 x 1e+30 inches is out of range."},
  };
  for (const auto& b : bad) {
    PageMetrics m;
    EXPECT_EQ(pagemetrics(settingsfor({std::string(b.font, b.fontlength), b.size, b.w, b.h}), m),
              b.message);
  }
  PageMetrics m;
  // An empty message means that the settings were accepted.
  EXPECT_EQ(pagemetrics(settingsfor({"Times-Roman"}), m), "");
  // The smallest page the command line allows still holds text.
  EXPECT_EQ(pagemetrics(settingsfor({"Courier", 20, 2, 2}), m), "");
}

TEST(NumberText, IntegersFixedAndDoubles) {
  EXPECT_EQ(inttext(0), "0");
  EXPECT_EQ(inttext(306), "306");
  EXPECT_EQ(inttext(1008), "1008");
  EXPECT_EQ(inttext(-90), "-90");
  EXPECT_EQ(inttext(9999999999), "9999999999");
  const struct {
    double value;
    const char* text;
  } fixed[] = {
      {10, "10"},         {9.6, "9.6"},     {14.4, "14.4"}, {24, "24"},           {0.5, "0.5"},
      {0.0001, "0.0001"}, {-0.25, "-0.25"}, {-3, "-3"},     {12.3456, "12.3456"}, {0, "0"}};
  for (const auto& f : fixed) EXPECT_EQ(fixedtext(Fixed4FromDouble(f.value)), f.text);
  // The lowest value has no positive counterpart in 64 bits, so its digits can't be had by simply
  // negating it first.
  EXPECT_EQ(fixedtext(Fixed4{INT64_MIN}), "-922337203685477.5808");
  EXPECT_EQ(doubletext(306), "306");
  EXPECT_EQ(doubletext(504), "504");
  EXPECT_EQ(doubletext(297.5), "297.5");
  EXPECT_EQ(doubletext(0.1), "0.1");
  // Fifteen significant digits are kept; that also lets 0.1 print without binary noise.
  EXPECT_EQ(doubletext(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(doubletext(1e20), "100000000000000000000");
}

TEST(NumberText, PeriodWhateverTheLocale) {
  // German writes a decimal comma, which would break PDF numbers if the text followed the locale.
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (german == nullptr) german = std::setlocale(LC_ALL, "de_DE");
  ASSERT_NE(german, nullptr) << "the setup generates de_DE.UTF-8";
  EXPECT_EQ(fixedtext(Fixed4FromDouble(9.6)), "9.6");
  EXPECT_EQ(doubletext(297.5), "297.5");
  EXPECT_EQ(inttext(1008), "1008");
  // The locale belongs to the whole process, so it is put back for the tests that follow. The
  // checks above are EXPECTs, which let a failing test still get here.
  std::setlocale(LC_ALL, "C");
}

struct SinkTest : ::testing::Test {
  TempDir dir;
  PdfWriterState s;
  void SetUp() override {
    initstate(s, settingsfor({"Courier"}));
    s.sink.outfile = dir.file("out.pdf");
  }
  // Reads the file itself, so it shows only what has left the queue.
  std::string written() const { return readfile(s.sink.outfile); }
};

TEST_F(SinkTest, EmptyLineCountsItsCR) {
  putline(s, "");
  EXPECT_EQ(s.sink.bytecount, 1);
  EXPECT_EQ(s.sink.outbuffer, "\r");
  EXPECT_FALSE(pathexists(s.sink.outfile));
}

TEST_F(SinkTest, BlocksAreWrittenPast32000Characters) {
  putline(s, std::string(31999, 'a'));  // 32000 with its CR: waits
  EXPECT_EQ(s.sink.outbuffer.size(), 32000u);
  EXPECT_FALSE(pathexists(s.sink.outfile));
  putline(s, "");  // 32001: written at once, in full
  EXPECT_TRUE(s.sink.outbuffer.empty());
  EXPECT_EQ(written().size(), 32001u);
  putline(s, "x");
  putline(s, std::string(40000, 'b'));  // a long line goes with what came before
  EXPECT_EQ(written().size(), 32001u + 2 + 40001);
  putline(s, "end", true);  // forceflush writes however little is queued
  EXPECT_EQ(written().size(), 72008u);
  EXPECT_EQ(s.sink.bytecount, 72008);
  EXPECT_TRUE(closesink(s));
  EXPECT_FALSE(s.failed);
}

TEST_F(SinkTest, WriteFailureIsReportedOnce) {
  RecordingReporter reporter;
  s.reporter = &reporter;
  // The folder "missing" is never created, so the file can't be opened for writing.
  s.sink.outfile = dir.file("missing/out.pdf");
  putline(s, std::string(40000, 'a'));
  putline(s, std::string(40000, 'a'));
  putline(s, "%%EOF", true);
  EXPECT_TRUE(s.failed);
  // An ASSERT, since the next check reads the first element.
  ASSERT_EQ(reporter.failures.size(), 1u);
  EXPECT_EQ(reporter.failures[0],
            "Cannot write '" + s.sink.outfile + "': No such file or directory");
  // The count goes on after the failure: 2 * 40001 + 6 = 80008.
  EXPECT_EQ(s.sink.bytecount, 80008);
}

}  // namespace
