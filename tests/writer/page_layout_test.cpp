// The page's layout settings: margins, tab size, landscape pages, columns
// and line numbers, read back through the strict reader, with Latin,
// Russian, Arabic and Chinese text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/page_metrics.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

std::string datafile(const std::string& name) {
  return readfile(std::string(TAVLO_TEST_DATA) + "/languages/" + name);
}

// A passage repeated until it fills a few pages.
std::string repeated(const std::string& passage, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text += passage;
  return text;
}

const std::string& russian() {
  static const std::string text = repeated(
      "Все люди рождаются свободными и равными в своем достоинстве и правах. Они наделены "
      "разумом и совестью и должны поступать в отношении друг друга в духе братства.\n"
      "Каждый человек должен обладать всеми правами и всеми свободами, провозглашенными "
      "настоящей Декларацией, без какого бы то ни было различия.\n",
      30);
  return text;
}

struct Sample {
  const char* name;
  std::string text;
  bool righttoleft;
};

// The preamble with its paragraphs as long lines.
std::string latin() {
  std::string text = readfile(std::string(TAVLO_TEST_DATA) + "/gpl-3-preamble.txt");
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
    if (at + 1 < text.size() && text[at + 1] != '\n' && at > 0 && text[at - 1] != '\n') {
      text[at] = ' ';
    }
  }
  return repeated(text, 3);
}

std::vector<Sample> samples() {
  return {{"latin", latin(), false},
          {"russian", russian(), false},
          {"arabic", repeated(datafile("arabic.txt"), 4), true},
          {"chinese", repeated(datafile("chinese.txt"), 4), false}};
}

struct Laid {
  CheckedPdf pdf;
  PageMetrics m;
};

Laid lay(const std::string& text, const ConversionSettings& settings) {
  TempDir dir;
  Laid laid;
  EXPECT_EQ(pagemetrics(settings, laid.m), "");
  const Converted result = converttext(dir, text, settings);
  EXPECT_TRUE(result.completed);
  laid.pdf = checkpdf(result.pdf);
  EXPECT_EQ(laid.pdf.error, "");
  return laid;
}

// Where a drawn line's glyphs end, in points from the page's left edge.
double lineend(const Laid& laid, const CheckedLine& line) {
  const int64_t advance = drawnwidth(laid.pdf, line, *laid.m.glyphwidths);
  return line.x +
         static_cast<double>(advance) * Fixed4ToDouble(laid.m.fontsize) / 1000 * (line.scale / 100);
}

size_t linecount(const CheckedPdf& pdf) {
  size_t lines = 0;
  for (const CheckedPage& page : pdf.pages) lines += page.drawn.size();
  return lines;
}

}  // namespace

// Margins move the text: its first line's top, its left edge, and no line
// past the right margin, while the lines still fill the width between.
TEST(PageLayout, MarginsMoveTheTextsEdges) {
  const struct {
    float top, right, bottom, left;
  } cases[] = {{50, 50, 50, 50}, {100, 30, 80, 144}, {20, 150, 20, 20}, {72, 72, 72, 72}};
  for (const Sample& sample : samples()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sample.name) + " " + std::to_string(c.top) + "," +
                   std::to_string(c.right) + "," + std::to_string(c.bottom) + "," +
                   std::to_string(c.left));
      ConversionSettings settings;
      settings.MarginTop = c.top;
      settings.MarginRight = c.right;
      settings.MarginBottom = c.bottom;
      settings.MarginLeft = c.left;
      const Laid laid = lay(sample.text, settings);
      ASSERT_FALSE(laid.pdf.pages.empty());
      const double right = 612 - c.right;
      double widest = 0;
      for (const CheckedPage& page : laid.pdf.pages) {
        EXPECT_EQ(std::stod(page.left), c.left);
        EXPECT_EQ(std::stod(page.top), 792 - (c.top - 10));
        for (const CheckedLine& line : page.drawn) {
          EXPECT_EQ(line.x, c.left);
          const double end = lineend(laid, line);
          EXPECT_LE(end, right + 1e-6);
          widest = std::max(widest, end);
          // The lines end above the page number, which stands in the
          // bottom margin.
          EXPECT_GE(line.baseline, std::stod(page.footery) + 7.5);
        }
        EXPECT_LE(std::stod(page.footery), std::max(12.0, static_cast<double>(c.bottom) / 2));
      }
      // Wrapped lines reach close to the right margin.
      EXPECT_GT(widest, right - 0.15 * (right - c.left));
      if (sample.righttoleft) {
        // Right-to-left lines end at the right margin.
        size_t atmargin = 0;
        for (const CheckedLine& line : laid.pdf.pages[0].drawn) {
          if (std::abs(lineend(laid, line) - right) < 0.5) ++atmargin;
        }
        EXPECT_GT(atmargin * 2, laid.pdf.pages[0].drawn.size());
      }
    }
  }
}

// A tab reaches the next multiple of the tab size, in the standard font
// and in lines drawn with embedded fonts.
TEST(PageLayout, TabSize) {
  for (const int size : {1, 4, 8, 16}) {
    ConversionSettings settings;
    settings.TabSize = static_cast<int16_t>(size);
    const Laid laid = lay("ab\tc\nab\tд\n", settings);
    ASSERT_EQ(laid.pdf.pages.size(), 1u);
    const std::vector<std::string>& lines = laid.pdf.pages[0].lines;
    ASSERT_EQ(lines.size(), 2u);
    const std::string gap(static_cast<size_t>(size - 2 % size), ' ');
    EXPECT_EQ(lines[0], "ab" + gap + "c");
    EXPECT_EQ(lines[1], "ab" + gap + "д");
  }
}

// A landscape page has its sides swapped, and the text is laid out across
// it: longer lines, fewer of them a page. The page is not turned.
TEST(PageLayout, LandscapeSwapsTheSidesBeforeTheLayout) {
  const std::pair<float, float> pages[] = {{8.5F, 11}, {8.27F, 11.69F}, {14, 11}, {3, 5}};
  for (const Sample& sample : samples()) {
    for (const auto& [width, height] : pages) {
      SCOPED_TRACE(std::string(sample.name) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      ConversionSettings settings;
      settings.pwidth = width;
      settings.pheight = height;
      const Laid upright = lay(sample.text, settings);
      settings.Landscape = true;
      const Laid turned = lay(sample.text, settings);
      const auto w = static_cast<int64_t>(std::nearbyint(width * 72));
      const auto h = static_cast<int64_t>(std::nearbyint(height * 72));
      EXPECT_EQ(turned.pdf.mediabox, "[ 0 0 " + std::to_string(h) + " " + std::to_string(w) + " ]");
      EXPECT_EQ(turned.pdf.pages[0].rotate, "0");
      double uprightwidest = 0;
      double turnedwidest = 0;
      for (const CheckedPage& page : upright.pdf.pages) {
        for (const CheckedLine& line : page.drawn) {
          uprightwidest = std::max(uprightwidest, lineend(upright, line));
        }
      }
      for (const CheckedPage& page : turned.pdf.pages) {
        for (const CheckedLine& line : page.drawn) {
          const double end = lineend(turned, line);
          EXPECT_LE(end, static_cast<double>(h) - 50 + 1e-6);
          turnedwidest = std::max(turnedwidest, end);
        }
      }
      const bool wider = h > w;
      EXPECT_EQ(turnedwidest > uprightwidest + 20, wider);
      EXPECT_EQ(turned.pdf.pages[0].drawn.size() < upright.pdf.pages[0].drawn.size(), wider);
      if (wider) {
        EXPECT_LT(linecount(turned.pdf), linecount(upright.pdf));
      }
    }
  }
}

// Columns: every line stands inside its column, the columns fill in
// order (from the right for a right-to-left document), each before the
// next, and a page ends when its last column is full.
TEST(PageLayout, ColumnsHoldTheirLines) {
  for (const Sample& sample : samples()) {
    for (const int columns : {2, 3, 4}) {
      for (const bool landscape : {false, true}) {
        SCOPED_TRACE(std::string(sample.name) + " " + std::to_string(columns) + " columns" +
                     (landscape ? " landscape" : ""));
        ConversionSettings settings;
        settings.Columns = static_cast<int16_t>(columns);
        settings.Landscape = landscape;
        const Laid laid = lay(repeated(sample.text, 2), settings);
        ASSERT_GE(laid.pdf.pages.size(), 2u);
        const double pagewidth = landscape ? 792 : 612;
        const double width =
            (pagewidth - 100 - static_cast<double>((columns - 1) * kColumnGap)) / columns;
        for (size_t p = 0; p < laid.pdf.pages.size(); ++p) {
          const CheckedPage& page = laid.pdf.pages[p];
          int column = 0;
          for (const CheckedLine& line : page.drawn) {
            ASSERT_GE(line.column, column);
            ASSERT_LT(line.column, columns);
            column = line.column;
            const int from = sample.righttoleft ? columns - 1 - column : column;
            const double left = 50 + from * (width + kColumnGap);
            // Columns are whole points wide.
            EXPECT_NEAR(line.x, left, columns);
            EXPECT_LE(lineend(laid, line), left + width + 1e-6) << column;
          }
          // Every page but the last fills all its columns.
          if (p + 1 < laid.pdf.pages.size()) {
            EXPECT_EQ(column, columns - 1);
          }
        }
      }
    }
  }
}

// Line numbers: each input line's number on its first piece only, in
// order, in a gutter that moves the text; at the right for a right-to-left
// document.
TEST(PageLayout, LineNumbersOnFirstPiecesOnly) {
  for (const Sample& sample : samples()) {
    for (const int columns : {1, 2}) {
      SCOPED_TRACE(std::string(sample.name) + " " + std::to_string(columns) + " columns");
      ConversionSettings settings;
      settings.LineNumbers = true;
      settings.Columns = static_cast<int16_t>(columns);
      // An empty line and a long one among the passage's.
      const std::string text = sample.text + "\n" + repeated(sample.text.substr(0, 600), 1);
      const Laid without = lay(text, [&] {
        ConversionSettings plain = settings;
        plain.LineNumbers = false;
        return plain;
      }());
      const Laid laid = lay(text, settings);
      const int64_t inputlines =
          std::count(text.begin(), text.end(), '\n') + (text.back() == '\n' ? 0 : 1);
      // The gutter holds the digits of the last line's number.
      const int64_t digits = static_cast<int64_t>(std::to_string(inputlines).size());
      int64_t expected = 1;
      size_t pieces = 0;
      for (const CheckedPage& page : laid.pdf.pages) {
        for (const CheckedLine& line : page.drawn) {
          ++pieces;
          if (line.number.empty()) continue;
          EXPECT_EQ(line.number, std::to_string(expected));
          ++expected;
          const double numberwidth = static_cast<double>(line.number.size()) * 500 * 10 / 1000;
          if (sample.righttoleft) {
            // After the text, its right edge at the column's.
            EXPECT_GE(line.numberx, lineend(laid, line) + 10 - 1e-6);
          } else {
            // Before the text, an em clear of it.
            EXPECT_LE(line.numberx + numberwidth, line.x - 10 + 1e-6);
            EXPECT_GE(line.numberx, line.x - static_cast<double>(laid.m.gutter) - 1e-6);
          }
        }
      }
      // Every input line has its number, and the wrapped pieces none.
      EXPECT_EQ(expected - 1, inputlines);
      EXPECT_GT(pieces, static_cast<size_t>(inputlines));
      // The text moves by the gutter, as wide as the file's numbers and an
      // em (not more than a digit more), and wraps in what is left.
      const CheckedLine& first = laid.pdf.pages[0].drawn[0];
      const CheckedLine& plainfirst = without.pdf.pages[0].drawn[0];
      if (!sample.righttoleft) {
        EXPECT_GE(first.x, plainfirst.x + static_cast<double>(digits) * 5 + 10);
        EXPECT_LT(first.x, plainfirst.x + static_cast<double>(digits + 1) * 5 + 10);
      }
      EXPECT_GE(linecount(laid.pdf), linecount(without.pdf));
    }
  }
}

// A line of Courier that fits the width the margins, the columns or the
// gutter leave is drawn whole, however many characters that is: 80-column
// text keeps its lines where they fit.
TEST(PageLayout, ALineThatFitsIsNotCut) {
  const struct {
    const char* name;
    float right;
    int16_t columns;
    bool numbers;
  } cases[] = {{"right margin", 100, 1, false},
               {"line numbers", 50, 1, true},
               {"two columns", 50, 2, false},
               {"narrow right margin", 10, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings;
    settings.FontName = "Courier";
    settings.MarginRight = c.right;
    settings.Columns = c.columns;
    settings.LineNumbers = c.numbers;
    // Where the text starts and the column ends, from a first conversion.
    const Laid probe = lay("x\n", settings);
    const double x = probe.pdf.pages.at(0).drawn.at(0).x;
    const double columnend =
        c.columns == 1 ? 612 - c.right
                       : 50 + std::floor((612 - 50 - c.right -
                                          static_cast<float>((c.columns - 1) * kColumnGap)) /
                                         static_cast<float>(c.columns));
    const auto fitting = static_cast<size_t>((columnend - x) / 6);
    std::string line;
    while (line.size() + 5 <= fitting) line += "word ";
    line.append(fitting - line.size(), 'z');
    for (const size_t length : {fitting, fitting + 1}) {
      const std::string text =
          line.substr(0, std::min(length, line.size())) + (length > fitting ? "z" : "") + "\n";
      const Laid laid = lay(text, settings);
      EXPECT_EQ(laid.pdf.pages.at(0).drawn.size(), length > fitting ? 2u : 1u) << length;
    }
  }
}
