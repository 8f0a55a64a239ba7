// Line reading, escaping, trimming, wrapping and page breaks, with the small
// metrics (10 characters, 3 lines) that make the mechanics visible.
#include "text_flow.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "font_widths.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

using Pages = std::vector<std::vector<std::string>>;

Pages pagesof(const CheckedPdf& pdf) {
  Pages pages;
  for (const CheckedPage& page : pdf.pages) pages.push_back(page.lines);
  return pages;
}

struct FlowCase {
  const char* name;
  std::string input;
  Pages pages;  // the text lines of each page, as a reader decodes them
  int64_t maxchars = 10;
  int64_t maxlines = 3;
};

const FlowCase kFlowCases[] = {
    {"only CR LF", "\r\n", {{""}}},
    {"spaces only", "     \r\n", {{""}}},
    {"exactly maxchars", "abcdefghij", {{"abcdefghij"}}},
    {"indentation kept, escaped", "  f(x) = (a)  ", {{"  f(x) = (a)"}}, 92},
    {"cut at a space", "alpha beta gamma", {{"alpha ", "beta gamma"}}},
    {"break below the range", "abc defghijklmnop", {{"abc defghi", "jklmnop"}}},
    {"no break character", "abcdefghijklmnopqrstuvwxy", {{"abcdefghij", "klmnopqrst", "uvwxy"}}},
    {"rest not trimmed", "abcdefghi  jklmnop", {{"abcdefghi ", " jklmnop"}}},
    {"escapes count", "((((((", {{"(((((", "("}}},
    {"seven lines", "1\r2\r3\r4\r5\r6\r7\r", {{"1", "2", "3"}, {"4", "5", "6"}, {"7"}}},
    {"six lines, no empty page",
     "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n",
     {{"1", "2", "3"}, {"4", "5", "6"}}},
    // A line drawn as k pieces takes k lines of the page.
    {"a wrapped line counts its pieces",
     "one\rtwo\ralpha beta gamma\rfour\rfive\rsix",
     {{"one", "two", "alpha "}, {"beta gamma", "four", "five"}, {"six"}}},
    {"wrapped lines fill the page",
     "alpha beta gamma\rx\ry",
     {{"alpha ", "beta gamma", "x"}, {"y"}}},
    {"form feed begins a page", "one\r\n\fChapter 2", {{"one"}, {"\fChapter 2"}}},
    {"form feed in the first line", "\fx", {{}, {"\fx"}}},
    {"form feed tested after each piece",
     "one\rabcdefghij\fklm",
     {{"one"}, {"abcdefghij"}, {"\fklm"}}},
    // Lone LF ends a line, LF CR is two line ends, a final mark adds none.
    {"LF line ends", "one\ntwo\n", {{"one", "two"}}},
    {"LF CR", "a\n\rb\r", {{"a", "", "b"}}},
    {"CR LF", "a\r\nb\r\n", {{"a", "b"}}},
    {"byte-order mark only", "\xEF\xBB\xBF", {{}}},
    {"byte-order mark dropped", "\xEF\xBB\xBFx\r\n", {{"x"}}},
    {"partial byte-order mark is text", "\xEF\xBB", {{"\xEF\xBB"}}},
    // UTF-8 in Windows-1252 becomes Windows-1252; UTF-16 is decoded first,
    // and a line with a character Windows-1252 lacks (here a surrogate pair,
    // and the U+FFFD a final odd byte becomes) is drawn as typed, read back
    // as UTF-8.
    {"UTF-8", "caf\xC3\xA9\r\n\xE2\x82\xAC 5", {{"caf\xE9", "\x80 5"}}},
    {"UTF-16LE",
     std::string("\xFF\xFE"
                 "a\0\r\0\n\0\x3D\xD8\x00\xDE"
                 "b\0\xE9\0\x41",
                 17),
     {{"a",
       "\xF0\x9F\x98\x80"
       "b\xC3\xA9\xEF\xBF\xBD"}}},
    {"UTF-16BE", std::string("\xFE\xFF\0a\0\r\0b", 8), {{"a", "b"}}},
    // Tabs become spaces to the next multiple of 8, so indentation by tabs
    // keeps its columns.
    {"tabs", "a\tb\\c\r\tx\r12345678\ty", {{"a       b\\c", "        x", "12345678        y"}}, 92},
    // Backslashes are kept, and a piece never ends inside an escape pair.
    {"backslash kept", "\\) Tj (", {{"\\) Tj ("}}, 92},
    {"paren at the cut", "abcdefghi(", {{"abcdefghi", "("}}},
    {"backslash at the cut", "abcdefghi\\", {{"abcdefghi", "\\"}}},
    {"pair of backslashes at the cut", "abcdefgh\\\\", {{"abcdefgh\\", "\\"}}},
    {"escapes only", "\\\\\\\\\\\\\\", {{"\\\\\\\\\\", "\\\\"}}},
    {"closing paren is a break character", "abcdefg)hijklmn", {{"abcdefg)", "hijklmn"}}},
};

TEST(TextFlow, LayoutCases) {
  TempDir dir;
  // Read whole, and in blocks of 1, 2 and 3 bytes, so that every line end,
  // byte-order mark and UTF-8 sequence also straddles two reads.
  for (const size_t blocksize : {size_t{1} << 16, size_t{1}, size_t{2}, size_t{3}}) {
    for (const FlowCase& c : kFlowCases) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blocksize));
      Converted result = layouttext(dir, c.input, {c.maxchars, c.maxlines, blocksize});
      ASSERT_TRUE(result.completed);
      const CheckedPdf pdf = checkpdf(result.pdf);
      ASSERT_EQ(pdf.error, "");
      EXPECT_EQ(pagesof(pdf), c.pages);
    }
  }
}

TEST(TextFlow, EscapedTextLineAndItsBytes) {
  TempDir dir;
  const std::string line = "T* (  f\\(x\\) = \\(a\\)\r\n) Tj\r";
  Converted plain = layouttext(dir, "abcdefghijklmnop", {92, 60});
  Converted escaped = layouttext(dir, "  f(x) = (a)  ", {92, 60});
  EXPECT_NE(escaped.pdf.find(line), std::string::npos);
  // The escaped piece is 16 characters and costs what 16 letters cost.
  EXPECT_EQ(escaped.pdf.size(), plain.pdf.size());
  Converted injected = layouttext(dir, "\\) Tj", {92, 60});
  EXPECT_NE(injected.pdf.find("T* (\\\\\\) Tj\r\n) Tj\r"), std::string::npos);
}

TEST(ReplaceText, SearchesOnAfterTheInsertedText) {
  EXPECT_EQ(ReplaceText("((", "(", "\\("), "\\(\\(");
  EXPECT_EQ(ReplaceText("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceText("abcabc", "bc", ""), "aa");
  EXPECT_EQ(ReplaceText("Abc", "a", "x"), "Abc");
  EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceText("", "a", "x"), "");
}

// An input made of pieces that stress the flow: escapes and break characters
// at every distance from a cut, tabs, form feeds and every kind of line end.
std::string generatedinput(unsigned seed) {
  static const char* const kPieces[] = {
      "word", " ",  "  ", "(",    ")",    "\\",   "\\)",  "\\(",
      "\t",   "\f", "\r", "\n",   "\r\n", "\n\r", ".",    ";",
      "}",    "{",  "-",  "\xE9", "\x80", "\xFF", "\x01", "verylongwordwithoutbreaks"};
  std::string text;
  unsigned state = seed * 2654435761u + 1;
  const unsigned length = 20 + seed % 400;
  for (unsigned i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    text += kPieces[(state >> 16) % (sizeof kPieces / sizeof *kPieces)];
  }
  return text;
}

// What the text of every page, joined, must give back: each line with tabs
// expanded and trailing spaces trimmed. Pieces of one input line are joined again.
std::string expectedtext(const std::string& input) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::string all;
  for (std::string& l : lines) {
    std::string expanded;
    for (char c : l) {
      if (c == '\t') {
        do expanded += ' ';
        while (expanded.size() % 8 != 0);
      } else {
        expanded += c;
      }
    }
    const size_t last = expanded.find_last_not_of(' ');
    all += last == std::string::npos ? "" : expanded.substr(0, last + 1);
  }
  return all;
}

TEST(TextFlow, GeneratedInputsKeepEveryCharacterAndTheLimits) {
  TempDir dir;
  for (unsigned seed = 0; seed < 300; ++seed) {
    const std::string input = generatedinput(seed);
    const int64_t maxchars = 2 + seed % 17;
    const int64_t maxlines = 1 + seed % 5;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Converted result = layouttext(dir, input, {maxchars, maxlines});
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    std::string joined;
    for (const CheckedPage& page : pdf.pages) {
      EXPECT_LE(static_cast<int64_t>(page.lines.size()), maxlines);
      for (const std::string& text : page.lines) {
        // Each escaped piece fits the line: its decoded text is no longer.
        EXPECT_LE(static_cast<int64_t>(text.size()), maxchars);
        joined += text;
      }
    }
    EXPECT_EQ(joined, expectedtext(input));
  }
}

// The GPL's preamble in capitals, each paragraph one long line: wide
// letters, and lines that wrap.
std::string uppercasegpl() {
  const std::string text = readfile(std::string(TAVLO_TEST_DATA) + "/gpl-3-preamble.txt");
  std::string joined;
  std::string paragraph;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(' ') == std::string::npos) {
      if (!paragraph.empty()) joined += paragraph + "\n";
      paragraph.clear();
    } else {
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += line.substr(line.find_first_not_of(' '));
    }
  }
  joined += paragraph + "\n";
  for (char& c : joined) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return joined;
}

const std::array<uint16_t, 256>& widthsof(const std::string& font) {
  if (font == "Courier") return kCourierWidths;
  if (font == "Arial") return kHelveticaWidths;
  return kTimesRomanWidths;
}

// Every font, size and page size the window and the command line offer, and
// two small pages: the strict reader decodes each line, and from the glyph
// widths no line may end past the page's right edge; every page's number
// must lie below the descenders of its last line (a font size under its
// baseline).
TEST(PageEdges, NoLinePastTheEdgeAndTheNumberBelowTheText) {
  TempDir dir;
  const std::string texts[] = {
      uppercasegpl(),
      std::string(400, 'W') + "\nWWW WWW WWW WWW WWW WWW WWW WWW WWW WWW WWW WWW WWW WWW\n",
      "def main():\n    for line in lines:\n        print(line)  # (a) \\ (b)\n"};
  const std::pair<float, float> pages[] = {{8.5F, 11},      {8.5F, 14},    {14, 11},
                                           {8.27F, 11.69F}, {5.5F, 3.25F}, {3, 2}};
  for (const char* font : {"Courier", "Times-Roman", "Arial"}) {
    for (const int size : {8, 10, 12, 14, 16, 18, 20}) {
      for (const auto& [width, height] : pages) {
        ConversionSettings settings;
        settings.FontName = font;
        settings.FontSize = static_cast<int16_t>(size);
        settings.pwidth = width;
        settings.pheight = height;
        PageMetrics m;
        ASSERT_EQ(pagemetrics(settings, m), "");
        for (const std::string& text : texts) {
          SCOPED_TRACE(std::string(font) + " " + std::to_string(size) + "pt " +
                       std::to_string(width) + "x" + std::to_string(height));
          const Converted result = converttext(dir, text, settings);
          ASSERT_TRUE(result.completed);
          const CheckedPdf pdf = checkpdf(result.pdf);
          ASSERT_EQ(pdf.error, "");
          for (const CheckedPage& page : pdf.pages) {
            for (const std::string& line : page.lines) {
              int64_t advance = 0;
              for (const char c : line) advance += widthsof(font)[static_cast<unsigned char>(c)];
              EXPECT_LE(int64_t{50} * 1000 + advance * size, m.pagewidth * 1000) << line;
            }
            const double top = std::stod(page.top);
            const double lastbaseline =
                top - static_cast<double>(page.lines.size()) * std::stod(page.leading);
            EXPECT_LE(std::stod(page.footery) + size, lastbaseline + 1e-9);
          }
        }
      }
    }
  }
}

TEST(PageEdges, IndentationComesBack) {
  TempDir dir;
  const Converted result = converttext(dir, "if x:\n    y = (1)\n\tz = 2   \n        \n  - item\n");
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 1u);
  EXPECT_EQ(pdf.pages[0].lines,
            (std::vector<std::string>{"if x:", "    y = (1)", "        z = 2", "", "  - item"}));
}

// A line drawn as two pieces takes two lines of the page, so a page of
// wrapped lines is as full as one of short lines.
TEST(PageEdges, WrappedLinesFillThePage) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 100; ++i) text += std::string(100, 'a') + " " + std::string(99, 'b') + "\n";
  const Converted result = converttext(dir, text);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 4u);  // 200 pieces at 60 lines a page
  for (size_t p = 0; p < 3; ++p) EXPECT_EQ(pdf.pages[p].lines.size(), 60u) << p;
  EXPECT_EQ(pdf.pages[3].lines.size(), 20u);
}

}  // namespace
