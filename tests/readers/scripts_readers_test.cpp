// Real sentences in many scripts through every reader: Polish, Czech,
// Turkish, Romanian, German and French (Windows-1252, drawn as before),
// Greek, Russian, Ukrainian, Armenian, Georgian, Hebrew, Chinese, Japanese,
// Korean, a `tree` listing, `man ls` with its U+2010 hyphens, arrows and
// mathematics, emoji, lines mixing them and one character no font has
// (tests/data/scripts/scripts.txt); text that must be shaped or runs right
// to left: Arabic (with a number and a Latin word inside), Hebrew with and
// without points, Persian, Hindi, Bengali, Tamil, Thai, Vietnamese composed
// and decomposed, emoji sequences and flags (shaped.txt), each in every
// standard font; and a long Chinese paragraph that wraps
// (chinese-paragraph.txt). The documents come
// from the built program, which finds its font module as installed.
// qpdf, mutool, Ghostscript, pdfinfo and pdftoppm must read them without a
// word; pdffonts must show embedded subsets with Unicode maps; pdftotext,
// pdf.js and the writer's strict reader must give back every line as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_settings.h"
#include "core/character_sets.h"
#include "core/page_metrics.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

struct Document {
  std::string name;
  std::string input;       // a file in tests/data/scripts
  bool paragraph = false;  // one long line, wrapped
  ConversionSettings settings;
  PageMetrics metrics;
  std::string path;
  std::string warnings;            // what the program must say on standard error
  std::string typed;               // the input's text
  std::vector<std::string> faces;  // fonts it must embed, by their own names
  RunResult conversion;
};

const std::string kData = TAVLO_SCRIPTS_DATA;
const char* const kNoGlyph = "tavlo-pdf: 1 characters have no glyph in the installed fonts.\n";

std::string arguments(const Document& d, const std::string& output) {
  std::ostringstream page;
  page << d.settings.pwidth << 'x' << d.settings.pheight;
  return "--font " + shellquote(d.settings.FontName) + " --size " +
         std::to_string(d.settings.FontSize) + " --page " + page.str() + " -o " +
         shellquote(output) + " -- " + shellquote(d.input);
}

std::vector<Document> makedocuments(const TempDir& dir) {
  std::vector<Document> docs;
  const auto add = [&](const std::string& input, const ConversionSettings& settings) {
    Document d;
    d.input = kData + "/" + input;
    d.paragraph = input == "chinese-paragraph.txt";
    d.settings = settings;
    d.name = input + " in " + settings.FontName + " " + std::to_string(settings.FontSize) + "pt";
    d.path = dir.file(std::to_string(docs.size()) + ".pdf");
    d.warnings = input == "scripts.txt" ? kNoGlyph : "";
    d.typed = readfile(d.input);
    EXPECT_EQ(pagemetrics(d.settings, d.metrics), "");
    d.conversion = runtavlo(arguments(d, d.path));
    docs.push_back(d);
  };
  // The scripts at the program's defaults, in each standard font, from the
  // face matching its widths, Droid Sans Fallback for Chinese and Japanese,
  // NanumGothic for Korean; shaped scripts from faces made for them, in the
  // standard font's style.
  const std::map<std::string, std::string> metricfaces = {{"Times-Roman", "LiberationSerif"},
                                                          {"Arial", "LiberationSans"},
                                                          {"Courier", "LiberationMono"}};
  for (const char* font : {"Times-Roman", "Arial", "Courier"}) {
    ConversionSettings settings;
    settings.FontName = font;
    add("scripts.txt", settings);
    docs.back().faces = {metricfaces.at(font), "DroidSansFallback", "NanumGothic"};
    add("shaped.txt", settings);
    const bool serif = std::string(font) == "Times-Roman";
    docs.back().faces = {serif ? "NotoNaskhArabic-Regular" : "NotoSansArabic-Regular",
                         serif ? "NotoSerifHebrew-Regular" : "NotoSansHebrew-Regular",
                         serif ? "NotoSerifDevanagari-Regular" : "NotoSansDevanagari-Regular",
                         serif ? "NotoSerifBengali-Regular" : "NotoSansBengali-Regular",
                         serif ? "NotoSerifTamil-Regular" : "NotoSansTamil-Regular",
                         serif ? "NotoSerifThai-Regular" : "NotoSansThai-Regular",
                         metricfaces.at(font),
                         "Symbola"};
  }
  // The paragraph at the defaults, and in Courier at 14 points on A4.
  add("chinese-paragraph.txt", ConversionSettings{});
  docs.back().faces = {"DroidSansFallback"};
  ConversionSettings a4;
  a4.FontName = "Courier";
  a4.FontSize = 14;
  a4.pwidth = 8.27F;
  a4.pheight = 11.69F;
  add("chinese-paragraph.txt", a4);
  docs.back().faces = {"DroidSansFallback"};
  return docs;
}

class Scripts : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    docs_ = new std::vector<Document>(makedocuments(*dir_));
  }
  static void TearDownTestSuite() {
    delete docs_;
    delete dir_;
  }
  static TempDir* dir_;
  static std::vector<Document>* docs_;
};

TempDir* Scripts::dir_ = nullptr;
std::vector<Document>* Scripts::docs_ = nullptr;

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line of Hebrew, Arabic or Persian.
bool righttoleft(const std::string& line) {
  const std::u32string cps = codepoints(line);
  return std::any_of(cps.begin(), cps.end(), [](char32_t c) { return c >= 0x590 && c <= 0x8FF; });
}

// Characters that draw nothing, which readers keep or drop each their own
// way: zero-width space (the writer's text for the second part of a vowel
// drawn in two), joiners, direction marks and the controls readers add
// around right-to-left text.
bool invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string visible(const std::string& line) {
  std::string out;
  for (const char32_t c : codepoints(line)) {
    if (!invisible(c)) appendutf8(out, c);
  }
  return out;
}

std::string withoutspaces(std::string line) {
  std::erase(line, ' ');
  return line;
}

// The words of a line, each as its sorted characters, sorted; without the
// punctuation and brackets, which readers put at either end of a word of
// right-to-left text, or of the line.
std::vector<std::u32string> wordset(const std::string& line) {
  std::vector<std::u32string> words(1);
  for (char32_t c : codepoints(visible(line))) {
    if (std::u32string_view(U".,!?()").find(c) != std::u32string_view::npos) continue;
    if (c == ' ') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  if (words.back().empty()) words.pop_back();
  for (std::u32string& word : words) std::sort(word.begin(), word.end());
  std::sort(words.begin(), words.end());
  return words;
}

// A line as both readers give it back: they see gaps between glyphs, not
// space characters, so a run of spaces comes back as one.
std::string collapsed(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Right-to-left text is drawn in display order, and readers put it back in
// reading order each their own way: where a number or a Latin word goes,
// which side of its letter a mark comes. Such a line is compared as the
// words it holds, each as the characters it holds.
void expectline(const std::string& typed, const std::string& seen, const std::string& where) {
  if (righttoleft(typed)) {
    EXPECT_TRUE(wordset(seen) == wordset(typed))
        << where << "\n expected the words of: " << typed << "\n got: " << seen;
  } else {
    EXPECT_EQ(collapsed(visible(seen)), collapsed(visible(typed))) << where;
  }
}

// The text lines a reader gave back against the document's input: each
// line as typed, or for the paragraph its pieces joined.
void expectlines(const Document& d, const std::vector<std::string>& seen,
                 const std::string& reader) {
  const std::vector<std::string> typed = splitlines(d.typed);
  if (d.paragraph) {
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_GT(seen.size(), 1u) << reader << ": the paragraph did not wrap";
    std::string joined;
    for (const std::string& piece : seen) joined += piece;
    EXPECT_EQ(joined, typed[0]) << reader;
    return;
  }
  ASSERT_EQ(seen.size(), typed.size()) << reader;
  for (size_t l = 0; l < typed.size(); ++l) {
    expectline(typed[l], seen[l], reader + " line " + std::to_string(l + 1));
  }
}

TEST_F(Scripts, TheProgramConvertsEachDocument) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.conversion.status, 0);
    // Only the character no font has is worth a word.
    EXPECT_EQ(d.conversion.err, d.warnings);
    EXPECT_EQ(d.conversion.out, "");
    EXPECT_TRUE(pathexists(d.path));
  }
}

// Every page holds text in embedded fonts, so every page is compressed and
// none has the lone CR after `stream` that qpdf and mutool note on pages in
// Windows-1252.
TEST_F(Scripts, QpdfFindsNothingToWarnAbout) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("qpdf --check " + shellquote(d.path));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("No syntax or stream encoding errors found"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  }
}

TEST_F(Scripts, MutoolRendersEachDocument) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("mutool draw -q -F txt -o /dev/null " + shellquote(d.path));
    EXPECT_EQ(r.status, 0) << r.err;
    // A note about mutool's own build is all it may say.
    for (const std::string& line : splitlines(r.out + r.err)) {
      EXPECT_EQ(line, "warning: ICC support is not available");
    }
  }
}

TEST_F(Scripts, GhostscriptRendersEachDocument) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r =
        runcommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + shellquote(d.path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

TEST_F(Scripts, PdfinfoReadsEachDocument) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("pdfinfo " + shellquote(d.path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> info;
    for (const std::string& line : splitlines(r.out)) {
      const size_t colon = line.find(':');
      const size_t value = line.find_first_not_of(' ', colon + 1);
      if (colon != std::string::npos && value != std::string::npos) {
        info[line.substr(0, colon)] = line.substr(value);
      }
    }
    EXPECT_EQ(info["Pages"], "1");
    // Embedded fonts with compressed streams: the catalog says PDF 1.4.
    EXPECT_EQ(info["PDF version"], "1.4");
  }
}

// Every embedded font is a subset (a six-letter tag before its name) with a
// ToUnicode map; the standard font is the only one not embedded. The faces
// are those each document names.
TEST_F(Scripts, PdffontsShowsSubsetsWithUnicodeMaps) {
  const std::regex subset("[A-Z]{6}\\+([A-Za-z0-9-]+)");
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const RunResult r = runcommand("pdffonts " + shellquote(d.path));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = splitlines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    std::vector<std::string> faces;
    for (size_t l = 2; l < lines.size(); ++l) {
      std::istringstream fields(lines[l]);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      ASSERT_GE(f.size(), 6u) << lines[l];
      const std::string& name = f[0];
      const std::string& emb = f[f.size() - 5];
      const std::string& sub = f[f.size() - 4];
      const std::string& uni = f[f.size() - 3];
      if (emb == "no") {
        EXPECT_EQ(name, d.settings.FontName) << lines[l];
        continue;
      }
      EXPECT_EQ(emb, "yes") << lines[l];
      EXPECT_EQ(sub, "yes") << lines[l];
      EXPECT_EQ(uni, "yes") << lines[l];
      std::smatch m;
      ASSERT_TRUE(std::regex_match(name, m, subset)) << lines[l];
      faces.push_back(m[1]);
    }
    for (const std::string& face : d.faces) {
      EXPECT_NE(std::find(faces.begin(), faces.end(), face), faces.end()) << face << "\n" << r.out;
    }
  }
}

// The text lines of each page pdftotext gives back, without the page
// number that ends each page.
std::vector<std::vector<std::string>> pdftotextpages(const Document& d) {
  const RunResult r = runcommand("pdftotext -raw -enc UTF-8 " + shellquote(d.path) + " -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  for (char c : r.out) {
    if (c == '\n' || c == '\f') {
      if (!line.empty()) pages.back().push_back(line);
      line.clear();
      if (c == '\f') pages.emplace_back();
    } else {
      line += c;
    }
  }
  if (pages.back().empty()) pages.pop_back();
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_FALSE(pages[p].empty());
    if (pages[p].empty()) continue;
    EXPECT_EQ(pages[p].back(), std::to_string(p + 1));
    pages[p].pop_back();
  }
  return pages;
}

TEST_F(Scripts, PdftotextGivesBackEveryLine) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const auto pages = pdftotextpages(d);
    ASSERT_EQ(pages.size(), 1u);
    expectlines(d, pages[0], "pdftotext");
  }
}

std::string fromhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// A text line as pdf.js reads it: where it begins and ends.
struct PdfJsLine {
  double x = -1;
  double right = -1;
  std::string text;
  std::string raised;  // marks drawn with a text rise, which pdf.js puts apart
};

// What pdf.js read of every document: by path, the text lines of each page
// by index (0 = the first line), and each page's number.
struct PdfJsPage {
  std::vector<PdfJsLine> lines;
  std::string footer;
};
std::map<std::string, std::vector<PdfJsPage>> readwithpdfjs(const std::vector<Document>& docs) {
  std::string command = "node " + shellquote(TAVLO_READERS_DIR "/pdfjs_read.mjs");
  for (const Document& d : docs) command += " " + shellquote(d.path);
  const RunResult r = runcommand(command);
  EXPECT_EQ(r.status, 0) << r.err << "\n(pdf.js is installed by `npm ci` in tests/readers)";
  std::map<std::string, std::vector<PdfJsPage>> read;
  // Each page's baselines as the writer's strict reader finds them: a
  // leading apart, or further where glyphs reach far above or below.
  std::map<std::string, std::vector<std::vector<double>>> baselines;
  for (const Document& d : docs) {
    for (const CheckedPage& page : checkpdf(readfile(d.path)).pages) {
      baselines[d.path].emplace_back();
      for (const CheckedLine& line : page.drawn) baselines[d.path].back().push_back(line.baseline);
    }
  }
  const Document* current = nullptr;
  for (const std::string& record : splitlines(r.out)) {
    std::istringstream words(record);
    std::vector<std::string> f;
    for (std::string w; words >> w;) f.push_back(w);
    if (f.empty()) continue;
    if (f[0] == "FILE") {
      const std::string path = record.substr(5);
      current = nullptr;
      for (const Document& d : docs) {
        if (d.path == path) current = &d;
      }
      read[path];
    } else if (f[0] == "ERROR") {
      ADD_FAILURE() << "pdf.js: " << record;
    } else if (f[0] == "PAGE" && current != nullptr) {
      read[current->path].emplace_back();
    } else if (f[0] == "LINE" && current != nullptr && !read[current->path].empty()) {
      const Document& d = *current;
      PdfJsPage& page = read[d.path].back();
      const double x = std::stod(f.at(1));
      const double y = std::stod(f.at(2));
      const std::string text = fromhex(f.size() > 4 ? f[4] : "");
      if (std::fabs(y - static_cast<double>(d.metrics.footery)) < 1e-6) {
        page.footer = text;
        continue;
      }
      // The line whose baseline is nearest, and how far off it, in leadings.
      const std::vector<double>& lines = baselines[d.path].at(read[d.path].size() - 1);
      size_t k = 0;
      double off = 1e9;
      for (size_t i = 0; i < lines.size(); ++i) {
        const double distance = std::fabs(lines[i] - y) / (d.settings.FontSize * 1.2);
        if (distance < off) {
          off = distance;
          k = i + 1;
        }
      }
      if (k < 1) continue;
      if (page.lines.size() < k) page.lines.resize(k);
      // Marks set above or below by a text rise stand on baselines of their
      // own in pdf.js; within a third of the leading they belong to the line.
      if (off >= 1e-3) {
        EXPECT_LT(off, 0.34) << "off the grid: " << record;
        page.lines[k - 1].raised += text;
        continue;
      }
      page.lines[k - 1].x = x;
      page.lines[k - 1].right = std::stod(f.at(3));
      page.lines[k - 1].text = text;
    }
  }
  return read;
}

// The characters of a line, sorted, without spaces and invisible ones.
std::u32string letters(const std::string& line) {
  std::u32string out;
  for (char32_t c : codepoints(visible(line))) {
    if (c != ' ') out += c;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// pdf.js reads shaped text with two quirks of its own: a mark raised or
// lowered by a text rise comes on a baseline of its own (the line is then
// compared as the characters it holds, the raised ones included), and it
// sees a gap after some Bengali ligatures (shaped lines are compared
// without their spaces).
TEST_F(Scripts, PdfJsGivesBackEveryLine) {
  auto read = readwithpdfjs(*docs_);
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const auto& pages = read[d.path];
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].footer, "1");
    const std::vector<std::string> typed = splitlines(d.typed);
    const bool shaped = d.input.find("shaped.txt") != std::string::npos;
    const auto margin = static_cast<double>(d.metrics.pagewidth - kLeftMargin);
    if (d.paragraph) {
      std::vector<std::string> seen;
      for (const PdfJsLine& line : pages[0].lines) seen.push_back(line.text);
      expectlines(d, seen, "pdf.js");
      continue;
    }
    ASSERT_EQ(pages[0].lines.size(), typed.size());
    for (size_t l = 0; l < typed.size(); ++l) {
      const PdfJsLine& line = pages[0].lines[l];
      const std::string where = "pdf.js line " + std::to_string(l + 1);
      // A line begins at the left margin and ends within the right one; a
      // right-to-left line lies against the right margin (the writer's own
      // reader checks that it ends exactly there).
      EXPECT_LE(line.right, margin + 1e-3) << line.text;
      if (righttoleft(typed[l])) {
        EXPECT_GT(line.x, kLeftMargin) << line.text;
      } else {
        EXPECT_NEAR(line.x, kLeftMargin, 1e-3) << line.text;
      }
      if (!line.raised.empty()) {
        EXPECT_TRUE(letters(line.text + line.raised) == letters(typed[l]))
            << where << "\n expected the characters of: " << typed[l] << "\n got: " << line.text
            << " and raised " << line.raised;
      } else if (shaped && !righttoleft(typed[l])) {
        EXPECT_EQ(withoutspaces(visible(line.text)), withoutspaces(visible(typed[l]))) << where;
      } else {
        expectline(typed[l], line.text, where);
      }
    }
  }
}

// The wrapped paragraph: each line but the last is as full as the breaking
// rules allow (less than two characters short of the right margin, where a
// closing mark would otherwise begin the next line), and no line begins with
// a closing mark.
TEST_F(Scripts, TheParagraphWrapsByMeasuredWidth) {
  auto read = readwithpdfjs(*docs_);
  const std::u32string closing = U"，。、：；！？）」』";
  for (const Document& d : *docs_) {
    if (!d.paragraph) continue;
    SCOPED_TRACE(d.name);
    const auto& lines = read[d.path].at(0).lines;
    ASSERT_GT(lines.size(), 1u);
    const auto margin = static_cast<double>(d.metrics.pagewidth - kLeftMargin);
    for (size_t l = 0; l < lines.size(); ++l) {
      const std::u32string cps = codepoints(lines[l].text);
      ASSERT_FALSE(cps.empty());
      EXPECT_EQ(closing.find(cps[0]), std::u32string::npos)
          << "line " << l + 1 << " begins with a closing mark";
      if (l + 1 < lines.size()) {
        EXPECT_GT(lines[l].right, margin - 2.0 * d.settings.FontSize) << "line " << l + 1;
      }
    }
  }
}

std::string utf8of(uint32_t cp) {
  std::string out;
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
  return out;
}

// The writer's own strict reader: the document passes every check (the
// embedded fonts' widths, glyph and Unicode maps agree with their font
// programs), gives back each line exactly as typed, spaces and right-to-left
// order included, and each drawn line fits between the margins.
TEST_F(Scripts, StrictReaderReadsEveryLineAsTyped) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const CheckedPdf pdf = checkpdf(readfile(d.path));
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 1u);
    const CheckedPage& page = pdf.pages[0];
    EXPECT_TRUE(page.embedded);
    ASSERT_EQ(page.drawn.size(), page.lines.size());
    // A line in Windows-1252 comes as its bytes, one drawn in runs as UTF-8.
    std::vector<std::string> seen;
    for (size_t l = 0; l < page.lines.size(); ++l) {
      std::string line = page.lines[l];
      if (!page.drawn[l].unicode) {
        line.clear();
        for (char c : page.lines[l]) {
          line += utf8of(windows1252character(static_cast<unsigned char>(c)));
        }
      }
      seen.push_back(line);
    }
    const std::vector<std::string> typed = splitlines(d.typed);
    if (d.paragraph) {
      std::string joined;
      for (const std::string& piece : seen) joined += piece;
      EXPECT_EQ(joined, typed.at(0));
    } else {
      // Shaped lines come in the order they are drawn, left to right, a
      // vowel drawn in two parts with a zero-width space for its second.
      ASSERT_EQ(seen.size(), typed.size());
      for (size_t l = 0; l < seen.size(); ++l) {
        if (page.drawn[l].positioned) {
          expectline(typed[l], seen[l], "strict reader line " + std::to_string(l + 1));
        } else {
          EXPECT_EQ(seen[l], typed[l]);
        }
      }
    }
    const int64_t room = (d.metrics.pagewidth - 2 * kLeftMargin) * 1000;
    for (size_t l = 0; l < page.drawn.size(); ++l) {
      const int64_t width =
          drawnwidth(pdf, page.drawn[l], *d.metrics.glyphwidths) * d.settings.FontSize;
      EXPECT_LE(width, room) << page.lines.at(l);
      // A right-to-left line's last glyph ends at the right margin, to the
      // rounding of a thousandth of the font size.
      if (!d.paragraph && righttoleft(typed.at(l))) {
        EXPECT_GE(width, room - int64_t{2} * d.settings.FontSize) << page.lines.at(l);
      }
    }
  }
}

std::string withoutcreationdate(std::string pdf) {
  const size_t at = pdf.find("/CreationDate (");
  if (at != std::string::npos) {
    const size_t end = pdf.find(')', at);
    pdf.replace(at, end - at, "/CreationDate (");
  }
  return pdf;
}

TEST_F(Scripts, ConvertingTwiceGivesTheSameBytes) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const std::string again = dir_->file("again.pdf");
    const RunResult r = runtavlo(arguments(d, again));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = readfile(d.path);
    const std::string second = readfile(again);
    EXPECT_NE(first.find("/CreationDate (D:"), std::string::npos);
    EXPECT_TRUE(withoutcreationdate(first) == withoutcreationdate(second));
  }
}

// A page rendered by pdftoppm in shades of grey, one byte a pixel.
struct Greys {
  int width = 0;
  int height = 0;
  std::string pixels;
  int at(int x, int y) const {
    return static_cast<unsigned char>(
        pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
  }
};

Greys render(const std::string& pdf, int page, int dpi, const std::string& prefix) {
  const RunResult r = runcommand("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " +
                                 std::to_string(page) + " -l " + std::to_string(page) + " " +
                                 shellquote(pdf) + " " + shellquote(prefix));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Greys g;
  const std::string bytes = readfile(prefix + ".pgm");
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.width >> g.height >> maxval;
  in.get();
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(maxval, 255);
  g.pixels = bytes.substr(static_cast<size_t>(in.tellg()));
  EXPECT_EQ(g.pixels.size(), static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  return g;
}

// Rendered at 60 dpi, every text line has dark pixels within its band
// (a font a renderer cannot draw leaves it blank), and nothing is drawn
// right of the right margin.
TEST_F(Scripts, EveryLineIsDrawnWithinTheMargins) {
  constexpr int kDpi = 60;
  constexpr double kScale = kDpi / 72.0;
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.name);
    const size_t lines = pdftotextpages(d).at(0).size();
    const Greys g = render(d.path, 1, kDpi, dir_->file("page"));
    ASSERT_GT(g.width, 0);
    const double size = d.settings.FontSize;
    const double leading = size * 1.2;
    const int left = static_cast<int>(kLeftMargin * kScale);
    const int right =
        static_cast<int>(static_cast<double>(d.metrics.pagewidth - kLeftMargin) * kScale) + 1;
    for (size_t k = 1; k <= lines; ++k) {
      const double baseline = (kTextTop + static_cast<double>(k) * leading) * kScale;
      int dark = 0;
      for (int y = static_cast<int>(baseline - 0.7 * size * kScale);
           y <= static_cast<int>(baseline + 0.1 * size * kScale); ++y) {
        for (int x = left; x < right; ++x) dark += g.at(x, y) < 128 ? 1 : 0;
      }
      EXPECT_GE(dark, 5) << "line " << k << " looks blank";
    }
    const int bottom =
        static_cast<int>((kTextTop + (static_cast<double>(lines) + 0.5) * leading) * kScale);
    int beyond = 0;
    for (int y = 0; y < std::min(bottom, g.height); ++y) {
      for (int x = right + 1; x < g.width; ++x) beyond += g.at(x, y) < 200 ? 1 : 0;
    }
    EXPECT_EQ(beyond, 0) << "pixels right of the right margin";
  }
}

}  // namespace
