// What a page shows beside the text: the page count at the foot.
#include <gtest/gtest.h>

#include <cmath>

#include "pdf_check.h"
#include "test_support.h"

namespace {

// `pages` pages, each a line of `line` and its number, form feeds between.
std::string pagedtext(int pages, const std::string& line) {
  std::string text;
  for (int n = 1; n <= pages; ++n) {
    if (n > 1) text += '\f';
    text += line + " " + std::to_string(n) + "\n";
  }
  return text;
}

// The width of Windows-1252 text in the standard font of `settings`, points.
double standardwidth(const ConversionSettings& settings, const std::string& text) {
  PageMetrics metrics;
  EXPECT_EQ(pagemetrics(settings, metrics), "");
  int64_t thousandths = 0;
  for (const char c : text) thousandths += (*metrics.glyphwidths)[static_cast<unsigned char>(c)];
  return static_cast<double>(thousandths) * settings.FontSize / 1000;
}

TEST(PageCount, EveryFootShowsItsNumberOfTheTotal) {
  TempDir dir;
  ConversionSettings settings;
  settings.PageCount = true;
  for (const int pages : {1, 9, 10, 1000}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    const Converted result = converttext(dir, pagedtext(pages, "Text of page"), settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), static_cast<size_t>(pages));
    EXPECT_EQ(pdf.pagetotal, std::to_string(pages));
    for (size_t n = 0; n < pdf.pages.size(); ++n) {
      const CheckedPage& page = pdf.pages[n];
      // N begins where "n of " ends, which begins where the number alone would.
      const double x = std::stod(page.footerx) + standardwidth(settings, page.pagenumber + " of ");
      EXPECT_NEAR(std::stod(page.totalx), x, 1e-9) << "page " << n + 1;
    }
    if (pages == 1000) {
      // As a reader copies the last page's foot.
      writefile(dir.file("thousand.pdf"), result.pdf);
      const RunResult text =
          runcommand("pdftotext -f 1000 -l 1000 " + shellquote(dir.file("thousand.pdf")) + " -");
      EXPECT_NE(text.out.find("1000 of 1000"), std::string::npos) << text.out;
    }
  }
  // Without the option the foot is the number alone.
  const CheckedPdf plain = checkpdf(converttext(dir, pagedtext(3, "Text")).pdf);
  ASSERT_EQ(plain.error, "");
  EXPECT_EQ(plain.pagetotal, "");
  EXPECT_EQ(plain.pages.at(2).totalx, "");
}

TEST(PageCount, PagesWithEmbeddedFontsShowTheTotalToo) {
  TempDir dir;
  ConversionSettings settings;
  settings.PageCount = true;
  for (const char* line : {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // Москва
                           "\xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9",  // القاهرة
                           "\xE5\x8C\x97\xE4\xBA\xAC"}) {                               // 北京
    SCOPED_TRACE(line);
    // A page of Windows-1252 text between pages that embed fonts.
    const std::string text = pagedtext(2, line) + "\fplain\n\f" + pagedtext(1, line);
    const Converted result = converttext(dir, text, settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 4U);
    EXPECT_TRUE(pdf.pages[0].embedded);
    EXPECT_FALSE(pdf.pages[2].embedded);
    EXPECT_EQ(pdf.pagetotal, "4");
    const RunResult check = runcommand("qpdf --check " + shellquote(dir.file("out.pdf")));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const RunResult copied = runcommand("pdftotext " + shellquote(dir.file("out.pdf")) + " -");
    for (const char* foot : {"1 of 4", "3 of 4", "4 of 4"}) {
      EXPECT_NE(copied.out.find(foot), std::string::npos) << copied.out;
    }
  }
}

}  // namespace
