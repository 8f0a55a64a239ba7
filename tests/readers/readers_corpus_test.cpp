// Every reader on a generated corpus: each font, size, rotation and page size
// of the window and the command line (and odd font names), with text that
// wraps, breaks pages and holds form feeds, parentheses, backslashes, tabs
// and Windows-1252 letters, and in half the documents short lines with two
// CJK letters, drawn with embedded fonts. qpdf, mutool and Ghostscript must
// open every document cleanly; pdf.js and pdftotext must give back, page by
// page, the lines the layout rules produce, and pdf.js and pdfinfo the
// information values as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_state.h"
#include "core/pdf_writer_state.h"
#include "fonts/font_widths.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// The layout rules, written out again from their description so that the
// readers are compared with an expectation the writer did not produce.

// The UTF-8 letters the corpus uses and their Windows-1252 bytes. The two
// CJK letters (U+65E5, U+672C) have none: the expected pieces carry them as
// two bytes Windows-1252 leaves unassigned (0x81, 0x8D), which the corpus's
// text never holds otherwise, and utf8of1252 turns those back into them.
const char kSun = '\x81';
const char kBook = '\x8D';
const std::pair<std::string, char> kLetters[] = {{"\xC3\xA9", '\xE9'},     {"\xC3\xBC", '\xFC'},
                                                 {"\xC3\x9F", '\xDF'},     {"\xE2\x82\xAC", '\x80'},
                                                 {"\xE2\x80\x9C", '\x93'}, {"\xE2\x80\x9D", '\x94'},
                                                 {"\xE2\x80\x93", '\x96'}, {"\xC3\x85", '\xC5'},
                                                 {"\xE6\x97\xA5", kSun},   {"\xE6\x9C\xAC", kBook}};

// Whether a line (as Windows-1252 with the stand-ins above) holds a CJK
// letter: the writer draws it with an embedded font, lays the line out by
// measured width and compresses the page it is on.
bool drawsembedded(const std::string& line) {
  return line.find(kSun) != std::string::npos || line.find(kBook) != std::string::npos;
}

bool hasutf8letter(const std::string& line) {
  return std::any_of(std::begin(kLetters), std::end(kLetters),
                     [&](const auto& l) { return line.find(l.first) != std::string::npos; });
}

std::string to1252(const std::string& line) {
  if (!hasutf8letter(line)) return line;  // Windows-1252 bytes pass as they are
  std::string out;
  for (size_t i = 0; i < line.size();) {
    bool matched = false;
    for (const auto& [utf8, byte] : kLetters) {
      if (line.compare(i, utf8.size(), utf8) == 0) {
        out += byte;
        i += utf8.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += line[i++];
  }
  return out;
}

bool isbreak(char c) {
  return std::string_view("*&^%$#,. ;<=>[])}!\"").find(c) != std::string_view::npos;
}

using Pages = std::vector<std::vector<std::string>>;  // escaped pieces

// The glyph widths of the standard font a name stands for, letter case
// aside: Courier, Arial as Helvetica, anything else as Times-Roman.
const std::array<uint16_t, 256>& widthsfor(std::string font) {
  std::transform(font.begin(), font.end(), font.begin(), ::tolower);
  if (font == "courier") return kCourierWidths;
  if (font == "arial") return kHelveticaWidths;
  return kTimesRomanWidths;
}

// Whether an escaped piece, drawn from 50 points in, ends within the right
// margin, 50 points from the page's right edge.
bool fitsthepage(const std::string& piece, const std::string& font, const PageMetrics& m) {
  int64_t width = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\\' && i + 1 < piece.size()) ++i;  // the backslash is not drawn
    width += widthsfor(font)[static_cast<unsigned char>(piece[i])];
  }
  return int64_t{50} * 1000 + width * (m.fontsize.tenthousandths / 10000) <=
         (m.pagewidth - 50) * 1000;
}

// The break search: the last break character from `length` down to half of
// it, else `length` less an opening backslash at its end.
size_t cutat(const std::string& rest, size_t length) {
  for (size_t p = length; p >= length / 2 && p > 0; --p) {
    if (isbreak(rest[p - 1])) return p;
  }
  size_t run = 0;
  while (run < length && rest[length - 1 - run] == '\\') ++run;
  return run % 2 == 1 ? length - 1 : length;
}

Pages layout(const std::string& text, const std::string& font, const PageMetrics& m) {
  const int64_t maxchars = m.maxchars;
  const int64_t maxlines = m.maxlines;
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  bool pending = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(current);
      current.clear();
      pending = false;
    } else {
      current += c;
      pending = true;
    }
  }
  if (pending) lines.push_back(current);

  Pages pages(1);
  int64_t count = 0;
  const auto pagebreak = [&] {
    pages.emplace_back();
    count = 0;
  };
  for (const std::string& raw : lines) {
    std::string line = to1252(raw);
    std::string expanded;
    for (char c : line) {
      if (c == '\t') {
        expanded.append(8 - expanded.size() % 8, ' ');
      } else {
        expanded += c;
      }
    }
    // Soft hyphens are never drawn.
    expanded.erase(std::remove(expanded.begin(), expanded.end(), '\xAD'), expanded.end());
    std::string escaped;
    for (char c : expanded) {
      if (c == '\\' || c == '(' || c == ')') escaped += '\\';
      escaped += c;
    }
    // Leading spaces stay, trailing ones go.
    const size_t last = escaped.find_last_not_of(' ');
    std::string rest = last == std::string::npos ? "" : escaped.substr(0, last + 1);
    if (count >= maxlines || raw.find('\f') != std::string::npos) pagebreak();
    const auto width = static_cast<size_t>(maxchars);
    // A line with the CJK letters is measured with the installed fonts,
    // which this copy does not know; the corpus keeps those lines short
    // enough for one line of the narrowest page at the largest size.
    const bool whole = drawsembedded(line);
    for (;;) {
      size_t cut = rest.size() <= width || whole ? rest.size() : cutat(rest, width);
      if (!whole && !fitsthepage(rest.substr(0, cut), font, m)) {
        // The longest prefix that fits, in whole escape pairs, cut again.
        size_t fits = 0;
        for (size_t next = 0; next < cut;) {
          next += rest[next] == '\\' && next + 1 < rest.size() ? size_t{2} : size_t{1};
          if (!fitsthepage(rest.substr(0, next), font, m)) break;
          fits = next;
        }
        cut = fits == 0 ? (rest[0] == '\\' ? 2 : 1) : cutat(rest, fits);
      }
      // The spaces at a cut belong to neither piece.
      std::string piece = rest.substr(0, cut);
      piece.erase(piece.find_last_not_of(' ') + 1);
      pages.back().push_back(piece);
      rest.erase(0, cut);
      rest.erase(0, rest.find_first_not_of(' '));
      ++count;  // every piece drawn takes one line
      if (rest.empty()) break;
      if (count >= maxlines || rest.find('\f') != std::string::npos) pagebreak();
    }
  }
  return pages;
}

// A Windows-1252 text as UTF-8, the way readers hand it back; the stand-ins
// for the CJK letters as those letters.
std::string utf8of1252(const std::string& text) {
  static const uint16_t kHigh[32] = {
      0x20AC, 0x65E5, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x672C, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const uint32_t cp = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The corpus.

struct Document {
  std::string name;
  ConversionSettings settings;
  std::string text;
  std::string path;
  PageMetrics metrics;
  Pages expected;  // pieces as written (escaped, Windows-1252)
};

std::string corpustext(int variant) {
  std::string t;
  const char* const words[] = {"plain",
                               "words,",
                               "(in",
                               "parentheses)",
                               "a\\b",
                               "tab\there",
                               "\\)",
                               "x(y",
                               "100%",
                               "end.",
                               "caf\xC3\xA9",
                               "M\xC3\xBCller",
                               "\xE2\x80\x9Cquoted\xE2\x80\x9D",
                               "\u20AC5",
                               "Stra\u00DFe",
                               "\xE2\x80\x93",
                               "\u00C5se"};
  // Short lines with the CJK letters, the words above around them: at most
  // 5 ems in Courier, so that they fit within the margins of a 3-inch page
  // at 20 points (5.8 ems).
  const char* const cjklines[] = {"\xE6\x97\xA5\xE6\x9C\xAC",
                                  "  \xE6\x97\xA5\xE6\x9C\xAC   ",
                                  "\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9",
                                  "(\xE6\x97\xA5\xE6\x9C\xAC) x",
                                  "x(y\xE6\x97\xA5\xE6\x9C\xAC",
                                  "\\\xE6\x97\xA5)\xE6\x9C\xAC\\",
                                  "\xE6\x9C\xAC \u20AC5"};
  uint32_t seed = 2166136261U ^ static_cast<uint32_t>(variant);
  const auto next = [&seed] {
    seed = seed * 1103515245U + 12345U;
    return seed >> 8;
  };
  // Half the documents hold CJK lines; the rest stay in Windows-1252
  // throughout, written as PDF 1.2 without a compressed page.
  const bool cjk = next() % 2 == 1;
  for (int line = 0; line < 140; ++line) {
    const uint32_t kind = next() % 16;
    if (kind == 0) {
      t += "";  // an empty line
    } else if (kind == 1) {
      t += "     ";  // spaces only
    } else if (kind == 2) {
      t += "\tIndented\tby tabs\t\t(and) more";
    } else if (kind == 3) {
      // Windows-1252 bytes, not UTF-8.
      t += "Caf\xE9 na\xEFve \x80 10 \x93quoted\x94 \xC5se";
    } else if (kind == 4) {
      // No break character for a long way: cut by count, escapes at the cut.
      const uint32_t n = 40 + next() % 260;
      for (uint32_t k = 0; k < n; ++k) t += "abcdefgh\\()ij"[next() % 13];
    } else if (kind == 5 && line > 20) {
      t += "\fSection " + std::to_string(line) + " begins on a new page";
    } else if (kind == 6 && cjk) {
      t += cjklines[next() % (sizeof cjklines / sizeof cjklines[0])];
    } else {
      const uint32_t n = 1 + next() % 60;
      for (uint32_t k = 0; k < n; ++k) {
        if (k > 0) t += ' ';
        t += words[next() % (sizeof words / sizeof words[0])];
      }
    }
    const uint32_t end = next() % 8;
    t += end == 0 ? "\n" : end == 1 ? "\r" : "\r\n";
  }
  return t;
}

// The window's and the command line's page sizes, and one typed one.
const std::pair<float, float> kPages[] = {{8.5F, 11},      {8.5F, 14},    {14, 11},
                                          {8.27F, 11.69F}, {5.5F, 3.25F}, {3, 2}};
const int16_t kSizes[] = {8, 10, 12, 14, 16, 18, 20};
const int16_t kRotations[] = {0, 90, 180, 270, 360};
const char* const kFonts[] = {"Courier", "Times-Roman", "Arial"};

// Information values people type, non-ASCII letters among them.
const std::string kTitles[] = {"Zo\xC3\xAB M\xC3\xBCller's notes",
                               "\u65E5\u672C\u8A9E\u306E\u30BF\u30A4\u30C8\u30EB",
                               "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xF0\x9F\x93\x84 notes",
                               "Smith (Jr. \\ C:\\path", "e\u0301t\u00E9 \u20AC5"};

std::vector<Document> makecorpus(const TempDir& dir) {
  std::vector<Document> docs;
  int n = 0;
  const auto add = [&](const std::string& font, int16_t size, int16_t rotation,
                       std::pair<float, float> page) {
    Document d;
    d.name = font + " " + std::to_string(size) + "pt " + std::to_string(rotation) + "deg " +
             std::to_string(page.first) + "x" + std::to_string(page.second);
    d.settings.FontName = font;
    d.settings.FontSize = size;
    d.settings.Rotation = rotation;
    d.settings.pwidth = page.first;
    d.settings.pheight = page.second;
    d.settings.TextTitle = kTitles[n % 5];
    d.settings.TextAuthor = kTitles[(n + 1) % 5];
    d.settings.TextSubject = kTitles[(n + 2) % 5];
    d.settings.TextKeywords = kTitles[(n + 3) % 5];
    d.settings.TextCreator = kTitles[(n + 4) % 5];
    d.text = corpustext(n);
    d.path = dir.file("doc" + std::to_string(n) + ".pdf");
    ++n;
    docs.push_back(d);
  };
  int k = 0;
  for (const char* font : kFonts) {
    for (int16_t size : kSizes) {
      for (const auto& page : kPages) add(font, size, kRotations[k++ % 5], page);
    }
  }
  for (const char* font :
       {"courier", "ARIAL", "Courier Bold", "Times (Roman) <x>", "A/B#C%{}[]", "Helvetica"}) {
    add(font, 12, kRotations[k % 5], kPages[(k + 2) % 5]);
    ++k;
  }
  for (Document& d : docs) {
    writefile(dir.file("in.txt"), d.text);
    // With the font module built beside this test, as the program finds its
    // own: every character of the corpus has a glyph, so no warning.
    PdfWriterState state;
    RecordingReporter reporter;
    state.fonts.modulepath = TAVLO_FONTS_MODULE_PATH;
    EXPECT_TRUE(
        convertonstate(state, requestfor(dir.file("in.txt"), d.path, d.settings, &reporter)))
        << d.name;
    closeembeddedfonts(state.fonts);
    EXPECT_EQ(reporter.failures, std::vector<std::string>{}) << d.name;
    EXPECT_EQ(reporter.warnings, std::vector<std::string>{}) << d.name;
    EXPECT_EQ(pagemetrics(d.settings, d.metrics), "");
    d.expected = layout(d.text, d.settings.FontName, d.metrics);
  }
  return docs;
}

class EveryReader : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    docs_ = new std::vector<Document>(makecorpus(*dir_));
  }
  static void TearDownTestSuite() {
    delete docs_;
    delete dir_;
  }
  static TempDir* dir_;
  static std::vector<Document>* docs_;
};

TempDir* EveryReader::dir_ = nullptr;
std::vector<Document>* EveryReader::docs_ = nullptr;

std::string unescape(const std::string& piece) { return unescapeliteral(piece); }

// What a reader shows of a line, compared loosely where readers differ
// among themselves: runs of spaces as one, none at either end, and a form
// feed as `formfeed`.
std::string shown(const std::string& utf8, const std::string& formfeed) {
  std::string out;
  for (char c : utf8) {
    std::string piece = c == '\f' ? formfeed : std::string(1, c);
    for (char p : piece) {
      if (p == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += p;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Whether the readers draw the document in the font its lines were measured
// with. For another name (Helvetica, say) the writer measures Times-Roman,
// the readers draw what they find for the name, and a line may run past the
// page's right edge.
bool measuredfont(const Document& d) {
  return std::any_of(std::begin(kFonts), std::end(kFonts),
                     [&](const char* font) { return d.settings.FontName == font; });
}

// The first characters of a line that surely lie inside the page: all of
// them in a measured font; otherwise those within 50 points in and at most
// one em each (0.6 em in Courier).
size_t surelyvisible(const Document& d, const std::string& line) {
  if (measuredfont(d)) return line.size();
  std::string lower = d.settings.FontName;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  const double em = lower == "courier" ? 0.6 : 1.0;
  const double room = static_cast<double>(d.metrics.pagewidth) - 50;
  return std::min(line.size(), static_cast<size_t>(std::floor(room / (em * d.settings.FontSize))));
}

// A reader's line against the expected one: equal, or, where the line may
// run past the right edge, a prefix holding at least what is surely visible.
void expectline(const Document& d, const std::string& expected1252, const std::string& seen,
                const std::string& formfeed, const std::string& where) {
  const std::string whole = shown(utf8of1252(expected1252), formfeed);
  const std::string must =
      shown(utf8of1252(expected1252.substr(0, surelyvisible(d, expected1252))), formfeed);
  const std::string got = shown(seen, formfeed);
  if (got == whole) return;
  EXPECT_TRUE(whole.compare(0, got.size(), got) == 0 && got.size() >= must.size())
      << where << "\n expected: " << whole << "\n      got: " << got;
}

std::string fromhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The document information a reader gave back, against what was typed.
void expectinformation(std::map<std::string, std::string>& info,
                       const ConversionSettings& settings) {
  EXPECT_EQ(info["Title"], settings.TextTitle);
  EXPECT_EQ(info["Author"], settings.TextAuthor);
  EXPECT_EQ(info["Subject"], settings.TextSubject);
  EXPECT_EQ(info["Keywords"], settings.TextKeywords);
  EXPECT_EQ(info["Creator"], settings.TextCreator);
  EXPECT_EQ(info["Producer"], "Tavlo PDF Converter");
}

TEST_F(EveryReader, QpdfChecksEachDocument) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("qpdf --check " + shellquote(d.path));
    const std::string all = r.out + r.err;
    // Not a warning: every stream's data begins after CR LF.
    EXPECT_EQ(r.status, 0) << all;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(all.find("WARNING"), std::string::npos) << all;
    EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
    EXPECT_NE(all.find("No syntax or stream encoding errors found"), std::string::npos) << all;
  }
}

TEST_F(EveryReader, MutoolRendersEachDocument) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("mutool draw -q -F txt -o /dev/null " + shellquote(d.path));
    EXPECT_EQ(r.status, 0) << r.err;
    // A note about mutool's own build is all it may say.
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line, "warning: ICC support is not available");
    }
  }
}

TEST_F(EveryReader, GhostscriptRendersEachDocument) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r =
        runcommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + shellquote(d.path));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
  }
}

std::vector<std::string> wordsof(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// On a rotated page pdftotext -raw puts every word on a line of its own:
// there the words of each line must come back in order.
void expectwords(const Document& d, const std::vector<std::string>& expected,
                 const std::vector<std::string>& seen, size_t page) {
  ASSERT_FALSE(seen.empty()) << "page " << page;
  if (!measuredfont(d)) {
    // Lines that run past the edge of a rotated page come back cut at
    // places pdftotext chooses; only the page number is sure.
    EXPECT_EQ(seen.back(), std::to_string(page));
    return;
  }
  size_t at = 0;
  for (const std::string& line : expected) {
    for (const std::string& word : wordsof(shown(utf8of1252(line), ""))) {
      if (at >= seen.size() || seen[at] != word) {
        ADD_FAILURE() << "page " << page << ": expected '" << word << "', got '"
                      << (at < seen.size() ? seen[at] : "<end>") << "' in line: " << line;
        return;
      }
      ++at;
    }
  }
  ASSERT_EQ(seen.size(), at + 1) << "page " << page << ": words left over";
  EXPECT_EQ(seen.back(), std::to_string(page));
}

TEST_F(EveryReader, PdftotextGivesBackEveryLine) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("pdftotext -raw -enc UTF-8 " + shellquote(d.path) + " -");
    ASSERT_EQ(r.status, 0) << r.err;
    // Pages end with a form feed; pdftotext leaves out empty lines and the
    // form feeds inside lines.
    std::vector<std::vector<std::string>> pages(1);
    for (size_t i = 0, start = 0; i <= r.out.size(); ++i) {
      if (i == r.out.size() || r.out[i] == '\n' || r.out[i] == '\f') {
        const std::string line = shown(r.out.substr(start, i - start), "");
        if (!line.empty()) pages.back().push_back(line);
        if (i < r.out.size() && r.out[i] == '\f') pages.emplace_back();
        start = i + 1;
      }
    }
    if (pages.back().empty()) pages.pop_back();
    ASSERT_EQ(pages.size(), d.expected.size());
    const bool upright = d.settings.Rotation % 360 == 0;
    for (size_t p = 0; p < pages.size(); ++p) {
      std::vector<std::string> expected;
      for (const std::string& piece : d.expected[p]) {
        const std::string text = unescape(piece);
        if (!shown(text, "").empty()) expected.push_back(text);
      }
      if (!upright) {
        std::vector<std::string> words;
        for (const std::string& line : pages[p]) {
          for (const std::string& w : wordsof(line)) words.push_back(w);
        }
        expectwords(d, expected, words, p + 1);
        continue;
      }
      const std::string number = std::to_string(p + 1);
      std::string& last = pages[p].back();
      if (pages[p].size() == expected.size() && last.size() > number.size() &&
          last.compare(last.size() - number.size() - 1, std::string::npos, " " + number) == 0) {
        // The last line within a font size of the page number: read as one.
        last.resize(last.size() - number.size() - 1);
        pages[p].push_back(number);
      }
      ASSERT_EQ(pages[p].size(), expected.size() + 1) << "page " << p + 1;
      for (size_t l = 0; l < expected.size(); ++l) {
        expectline(d, expected[l], pages[p][l], "", "page " + std::to_string(p + 1));
      }
      EXPECT_EQ(pages[p].back(), std::to_string(p + 1));
    }
  }
}

TEST_F(EveryReader, PdfinfoReadsTheInformationAsTyped) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("pdfinfo -enc UTF-8 " + shellquote(d.path));
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> info;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos && line.size() >= 17)
        info[line.substr(0, colon)] = line.substr(17);
    }
    expectinformation(info, d.settings);
    EXPECT_EQ(info["Pages"], std::to_string(d.expected.size()));
    EXPECT_EQ(info["Page rot"], std::to_string(d.settings.Rotation % 360));
  }
}

TEST_F(EveryReader, PdfJsGivesBackEveryLineAndTheInformation) {
  std::string command = "node " + shellquote(TAVLO_READERS_DIR "/pdfjs_read.mjs");
  for (const Document& d : *docs_) {
    command += ' ';
    command += shellquote(d.path);
  }
  const RunResult r = runcommand(command);
  ASSERT_EQ(r.status, 0) << r.err << "\n(pdf.js is installed by `npm ci` in tests/readers)";

  // Records by file.
  std::map<std::string, std::vector<std::vector<std::string>>> records;
  std::vector<std::vector<std::string>>* current = nullptr;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (fields.empty()) continue;
    if (fields[0] == "FILE") {
      current = &records[line.substr(5)];
    } else if (current != nullptr) {
      current->push_back(fields);
    }
  }
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    ASSERT_EQ(records.count(d.path), 1u);
    std::map<std::string, std::string> info;
    Pages seen;  // by page, then by line index (1 = first text line)
    std::vector<std::string> footers;
    const auto top = static_cast<double>(d.metrics.pageheight - 40);
    const double leading = d.settings.FontSize * 1.2;
    for (const auto& f : records[d.path]) {
      if (f[0] == "ERROR") ADD_FAILURE() << "pdf.js: " << f.at(1);
      if (f[0] == "INFO") info[f.at(1)] = fromhex(f.size() > 2 ? f[2] : "");
      if (f[0] == "PAGE") {
        seen.emplace_back();
        footers.emplace_back();
      }
      if (f[0] == "LINE") {
        ASSERT_FALSE(seen.empty());
        const double x = std::stod(f.at(1));
        const double y = std::stod(f.at(2));
        const std::string text = fromhex(f.size() > 4 ? f[4] : "");
        if (std::fabs(y - static_cast<double>(d.metrics.footery)) < 1e-6 &&
            std::fabs(x - d.metrics.footerx) < 1e-6) {
          footers.back() = text;
          continue;
        }
        const double index = (top - y) / leading;
        const auto k = static_cast<size_t>(std::llround(index));
        ASSERT_LT(std::fabs(index - static_cast<double>(k)), 1e-3) << "line off the grid at " << y;
        ASSERT_GE(k, 1u);
        EXPECT_GE(x, 50 - 1e-6);  // later when pdf.js leaves out leading spaces
        if (seen.back().size() < k) seen.back().resize(k);
        seen.back()[k - 1] = text;
      }
    }
    expectinformation(info, d.settings);
    ASSERT_EQ(seen.size(), d.expected.size());
    for (size_t p = 0; p < seen.size(); ++p) {
      const std::string number = std::to_string(p + 1);
      if (footers[p].empty()) {
        // A last line within a font size of the page number (a small page
        // at a large size) makes pdf.js join the two.
        for (std::string& line : seen[p]) {
          if (line.size() > number.size() &&
              line.compare(line.size() - number.size() - 1, std::string::npos, " " + number) == 0) {
            line.resize(line.size() - number.size() - 1);
            footers[p] = number;
            break;
          }
        }
      }
      EXPECT_EQ(footers[p], number);
      const std::vector<std::string>& expected = d.expected[p];
      ASSERT_LE(seen[p].size(), expected.size()) << "page " << p + 1;
      seen[p].resize(expected.size());
      for (size_t l = 0; l < expected.size(); ++l) {
        // pdf.js shows a form feed as a space.
        expectline(d, unescape(expected[l]), seen[p][l], " ",
                   "page " + std::to_string(p + 1) + " line " + std::to_string(l + 1));
      }
    }
  }
}

// The writer's own strict reader agrees with the rules as written here, so
// a reader's disagreement above is the reader's or the rules'. It gives a
// line drawn in runs (a CJK line) as UTF-8, any other as Windows-1252.
TEST_F(EveryReader, StrictReaderMatchesTheLayoutRules) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const CheckedPdf pdf = checkpdf(readfile(d.path));
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), d.expected.size());
    for (size_t p = 0; p < pdf.pages.size(); ++p) {
      std::vector<std::string> expected;
      for (const std::string& piece : d.expected[p]) {
        const std::string text = unescape(piece);
        expected.push_back(drawsembedded(text) ? utf8of1252(text) : text);
      }
      EXPECT_EQ(pdf.pages[p].lines, expected) << "page " << p + 1;
      // Only a page with a CJK line is compressed and draws in embedded fonts.
      EXPECT_EQ(pdf.pages[p].embedded,
                std::any_of(d.expected[p].begin(), d.expected[p].end(), drawsembedded));
    }
  }
}

}  // namespace
