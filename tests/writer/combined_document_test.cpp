// Several inputs in one document: each from a page of its own with a
// bookmark of its name, read and laid out as it would be alone, and no
// document at all when any of them fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdf_check.h"
#include "test_support.h"

namespace {

struct Combined {
  Converted result;
  CheckedPdf pdf;
};

Combined combine(const std::vector<std::string>& inputs, const std::string& output,
                 const ConversionSettings& settings) {
  RecordingReporter reporter;
  ConversionRequest request = requestfor("", output, settings, &reporter);
  request.inputs = inputs;
  Combined combined;
  combined.result.completed = ConvertToPDF(request);
  combined.result.failures = reporter.failures;
  combined.result.warnings = reporter.warnings;
  if (pathexists(output)) {
    combined.result.pdf = readfile(output);
    combined.pdf = checkpdf(combined.result.pdf);
  }
  return combined;
}

// Whether any line of `page` holds `text`.
bool shows(const CheckedPage& page, const std::string& text) {
  return std::any_of(page.lines.begin(), page.lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

const std::string kRussianName = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";  // Отчёт.txt
const std::string kMoscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";   // Москва
const std::string kArabicName = "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.txt";   // تقرير.txt
const std::string kCairo = "\xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9";  // القاهرة

TEST(Combine, OneBookmarkPerInputAtItsFirstPageAndHeadersOfItsOwn) {
  TempDir dir;
  const std::string latin = dir.file("notes.txt");
  const std::string russian = dir.file(kRussianName);
  const std::string arabic = dir.file(kArabicName);
  writefile(latin, "Latin one\n\fLatin two\n");
  writefile(russian, kMoscow + " one\n");
  writefile(arabic, kCairo + " 1\n\f" + kCairo + " 2\n\f" + kCairo + " 3\n");
  ConversionSettings settings;
  settings.Header = true;
  settings.PageCount = true;
  const Combined c = combine({latin, russian, arabic}, dir.file("all.pdf"), settings);
  ASSERT_TRUE(c.result.completed) << testing::PrintToString(c.result.failures);
  ASSERT_EQ(c.pdf.error, "");
  ASSERT_EQ(c.pdf.pages.size(), 6U);
  ASSERT_EQ(c.pdf.outline.size(), 3U);
  EXPECT_EQ(c.pdf.outline[0].title, latin);
  EXPECT_EQ(c.pdf.outline[1].title, russian);
  EXPECT_EQ(c.pdf.outline[2].title, arabic);
  EXPECT_EQ(c.pdf.outline[0].page, 0U);
  EXPECT_EQ(c.pdf.outline[1].page, 2U);
  EXPECT_EQ(c.pdf.outline[2].page, 3U);
  // The pages in the inputs' order, each input's text on its own pages.
  EXPECT_TRUE(shows(c.pdf.pages[0], "Latin one"));
  EXPECT_TRUE(shows(c.pdf.pages[1], "Latin two"));
  EXPECT_TRUE(shows(c.pdf.pages[2], kMoscow + " one"));
  for (size_t n = 3; n < 6; ++n) EXPECT_FALSE(shows(c.pdf.pages[n], "one"));
  // "n of N" counts the whole document, at the foot and in the header;
  // each page's header names its own input.
  EXPECT_EQ(c.pdf.pagetotal, "6");
  for (size_t n = 0; n < c.pdf.pages.size(); ++n) {
    SCOPED_TRACE("page " + std::to_string(n + 1));
    const CheckedPage& page = c.pdf.pages[n];
    EXPECT_EQ(page.pagenumber, std::to_string(n + 1));
    EXPECT_NE(page.totalx, "");
    EXPECT_EQ(page.headerpage, "Page " + std::to_string(n + 1) + " of ");
    ASSERT_EQ(page.header.size(), 2U);
    if (n < 3) {
      EXPECT_EQ(page.header[0], n < 2 ? latin : russian);
    }
    // The Arabic name is drawn in display order: its letters and its own
    // folder, apart from the others'.
    if (n >= 3) {
      EXPECT_NE(page.header[0], russian);
      EXPECT_NE(page.header[0].find(dir.path), std::string::npos) << page.header[0];
      EXPECT_NE(page.header[0].find("\xD8\xAA"), std::string::npos) << page.header[0];
    }
  }
  // Without the option there is no outline.
  const Converted alone = convertfile(latin, dir.file("alone.pdf"), settings);
  ASSERT_TRUE(alone.completed);
  const CheckedPdf single = checkpdf(alone.pdf);
  ASSERT_EQ(single.error, "");
  EXPECT_TRUE(single.outline.empty());
  EXPECT_EQ(alone.pdf.find("/Outlines"), std::string::npos);
}

// Each input is read in its own encoding, detected for itself, and laid out
// in its own direction: a right-to-left input fills its columns from the
// right, and each input's lines are numbered from 1.
TEST(Combine, EachInputKeepsItsEncodingDirectionAndLineNumbers) {
  TempDir dir;
  const std::string latin = dir.file("latin.txt");
  const std::string cyrillic = dir.file("cyrillic.txt");
  const std::string arabic = dir.file("arabic.txt");
  writefile(latin, "Plain words on the first line\nand a second\n");
  const std::string russian = kMoscow +
                              " \xE2\x80\x94 \xD1\x81\xD1\x82\xD0\xBE\xD0\xBB\xD0\xB8"
                              "\xD1\x86\xD0\xB0 \xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8"
                              "\xD0\xB8 \xD0\xB8 \xD0\xB5\xD1\x91 \xD0\xBA\xD1\x80\xD1\x83"
                              "\xD0\xBF\xD0\xBD\xD0\xB5\xD0\xB9\xD1\x88\xD0\xB8\xD0\xB9 "
                              "\xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4.\n";
  writefile(cyrillic, encode(russian + russian, "WINDOWS-1251"));
  writefile(arabic, kCairo + " \xD9\x87\xD9\x8A \xD8\xB9\xD8\xA7\xD8\xB5\xD9\x85\xD8\xA9\n" +
                        kCairo + "\n" + kCairo + "\n");
  ConversionSettings settings;
  settings.Encoding = "auto";
  settings.Columns = 2;
  settings.LineNumbers = true;
  const Combined c = combine({latin, cyrillic, arabic}, dir.file("all.pdf"), settings);
  ASSERT_TRUE(c.result.completed) << testing::PrintToString(c.result.failures);
  ASSERT_EQ(c.pdf.error, "");
  ASSERT_EQ(c.pdf.pages.size(), 3U);
  // The detection is named for the input it was made for.
  bool named = false;
  for (const std::string& warning : c.result.warnings) {
    named = named || (warning.find(cyrillic) != std::string::npos &&
                      warning.find("1251") != std::string::npos);
  }
  EXPECT_TRUE(named) << testing::PrintToString(c.result.warnings);
  EXPECT_TRUE(shows(c.pdf.pages[1], kMoscow));
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE("page " + std::to_string(n + 1));
    const CheckedPage& page = c.pdf.pages[n];
    ASSERT_GE(page.drawn.size(), 2U);
    EXPECT_EQ(page.drawn[0].number, "1");
    EXPECT_EQ(page.drawn[1].number, "2");
    EXPECT_EQ(page.drawn[0].column, 0);
  }
  // The first column starts at the left of the left-to-right pages and
  // right of the middle of the right-to-left one.
  const double middle = 8.5 * 72 / 2;
  EXPECT_LT(c.pdf.pages[0].drawn[0].x, middle);
  EXPECT_LT(c.pdf.pages[1].drawn[0].x, middle);
  EXPECT_GT(c.pdf.pages[2].drawn[0].x, middle);
}

// An input that fails, whether found missing before anything is written or
// failing as it is read, leaves no document and the old output as it was,
// and is named on the way.
TEST(Combine, AFailingInputLeavesTheOldOutput) {
  TempDir dir;
  const std::string first = dir.file("first.txt");
  const std::string empty = dir.file("empty.txt");
  writefile(first, "Text\n");
  writefile(empty, "");
  const std::string output = dir.file("all.pdf");
  const std::string old = "an older document";
  for (const std::string& second : {dir.file("missing.txt"), empty, dir.path}) {
    SCOPED_TRACE(second);
    writefile(output, old);
    const Combined c = combine({first, second, first}, output, ConversionSettings{});
    EXPECT_FALSE(c.result.completed);
    EXPECT_EQ(readfile(output), old);
    ASSERT_FALSE(c.result.failures.empty());
    bool named = false;
    for (const std::string& failure : c.result.failures) {
      named = named || failure.find("'" + second + "'") != std::string::npos;
    }
    EXPECT_TRUE(named) << testing::PrintToString(c.result.failures);
    // Nothing left beside the output.
    EXPECT_EQ(folderentries(dir.path),
              (std::vector<std::string>{"all.pdf", "empty.txt", "first.txt"}));
  }
  // Nor may the output be one of the inputs.
  writefile(output, old);
  const Combined same = combine({first, output}, output, ConversionSettings{});
  EXPECT_FALSE(same.result.completed);
  EXPECT_EQ(readfile(output), old);
}

}  // namespace
