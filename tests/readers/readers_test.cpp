// Real PDF readers on real output: qpdf's structural check and poppler's
// text extraction must agree with the layout.
#include <gtest/gtest.h>

#include "pdf_check.h"
#include "test_support.h"

namespace {

std::string sampletext() {
  std::string text;
  for (int i = 1; i <= 130; ++i) {
    text += "Line " + std::to_string(i) + " with (parentheses), a \\ backslash and a\ttab";
    if (i % 7 == 0)
      text += " and a rather long tail that will have to be wrapped onto a second line";
    text += i % 3 == 0 ? "\n" : "\r\n";
    if (i == 100) text += "\fAfter a form feed\r\n";
  }
  return text;
}

TEST(Readers, QpdfFindsNothingToWarnAbout) {
  TempDir dir;
  const ConversionSettings variants[] = {
      {},
      {"", "", "", "", "", "Courier", 20, 90, 14, 11},
      {"Ann", "Ed", "k", "s", "Zo\xC3\xAB", "Arial", 8, 180, 8.5F, 14}};
  for (const ConversionSettings& settings : variants) {
    Converted result = converttext(dir, sampletext(), settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_GT(pdf.pages.size(), 1u);
    RunResult qpdf = runcommand("qpdf --check " + shellquote(dir.file("out.pdf")));
    // Every stream's data begins after "stream" and CR LF.
    EXPECT_EQ(qpdf.status, 0) << qpdf.out << qpdf.err;
    const std::string all = qpdf.out + qpdf.err;
    EXPECT_EQ(all.find("WARNING"), std::string::npos) << all;
    EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
  }
}

TEST(Readers, PdftotextReadsEveryLineAndPageNumber) {
  TempDir dir;
  ConversionSettings settings;
  settings.FontName = "Courier";
  Converted result = converttext(dir, sampletext() + "caf\xC3\xA9\r\n", settings);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  RunResult text =
      runcommand("pdftotext -raw -enc UTF-8 " + shellquote(dir.file("out.pdf")) + " -");
  ASSERT_EQ(text.status, 0) << text.err;
  // pdftotext places words by their position: it merges runs of spaces and
  // shows a form feed where the page ends. Compare what survives that.
  const auto normal = [](const std::string& printed) {
    std::string out;
    for (char c : printed) {
      if (c == '\f') c = '\n';
      if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
      if (c == '\n') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.empty() || out.back() == '\n') continue;
      }
      out += c;
    }
    return out;
  };
  std::string expected;
  for (size_t n = 0; n < pdf.pages.size(); ++n) {
    for (const std::string& line : pdf.pages[n].lines) {
      // pdftotext gives the Windows-1252 letter as UTF-8.
      for (char c : line) expected += c == '\xE9' ? std::string("\xC3\xA9") : std::string(1, c);
      expected += "\n";
    }
    expected += std::to_string(n + 1) + "\n";
  }
  EXPECT_EQ(normal(text.out), normal(expected));
}

}  // namespace
