// Line reading, escaping, trimming, wrapping and page breaks, with the small
// metrics (10 characters, 3 lines) that make the mechanics visible.
#include "layout/text_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "core/character_sets.h"
#include "fonts/font_widths.h"
#include "pdf/pdf_strings.h"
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
    // The spaces at a cut belong to neither piece.
    {"cut at a space", "alpha beta gamma", {{"alpha", "beta gamma"}}},
    {"break below the range", "abc defghijklmnop", {{"abc defghi", "jklmnop"}}},
    {"no break character", "abcdefghijklmnopqrstuvwxy", {{"abcdefghij", "klmnopqrst", "uvwxy"}}},
    {"spaces at the cut dropped", "abcdefghi  jklmnop", {{"abcdefghi", "jklmnop"}}},
    {"spaces after a break character", "abc, def.  ghijkl", {{"abc, def.", "ghijkl"}}},
    {"indentation of the first piece kept", "   abc defghijk", {{"   abc", "defghijk"}}},
    // Soft hyphens (U+00AD, byte 0xAD) are removed before the line is cut.
    {"soft hyphens removed",
     "Donau\xC2\xAD"
     "dampf\xC2\xAD"
     "schiff",
     {{"Donaudampf", "schiff"}}},
    {"escapes count", "((((((", {{"(((((", "("}}},
    {"seven lines", "1\r2\r3\r4\r5\r6\r7\r", {{"1", "2", "3"}, {"4", "5", "6"}, {"7"}}},
    {"six lines, no empty page",
     "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n",
     {{"1", "2", "3"}, {"4", "5", "6"}}},
    // A line drawn as k pieces takes k lines of the page.
    {"a wrapped line counts its pieces",
     "one\rtwo\ralpha beta gamma\rfour\rfive\rsix",
     {{"one", "two", "alpha"}, {"beta gamma", "four", "five"}, {"six"}}},
    {"wrapped lines fill the page",
     "alpha beta gamma\rx\ry",
     {{"alpha", "beta gamma", "x"}, {"y"}}},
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
  const std::string line = "T* (  f\\(x\\) = \\(a\\)) Tj\r";
  Converted plain = layouttext(dir, "abcdefghijklmnop", {92, 60});
  Converted escaped = layouttext(dir, "  f(x) = (a)  ", {92, 60});
  EXPECT_NE(escaped.pdf.find(line), std::string::npos);
  // The escaped piece is 16 characters and costs what 16 letters cost.
  EXPECT_EQ(escaped.pdf.size(), plain.pdf.size());
  Converted injected = layouttext(dir, "\\) Tj", {92, 60});
  EXPECT_NE(injected.pdf.find("T* (\\\\\\) Tj) Tj\r"), std::string::npos);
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
      "wo\xADrd", " ",  "  ", "(",    ")",    "\\",   "\\)",  "\\(",
      "\t",       "\f", "\r", "\n",   "\r\n", "\n\r", ".",    ";",
      "}",        "{",  "-",  "\xE9", "\x80", "\xFF", "\x01", "verylongwordwithoutbreaks"};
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
// expanded, soft hyphens removed and trailing spaces trimmed, without the
// spaces, which a cut may drop.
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
    for (const char c : expanded) {
      if (c != ' ' && c != '\xAD') all += c;
    }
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
        EXPECT_LE(static_cast<int64_t>(text.size()), maxchars) << text;
        EXPECT_TRUE(text.empty() || text.back() != ' ') << text;
        for (const char c : text) {
          if (c != ' ') joined += c;
        }
      }
    }
    EXPECT_EQ(joined, expectedtext(input));
  }
}

// The characters of UTF-8 text, each as its bytes.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t next = at;
    decodeutf8(text, next);
    out.push_back(text.substr(at, next - at));
    at = next;
  }
  return out;
}

// Each run of a drawn line: its font's name ("" for the standard font) and
// its text.
using Runs = std::vector<std::pair<std::string, std::string>>;

Runs runsof(const CheckedPdf& pdf, const CheckedLine& line) {
  Runs runs;
  for (const CheckedRun& run : line.runs) {
    runs.emplace_back(run.font == 1 ? "" : pdf.fonts.at(static_cast<size_t>(run.font - 2)).name,
                      run.text);
  }
  return runs;
}

ConversionSettings withfont(const char* font) {
  ConversionSettings settings;
  settings.FontName = font;
  return settings;
}

// Lines in many scripts come back exactly as typed, drawn in runs with the
// chain's fonts: Liberation (the face whose widths are the standard font's)
// for what it has, then DejaVu Sans, Droid Sans Fallback for Chinese and
// Japanese, NanumGothic for Korean.
TEST(UnicodeFlow, ScriptsComeBackAsTyped) {
  const std::vector<std::string> serif = {"LiberationSerif"};
  const struct {
    const char* name;
    std::string line;
    std::vector<std::string> fonts;
  } cases[] = {
      {"Polish", "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144", serif},
      {"Czech", "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl",
       serif},
      {"Turkish", "Pijamal\u0131 hasta ya\u011F\u0131z \u015Fof\u00F6re \u00E7abucak", serif},
      {"Romanian", "\u0218apte \u021B\u0103ri \u00EE\u0219i \u00EEmpart r\u00E2ul", serif},
      {"Greek",
       "\u039E\u03B5\u03C3\u03BA\u03B5\u03C0\u03AC\u03B6\u03C9 \u03C4\u03B7\u03BD "
       "\u03C8\u03C5\u03C7\u03AE",
       serif},
      {"Russian",
       "\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 (\u044D\u0442\u0438\u0445)",
       serif},
      {"Chinese",
       "\u6211\u80FD\u541E\u4E0B\u73BB\u7483\u800C\u4E0D\u4F24\u8EAB\u4F53\u3002",
       {"DroidSansFallback"}},
      {"Japanese",
       "\u3044\u308D\u306F\u306B\u307B\u3078\u3068 \u65E5\u672C\u8A9E\u3067\u3059",
       {"DroidSansFallback"}},
      {"Korean",
       "\uB2E4\uB78C\uC950 \uD5CC \uCCC7\uBC14\uD034\uC5D0 \uD0C0\uACE0\uD30C",
       {"NanumGothic"}},
      {"Armenian",
       "\u0532\u0561\u0580\u0565\u0582 \u0561\u0577\u056D\u0561\u0580\u0570",
       {"NotoSerifArmenian-Regular"}},
      {"Georgian",
       "\u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0 "
       "\u10DB\u10E1\u10DD\u10E4\u10DA\u10D8\u10DD",
       {"NotoSerifGeorgian-Regular"}},
      {"a tree", "\u2502   \u2514\u2500\u2500 main.c", serif},
      {"a manual page's hyphen", "ls \u2010 list directory contents", serif},
  };
  TempDir dir;
  std::string all;
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    all += c.line + "\n";
    lines.push_back(c.line);
    const Converted result = converttext(dir, c.line + "\n");
    ASSERT_TRUE(result.completed);
    EXPECT_TRUE(result.warnings.empty());
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_EQ(pdf.pages[0].lines, std::vector<std::string>{c.line});
    EXPECT_TRUE(pdf.pages[0].drawn.at(0).unicode);
    EXPECT_EQ(fontnames(pdf), c.fonts);
  }
  // All of them in one document, in each family, with its Liberation face
  // first.
  for (const auto& [font, first] :
       {std::pair{"Courier", "LiberationMono"}, std::pair{"Times-Roman", "LiberationSerif"},
        std::pair{"Arial", "LiberationSans"}}) {
    SCOPED_TRACE(font);
    const Converted result = converttext(dir, all, withfont(font));
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_EQ(pdf.pages[0].lines, lines);
    EXPECT_EQ(fontnames(pdf).at(0), first);
  }
}

// A word with a character Windows-1252 lacks is drawn in embedded fonts;
// the other text stays in the standard font, or joins the run of an
// embedded font that has its characters exactly as wide (Liberation's
// are). Control characters stay in the standard font.
TEST(UnicodeFlow, WhichTextGoesToWhichFont) {
  const struct {
    const char* name;
    const char* font;
    std::string line;
    Runs runs;
  } cases[] = {
      {"Polish and English in Liberation Serif",
       "Times-Roman",
       "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 and ok",
       {{"LiberationSerif", "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 and ok"}}},
      {"English before the word joins it too",
       "Arial",
       "caf\u00E9 (\u017C)",
       {{"LiberationSans", "caf\u00E9 (\u017C)"}}},
      {"Liberation Mono for Courier",
       "Courier",
       "Za\u017C\u00F3\u0142\u0107 (ok)",
       {{"LiberationMono", "Za\u017C\u00F3\u0142\u0107 (ok)"}}},
      {"a sign Liberation draws wider stays",
       "Times-Roman",
       "\u00F7 \u017C",
       {{"", "\u00F7 "}, {"LiberationSerif", "\u017C"}}},
      {"Chinese, then English",
       "Times-Roman",
       "\u65E5\u672C and ok",
       {{"DroidSansFallback", "\u65E5\u672C"}, {"", " and ok"}}},
      {"English, then Chinese",
       "Times-Roman",
       "ok \u65E5\u672C",
       {{"", "ok "}, {"DroidSansFallback", "\u65E5\u672C"}}},
      {"Korean, then English",
       "Times-Roman",
       "\uD55C\uAD6D\uC5B4 text",
       {{"NanumGothic", "\uD55C\uAD6D\uC5B4"}, {"", " text"}}},
      {"a control character in a word",
       "Times-Roman",
       "\u017C\x01\u017C",
       {{"LiberationSerif", "\u017C"}, {"", "\x01"}, {"LiberationSerif", "\u017C"}}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = converttext(dir, c.line + "\n", withfont(c.font));
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.at(0).drawn.size(), 1u);
    EXPECT_EQ(runsof(pdf, pdf.pages[0].drawn[0]), c.runs);
  }
}

// Where a line of Chinese may end: between two characters, not before
// closing punctuation, not after an opening bracket.
bool chinesebreak(const std::string& before, const std::string& after) {
  return before != "\u300C" && after != "\u3002" && after != "\uFF0C" && after != "\u300D";
}

// A long line of Chinese fills each piece to the right margin, ending at
// the last place it may (searched down to half the piece), so that no
// piece begins with 。, ， or 」 and none ends with 「.
TEST(UnicodeFlow, ChineseWrapsAtTheMarginNeverBeforeClosingPunctuation) {
  std::string line;
  for (int i = 0; i < 40; ++i) {
    line += i % 3 == 0 ? "\u6211\u80FD\u541E\u4E0B\u73BB\u7483\u800C\u4E0D\u4F24\u8EAB\u4F53\u3002"
                       : "\u300C\u5F15\u7528\u300D\uFF0C\u6587\u5B57";
  }
  const std::vector<std::string> typed = characters(line);
  TempDir dir;
  // Page widths and sizes that put the cut at many places in the pattern.
  for (const auto& [width, size] :
       {std::pair{8.5F, 10}, std::pair{8.27F, 12}, std::pair{5.5F, 14}, std::pair{14.0F, 8}}) {
    SCOPED_TRACE(std::to_string(width) + " inches, " + std::to_string(size) + " points");
    ConversionSettings settings;
    settings.pwidth = width;
    settings.FontSize = static_cast<int16_t>(size);
    PageMetrics m;
    ASSERT_EQ(pagemetrics(settings, m), "");
    const Converted result = converttext(dir, line + "\n", settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.fonts.size(), 1u);
    std::map<std::string, int64_t> widths;
    for (size_t i = 0; i < pdf.fonts[0].texts.size(); ++i) {
      widths[pdf.fonts[0].texts[i]] = pdf.fonts[0].widths[i];
    }
    const int64_t room = (m.pagewidth - 100) * 1000;
    size_t start = 0;
    for (const CheckedPage& page : pdf.pages) {
      for (const std::string& piece : page.lines) {
        const std::vector<std::string> drawn = characters(piece);
        ASSERT_FALSE(drawn.empty());
        ASSERT_LE(start + drawn.size(), typed.size());
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(),
                               typed.begin() + static_cast<std::ptrdiff_t>(start)))
            << piece;
        EXPECT_TRUE(drawn.front() != "\u3002" && drawn.front() != "\uFF0C" &&
                    drawn.front() != "\u300D" && drawn.back() != "\u300C")
            << piece;
        // The characters that fit from the piece's start, and the last
        // place among them, down to half of them, the line may end.
        size_t fitting = 0;
        int64_t advance = 0;
        while (start + fitting < typed.size() &&
               (advance + widths.at(typed[start + fitting])) * size <= room) {
          advance += widths.at(typed[start + fitting++]);
        }
        size_t expected = fitting;
        if (start + fitting < typed.size()) {
          while (expected >= std::max<size_t>(fitting / 2, 1) &&
                 !chinesebreak(typed[start + expected - 1], typed[start + expected])) {
            --expected;
          }
        }
        EXPECT_EQ(drawn.size(), expected) << piece;
        start += drawn.size();
      }
    }
    EXPECT_EQ(start, typed.size());
  }
}

// A combining mark is never the first of a piece, neither where the width
// runs out nor after a break character, nor on a page narrower than the
// letter and its marks.
TEST(UnicodeFlow, CombiningMarkNeverStartsAPiece) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += i % 5 == 4 ? ".\u0301" : "e\u0301\u0323";
  TempDir dir;
  for (const auto& [width, size] : {std::pair{8.5F, 10}, std::pair{1.5F, 20}}) {
    SCOPED_TRACE(std::to_string(width) + " inches, " + std::to_string(size) + " points");
    ConversionSettings settings;
    settings.pwidth = width;
    settings.pheight = 2;
    settings.FontSize = static_cast<int16_t>(size);
    const Converted result = converttext(dir, line + "\n", settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    std::string joined;
    size_t pieces = 0;
    std::vector<std::string> withmark;  // pieces that begin with a mark
    for (const CheckedPage& page : pdf.pages) {
      for (const std::string& piece : page.lines) {
        const std::string first = characters(piece).at(0);
        if (first == "\u0301" || first == "\u0323") withmark.push_back(piece);
        joined += piece;
        ++pieces;
      }
    }
    EXPECT_TRUE(withmark.empty()) << withmark.size() << ", the first: " << withmark.at(0);
    EXPECT_GT(pieces, 2u);
    EXPECT_EQ(joined, line);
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
// widths no line may end past the right margin, 50 points from the page's
// right edge; every page's number
// must lie below the descenders of its last line (a font size under its
// baseline).
TEST(PageEdges, NoLinePastTheMarginAndTheNumberBelowTheText) {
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
              EXPECT_LE(int64_t{50} * 1000 + advance * size, (m.pagewidth - 50) * 1000) << line;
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

// Lines drawn in runs keep a right margin as wide as the left one: by the
// standard font's widths and each embedded font's /W, no piece ends past
// the page's width less 50 points, unless it is a single character on a
// page narrower than that character. Long words in Cyrillic and Armenian
// have no break; Chinese, tabs and a tree drawn with box characters.
TEST(PageEdges, NoPieceInRunsPastTheRightMargin) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text +=
        "Pchn\u0105\u0107 w t\u0119 \u0142\u00F3d\u017A je\u017Ca lub o\u015Bm skrzy\u0144 fig "
        "(\u017Ar\u00F3d\u0142o) \u2014 ";
  }
  text += "\n";
  for (int i = 0; i < 20; ++i) text += "\u0434\u043E\u0441\u0442\u043E\u043F\u0440\u0438";
  text += "\n";
  for (int i = 0; i < 15; ++i)
    text += "\u0561\u0577\u056D\u0561\u0580\u0570\u0561\u0575\u056B\u0576";
  text += "\n";
  for (int i = 0; i < 12; ++i)
    text += "\u6211\u80FD\u541E\u4E0B\u73BB\u7483\u800C\u4E0D\u4F24\u8EAB\u4F53\u3002";
  text += "\n\t\u2502\t\u2514\u2500\u2500 \u65E5\u672C\u8A9E.txt\tWWW\u017B\n";
  const std::pair<float, float> pages[] = {{8.5F, 11},    {14, 11}, {8.27F, 11.69F},
                                           {5.5F, 3.25F}, {3, 2},   {2, 2}};
  TempDir dir;
  for (const char* font : {"Courier", "Times-Roman", "Arial"}) {
    for (const int size : {8, 12, 20}) {
      for (const auto& [width, height] : pages) {
        SCOPED_TRACE(std::string(font) + " " + std::to_string(size) + "pt " +
                     std::to_string(width) + "x" + std::to_string(height));
        ConversionSettings settings = withfont(font);
        settings.FontSize = static_cast<int16_t>(size);
        settings.pwidth = width;
        settings.pheight = height;
        PageMetrics m;
        ASSERT_EQ(pagemetrics(settings, m), "");
        const Converted result = converttext(dir, text, settings);
        ASSERT_TRUE(result.completed);
        const CheckedPdf pdf = checkpdf(result.pdf);
        ASSERT_EQ(pdf.error, "");
        for (const CheckedPage& page : pdf.pages) {
          for (size_t i = 0; i < page.lines.size(); ++i) {
            const CheckedLine& line = page.drawn[i];
            // A piece that holds only characters of the standard font is
            // one string in /F1, as a line in Windows-1252 is.
            ASSERT_TRUE(line.unicode || (line.runs.size() == 1 && line.runs[0].font == 1));
            const int64_t advance = drawnwidth(pdf, line, *m.glyphwidths);
            EXPECT_TRUE(advance * size <= (m.pagewidth - 100) * 1000 ||
                        characters(page.lines[i]).size() == 1)
                << page.lines[i];
          }
          const double lastbaseline = std::stod(page.top) - static_cast<double>(page.lines.size()) *
                                                                std::stod(page.leading);
          EXPECT_LE(std::stod(page.footery) + size, lastbaseline + 1e-9);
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

namespace {

// How far a drawn line's glyphs reach above and below its baseline, in
// points: the standard font by its bounding box, embedded glyphs by their
// outlines' boxes in the font program, at their text rise. Empty when it
// draws nothing.
struct Reach {
  bool any = false;
  double top = 0;
  double bottom = 0;
};

Reach reachof(const CheckedPdf& pdf, const CheckedLine& line, const std::string& font, int size) {
  const std::map<std::string, std::pair<double, double>> standard = {
      {"Times-Roman", {898, -218}}, {"Arial", {931, -225}}, {"Courier", {805, -250}}};
  Reach reach;
  const auto take = [&](double top, double bottom) {
    reach.top = reach.any ? std::max(reach.top, top) : top;
    reach.bottom = reach.any ? std::min(reach.bottom, bottom) : bottom;
    reach.any = true;
  };
  for (const CheckedRun& run : line.runs) {
    if (run.codes.empty()) continue;
    if (run.font == 1) {
      const auto [top, bottom] = standard.at(font);
      take(top * size / 1000, bottom * size / 1000);
      continue;
    }
    const CheckedFont& embedded = pdf.fonts.at(static_cast<size_t>(run.font - 2));
    const double rise = std::stod(run.rise);
    for (const uint16_t cid : run.codes) {
      const auto [top, bottom] = embedded.extents.at(cid - 1U);
      if (top == 0 && bottom == 0) continue;  // a space
      take(static_cast<double>(top) * size / 1000 + rise,
           static_cast<double>(bottom) * size / 1000 + rise);
    }
  }
  return reach;
}

}  // namespace

// Myanmar, Tibetan and Javanese stack marks far above and below their
// letters, Arabic in Naskh less so: no glyph of a line may reach into the
// line above or below, nor the last line's into the page number; lines in
// the standard font alone stay one leading apart.
TEST(PageEdges, TallScriptsKeepTheirLinesApart) {
  const std::string english =
      "All human beings are born free and equal in dignity and rights. They are endowed with "
      "reason and conscience and should act towards one another in a spirit of brotherhood.";
  const std::string myanmar =
      "\u101C\u1030\u1010\u102D\u102F\u1004\u103A\u1038\u101E\u100A\u103A \u1010\u1030\u100A"
      "\u102E \u101C\u103D\u1010\u103A\u101C\u1015\u103A\u101E\u1031\u102C \u1002\u102F\u100F"
      "\u103A\u101E\u102D\u1000\u1039\u1001\u102C \u1016\u103C\u1004\u103A\u1037\u101C\u100A"
      "\u103A\u1038\u1000\u1031\u102C\u1004\u103A\u1038\u104A \u1019\u103D\u1031\u1038\u1016"
      "\u103D\u102C\u1038\u101C\u102C\u101E\u1030\u1019\u103B\u102C\u1038 \u1016\u103C\u1005"
      "\u103A\u101E\u100A\u103A\u104B \u1011\u102D\u102F\u101E\u1030\u1010\u102D\u102F\u1037"
      "\u104C \u1015\u102D\u102F\u1004\u103A\u1038\u1001\u103C\u102C\u1038 \u101D\u1031\u1016"
      "\u1014\u103A\u1014\u102D\u102F\u1004\u103A\u101E\u1031\u102C \u1009\u102C\u100F\u103A"
      "\u1014\u103E\u1004\u103A\u1037 \u1000\u103B\u1004\u103A\u1037\u101D\u1010\u103A";
  const std::string tibetan =
      "\u0F60\u0F42\u0FB2\u0F7C\u0F0B\u0F56\u0F0B\u0F58\u0F72\u0F60\u0F72\u0F0B\u0F62\u0F72"
      "\u0F42\u0F66\u0F0B\u0F62\u0F92\u0FB1\u0F74\u0F51\u0F0B\u0F61\u0F7C\u0F44\u0F66\u0F0B"
      "\u0F63\u0F0B\u0F66\u0F90\u0FB1\u0F7A\u0F66\u0F0B\u0F59\u0F58\u0F0B\u0F49\u0F72\u0F51"
      "\u0F0B\u0F53\u0F66\u0F0B\u0F46\u0F7A\u0F0B\u0F58\u0F50\u0F7C\u0F44\u0F66\u0F0B\u0F51"
      "\u0F44\u0F0C\u0F0D \u0F50\u0F7C\u0F56\u0F0B\u0F50\u0F44\u0F0B\u0F42\u0F72\u0F0B\u0F62"
      "\u0F44\u0F0B\u0F51\u0F56\u0F44\u0F0B\u0F60\u0F51\u0FB2\u0F0B\u0F58\u0F49\u0F58\u0F0B"
      "\u0F51\u0F74\u0F0B\u0F61\u0F7C\u0F51\u0F0B\u0F63\u0F0D \u0F41\u0F7C\u0F44\u0F0B\u0F5A"
      "\u0F7C\u0F62\u0F0B\u0F62\u0F44\u0F0B\u0F56\u0FB1\u0F74\u0F44\u0F0B\u0F42\u0F72\u0F0B"
      "\u0F56\u0FB3\u0F7C\u0F0B\u0F62\u0FA9\u0F63\u0F0B\u0F51\u0F44\u0F0B\u0F56\u0F66\u0F58";
  const std::string javanese =
      "\uA9B1\uA9A7\uA9BC\uA9A4\uA9C0\uA9AE\uA9BA\uA9B4\uA981 \uA98F\uA9AD\uA9B2\uA9B6\uA982"
      "\uA9AB\uA98F\uA9BA \uA98F\uA99F\uA9C0\uA99B\uA9B6 \uA9A9\uA982\uA9A2\uA9B6\uA98F \uA9AD"
      "\uA9A4\uA9C0 \uA9A2\uA982\uA9A7\uA9BA \uA9A9\uA982\uA9A0\uA9A7\uA9A0\uA9C0 \uA9AD\uA9A4"
      "\uA9C0 \uA9B2\uA98F\uA9C0\uA9B2\uA98F\uA9C0 \uA98F\uA981 \uA9A5\uA99D\uA9C9";
  const std::string arabic =
      "\u064A\u0648\u0644\u062F \u062C\u0645\u064A\u0639 \u0627\u0644\u0646\u0627\u0633 "
      "\u0623\u062D\u0631\u0627\u0631\u064B\u0627 \u0645\u062A\u0633\u0627\u0648\u064A\u0646 "
      "\u0641\u064A \u0627\u0644\u0643\u0631\u0627\u0645\u0629 \u0648\u0627\u0644\u062D\u0642"
      "\u0648\u0642. \u0648\u0647\u0645 \u0642\u062F \u0648\u0647\u0628\u0648\u0627 \u0639\u0642"
      "\u0644\u0627\u064B \u0648\u0636\u0645\u064A\u0631\u064B\u0627 \u0648\u0639\u0644\u064A"
      "\u0647\u0645 \u0623\u0646 \u064A\u0639\u0627\u0645\u0644 \u0628\u0639\u0636\u0647\u0645 "
      "\u0628\u0639\u0636\u064B\u0627 \u0628\u0631\u0648\u062D \u0627\u0644\u0625\u062E\u0627"
      "\u0621.";
  std::string text;
  for (int i = 0; i < 6; ++i) {
    for (const std::string* line :
         {&english, &english, &myanmar, &tibetan, &english, &javanese, &arabic, &myanmar}) {
      text += *line + "\n";
    }
  }
  TempDir dir;
  bool moved = false;
  for (const char* font : {"Times-Roman", "Arial", "Courier"}) {
    for (const int size : {8, 12, 20}) {
      for (const auto& [width, height] :
           {std::pair<float, float>{8.5F, 11}, {8.27F, 11.69F}, {4, 6}}) {
        SCOPED_TRACE(std::string(font) + " " + std::to_string(size) + "pt " +
                     std::to_string(width) + "x" + std::to_string(height));
        ConversionSettings settings = withfont(font);
        settings.FontSize = static_cast<int16_t>(size);
        settings.pwidth = width;
        settings.pheight = height;
        const Converted result = converttext(dir, text, settings);
        ASSERT_TRUE(result.completed);
        const CheckedPdf pdf = checkpdf(result.pdf);
        ASSERT_EQ(pdf.error, "");
        for (const CheckedPage& page : pdf.pages) {
          const CheckedLine* above = nullptr;
          Reach aboveReach;
          for (size_t i = 0; i < page.drawn.size(); ++i) {
            const CheckedLine& line = page.drawn[i];
            const Reach reach = reachof(pdf, line, font, size);
            moved = moved || line.drop > 0;
            if (above != nullptr && !line.unicode && !above->unicode) {
              EXPECT_EQ(line.drop, 0) << page.lines[i];
            }
            if (reach.any && aboveReach.any) {
              EXPECT_GE(above->baseline + aboveReach.bottom, line.baseline + reach.top + 1e-6)
                  << page.lines[i];
            }
            if (reach.any) {
              above = &line;
              aboveReach = reach;
            }
          }
          if (above != nullptr) {
            EXPECT_GE(above->baseline + aboveReach.bottom, std::stod(page.footery) + 0.72 * size);
          }
        }
      }
    }
  }
  EXPECT_TRUE(moved);
}
