// What a page shows beside the text: the page count at the foot, the
// header over the text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <ctime>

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

// A file's modification time as the header writes it.
std::string filetime(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  char text[256];
  return {text, std::strftime(text, sizeof text, "%c", &local)};
}

TEST(Header, EveryPageShowsTheNameTheTimeAndItsNumberOfTheTotal) {
  TempDir dir;
  ConversionSettings settings;
  settings.Header = true;
  const std::string input = dir.file("notes.txt");
  const std::string output = dir.file("notes.pdf");
  PageMetrics without;
  ASSERT_EQ(pagemetrics(ConversionSettings{}, without), "");
  for (const int pages : {1, 9, 10, 1000}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    writefile(input, pagedtext(pages, "Text of page"));
    // A time of its own, apart from now.
    const utimbuf times{1'000'000'000, 1'000'000'000 + pages * 86'400};
    ASSERT_EQ(utime(input.c_str(), &times), 0);
    const Converted result = convertfile(input, output, settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), static_cast<size_t>(pages));
    EXPECT_EQ(pdf.pagetotal, std::to_string(pages));
    const std::string time = filetime(input);
    for (size_t n = 0; n < pdf.pages.size(); ++n) {
      const CheckedPage& page = pdf.pages[n];
      SCOPED_TRACE("page " + std::to_string(n + 1));
      EXPECT_EQ(page.header, (std::vector<std::string>{input, time}));
      // "Page n of N" starts at the same place on every page.
      EXPECT_EQ(page.headerpagex, pdf.pages[0].headerpagex);
      EXPECT_EQ(page.headerpage, "Page " + std::to_string(n + 1) + " of ");
      // The name at the left margin, the time left of "Page n of N", N
      // where "Page n of " ends.
      ASSERT_EQ(page.headerx.size(), 2U);
      EXPECT_EQ(page.headerx[0], 50);
      EXPECT_GT(page.headerx[1], page.headerx[0]);
      EXPECT_LT(page.headerx[1], std::stod(page.headerpagex));
      EXPECT_NEAR(std::stod(page.headertotalx),
                  std::stod(page.headerpagex) + standardwidth(settings, page.headerpage), 1e-9);
      // The text starts below the rule, which lies below the header; the
      // page number at the foot stays alone where it was.
      EXPECT_LT(std::stod(page.ruley), std::stod(page.headery) - std::stod(page.leading));
      EXPECT_LT(std::stod(page.top), std::stod(page.ruley));
      EXPECT_EQ(page.top, std::to_string(without.pageheight - without.texttop -
                                         static_cast<int64_t>(std::ceil(2 * 1.2 * 10))));
      EXPECT_EQ(page.pagenumber, std::to_string(n + 1));
      EXPECT_EQ(page.totalx, "");
      ASSERT_EQ(page.lines.size(), 1U);
      const std::string text = "Text of page " + std::to_string(n + 1);
      EXPECT_EQ(page.lines[0].substr(page.lines[0].size() - text.size()), text);
    }
  }
  // A page holds fewer lines under a header.
  std::string lines;
  for (int n = 0; n < 200; ++n) lines += "line\n";
  writefile(input, lines);
  const CheckedPdf plain = checkpdf(convertfile(input, output).pdf);
  const CheckedPdf headed = checkpdf(convertfile(input, output, settings).pdf);
  ASSERT_EQ(plain.error, "");
  ASSERT_EQ(headed.error, "");
  EXPECT_EQ(headed.pages.at(0).lines.size() + 2, plain.pages.at(0).lines.size());
  EXPECT_TRUE(plain.pages.at(0).header.empty());
  // With the page count as well, the foot reads "n of N" too.
  settings.PageCount = true;
  const CheckedPdf both = checkpdf(convertfile(input, output, settings).pdf);
  ASSERT_EQ(both.error, "");
  EXPECT_EQ(both.pages.at(1).headerpage, "Page 2 of ");
  EXPECT_NE(both.pages.at(1).totalx, "");
}

TEST(Header, NamesInEveryScriptAndTextGivenInstead) {
  TempDir dir;
  ConversionSettings settings;
  settings.Header = true;
  // Small enough for the whole path of a temporary folder.
  settings.FontSize = 8;
  // Each name, and what a copy of it reads as: the Arabic letters in
  // their order, bidi marks around them aside.
  const std::pair<const char*, const char*> names[] = {
      {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt", nullptr},  // Отчёт
      {"\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.txt",            // تقرير
       "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1"},
      {"\xE6\x8A\xA5\xE5\x91\x8A.txt", nullptr},  // 报告
      {"r\xC3\xA9sum\xC3\xA9 (draft).txt", nullptr},
  };
  for (const auto& [name, copy] : names) {
    SCOPED_TRACE(name);
    const std::string input = dir.file(name);
    writefile(input, "Text\n");
    const Converted result = convertfile(input, dir.file("out.pdf"), settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 1U);
    ASSERT_EQ(pdf.pages[0].header.size(), 2U);
    // Drawn in the standard font, the name reads as its Windows-1252
    // bytes; the Arabic one is drawn in display order.
    if (copy == nullptr) {
      EXPECT_EQ(pdf.pages[0].header[0],
                name[0] == 'r' ? dir.file("r\xE9sum\xE9 (draft).txt") : input);
    }
    // The name copies as a line of its own, apart from the text.
    const RunResult copied = runcommand("pdftotext " + shellquote(dir.file("out.pdf")) + " -");
    EXPECT_NE(copied.out.find(copy != nullptr ? copy : name), std::string::npos) << copied.out;
    EXPECT_NE(copied.out.find("\nText\n"), std::string::npos) << copied.out;
  }
  // Text given instead of the name, in any script.
  settings.HeaderText = "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB log";  // Журнал log
  const std::string input = dir.file("in.txt");
  writefile(input, "Text\n");
  const CheckedPdf given = checkpdf(convertfile(input, dir.file("out.pdf"), settings).pdf);
  ASSERT_EQ(given.error, "");
  EXPECT_EQ(given.pages.at(0).header.at(0), settings.HeaderText);
}

}  // namespace
