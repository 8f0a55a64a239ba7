// Shaped words draw the glyphs HarfBuzz's own shaper, hb-shape, gives for
// them with the same font: Arabic joining forms and the lam-alef ligature,
// Hebrew points, Devanagari and Bengali conjuncts and vowel signs, Tamil
// vowels drawn in two parts, Thai marks, decomposed Vietnamese.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "core/character_sets.h"
#include "fonts/font_services.h"
#include "fonts/font_widths.h"
#include "installed_files.h"
#include "layout/bidi_levels.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

// The glyphs (the fonts' own numbers, not the subsets') a one-line document
// draws, left to right, and the font they come from.
struct DrawnWord {
  std::string error;
  std::string fontname;  // PostScript name; "" when the line used more than one font
  std::vector<uint32_t> glyphs;
};

DrawnWord drawword(const TempDir& dir, const std::string& word) {
  PdfWriterState state;
  RecordingReporter reporter;
  convertkeeping(dir, word + "\n", state, ConversionSettings{}, &reporter);
  DrawnWord drawn;
  const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
  drawn.error = pdf.error;
  if (pdf.error.empty() && pdf.pages.size() == 1 && pdf.pages[0].drawn.size() == 1) {
    int font = 0;
    for (const CheckedRun& run : pdf.pages[0].drawn[0].runs) {
      if (run.font == 1) continue;
      if (font != 0 && font != run.font) drawn.fontname.clear();
      const EmbeddedFont& embedded = state.fonts.fonts.at(static_cast<size_t>(run.font - 2));
      if (font == 0) {
        FontFacts facts;
        state.fonts.services->describefont(state.fonts.library, embedded.font, facts);
        drawn.fontname = facts.postscriptname;
      }
      font = run.font;
      // A cluster drawn as one glyph stands for its parts.
      for (const uint16_t cid : run.codes) {
        const uint32_t glyph = embedded.glyphs.at(cid - 1U);
        if (glyph < kClusterGlyph) {
          drawn.glyphs.push_back(glyph);
          continue;
        }
        for (const ClusterPart& part : embedded.clusters.at(glyph - kClusterGlyph).parts) {
          drawn.glyphs.push_back(part.glyph);
        }
      }
    }
  }
  closeembeddedfonts(state.fonts);
  return drawn;
}

// What hb-shape gives for `word` with the installed font of that name.
std::vector<uint32_t> hbshape(const std::string& fontname, const std::string& word) {
  const RunResult file =
      runcommand("fc-match -f '%{file}' " + shellquote(":postscriptname=" + fontname));
  EXPECT_EQ(file.status, 0);
  const RunResult r = runcommand("hb-shape --no-glyph-names --no-positions --no-clusters " +
                                 shellquote(file.out) + " " + shellquote(word));
  EXPECT_EQ(r.status, 0) << r.err << "\n(hb-shape comes with libharfbuzz-bin)";
  std::vector<uint32_t> glyphs;
  std::string text = r.out;
  std::replace(text.begin(), text.end(), '|', ' ');
  std::replace(text.begin(), text.end(), '[', ' ');
  std::replace(text.begin(), text.end(), ']', ' ');
  std::istringstream in(text);
  for (uint32_t glyph = 0; in >> glyph;) glyphs.push_back(glyph);
  return glyphs;
}

TEST(Shaping, GlyphsAreTheShapersOwn) {
  const struct {
    const char* name;
    std::string word;
    bool inorder;  // drawn in the shaper's order
  } cases[] = {
      {"Arabic, joined, with lam-alef", "السلام", true},
      {"Persian", "فارسی", true},
      {"Hebrew", "שלום", true},
      // Pointed Hebrew: each letter is drawn before its points, which the
      // shaper gives first from the left.
      {"Hebrew with points", "בְּרֵאשִׁית", false},
      {"Hindi", "हिन्दी", true},
      {"Bengali", "বাংলায়", true},
      {"Tamil", "கொண்டு", true},
      {"Thai", "ยินดีต้อนรับ", true},
      {"Vietnamese, decomposed", "Tie\u0302\u0301ng Vie\u0323\u0302t", true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawnWord drawn = drawword(dir, c.word);
    ASSERT_EQ(drawn.error, "");
    // One font for the whole word: its letters are not split between a
    // font for the script and another that happens to have some of them.
    ASSERT_NE(drawn.fontname, "");
    std::vector<uint32_t> expected = hbshape(drawn.fontname, c.word);
    ASSERT_FALSE(expected.empty());
    std::vector<uint32_t> glyphs = drawn.glyphs;
    if (!c.inorder) {
      std::sort(expected.begin(), expected.end());
      std::sort(glyphs.begin(), glyphs.end());
    }
    EXPECT_EQ(glyphs, expected) << drawn.fontname;
  }
}

// A cluster whose glyphs do not give back its characters one to one (ka
// with the vowel sign o or au, each drawn in two parts around it) is drawn
// as one composite glyph of them, mapped to its characters: met twice, it
// is one CID. Once a font holds as many such glyphs as it may (here one),
// a cluster not met yet is drawn as its glyphs, in a span that holds its
// word's text.
TEST(Shaping, ClustersAreDrawnAsOneGlyph) {
  TempDir dir;
  PdfWriterState state;
  RecordingReporter reporter;
  state.fonts.mostclusterglyphs = 1;
  const std::string text = "\u0995\u09CB\u09A8 \u0995\u09CC\u09A8 \u0995\u09CB\u09A8";
  ASSERT_TRUE(convertkeeping(dir, text + "\n", state, ConversionSettings{}, &reporter));
  const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 1u);
  ASSERT_EQ(pdf.pages[0].drawn.size(), 1u);
  EXPECT_EQ(pdf.pages[0].lines[0], text);
  const CheckedLine& line = pdf.pages[0].drawn[0];
  EXPECT_EQ(line.spans, std::vector<std::string>{"\u0995\u09CC\u09A8"});
  std::vector<uint16_t> composed;
  for (const CheckedRun& run : line.runs) {
    if (run.font == 1) continue;
    const auto font = static_cast<size_t>(run.font - 2);
    for (const uint16_t cid : run.codes) {
      const EmbeddedFont& embedded = state.fonts.fonts.at(font);
      const uint32_t glyph = embedded.glyphs.at(cid - 1U);
      const size_t components = pdf.fonts.at(font).components.at(cid - 1U).size();
      if (glyph < kClusterGlyph) {
        EXPECT_EQ(components, 0u);
        continue;
      }
      // The font program holds it as a composite of the cluster's glyphs:
      // the vowel's two parts and the consonant.
      EXPECT_EQ(components, embedded.clusters.at(glyph - kClusterGlyph).parts.size());
      EXPECT_GE(components, 3u);
      composed.push_back(cid);
      EXPECT_EQ(pdf.fonts.at(font).texts.at(cid - 1U), "\u0995\u09CB");
    }
  }
  ASSERT_EQ(composed.size(), 2u);
  EXPECT_EQ(composed[0], composed[1]);
  closeembeddedfonts(state.fonts);
}

// A long right-to-left paragraph wraps in reading order: each piece drawn
// is the next stretch of the text, its glyphs from the left in display
// order (so that each piece read backwards is that stretch), and each ends
// at the right margin. In Times on Letter, and in Courier on a narrow page.
TEST(Shaping, RightToLeftParagraphWrapsInReadingOrder) {
  const std::string sentence =
      "قال الراوي إن المدينة كانت هادئة في ذلك الصباح، وإن الناس خرجوا إلى الأسواق كعادتهم ";
  std::string paragraph;
  for (int i = 0; i < 12; ++i) paragraph += sentence;
  paragraph.pop_back();
  TempDir dir;
  ConversionSettings narrow;
  narrow.FontName = "Courier";
  narrow.pwidth = 4;
  for (const ConversionSettings& settings : {ConversionSettings{}, narrow}) {
    SCOPED_TRACE(settings.FontName);
    const Converted result = converttext(dir, paragraph + "\n", settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    std::u32string joined;
    size_t pieces = 0;
    const auto room = std::lround(settings.pwidth * 72.0F) - 100;
    for (const CheckedPage& page : pdf.pages) {
      for (size_t l = 0; l < page.lines.size(); ++l) {
        std::u32string piece = codepoints(page.lines[l]);
        std::reverse(piece.begin(), piece.end());
        if (!joined.empty()) joined += U' ';
        joined += piece;
        ++pieces;
        const int64_t width = drawnwidth(pdf, page.drawn[l], kTimesRomanWidths);
        EXPECT_NEAR(static_cast<double>(width) * settings.FontSize / 1000.0,
                    static_cast<double>(room), 0.01 * settings.FontSize)
            << "piece " << pieces;
      }
    }
    EXPECT_GT(pieces, 3u);
    EXPECT_TRUE(joined == codepoints(paragraph));
  }
}

// Thai is written without spaces between words: a long paragraph on a
// narrow page wraps between two words, never inside one, and gives back
// the whole text.
TEST(Shaping, ThaiLinesEndBetweenWords) {
  const char* const words[] = {"ภาษา", "ไทย", "เป็น", "ภาษา",       "ที่",   "สวย", "งาม",
                               "มาก",  "และ", "มี",   "ประวัติศาสตร์", "ยาว", "นาน"};
  std::string paragraph;
  std::set<size_t> wordstarts;  // in bytes of the paragraph
  for (int i = 0; i < 6; ++i) {
    for (const char* word : words) {
      wordstarts.insert(paragraph.size());
      paragraph += word;
    }
  }
  TempDir dir;
  ConversionSettings narrow;
  narrow.pwidth = 3;
  const Converted result = converttext(dir, paragraph + "\n", narrow);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  std::string joined;
  size_t pieces = 0;
  for (const CheckedPage& page : pdf.pages) {
    for (const std::string& line : page.lines) {
      EXPECT_EQ(wordstarts.count(joined.size()), 1u) << "piece " << pieces << ": " << line;
      joined += line;
      ++pieces;
    }
  }
  EXPECT_GT(pieces, 5u);
  EXPECT_EQ(joined, paragraph);
}

// A line far longer than what is shaped at once draws as a short one does:
// every piece is the next stretch of the line (read backwards when it runs
// right to left), Thai pieces begin where words do, and no piece begins with
// a mark, but after a run of more marks than a cluster keeps.
TEST(Shaping, LinesOfAnyLengthWrapAsShortOnes) {
  const auto repeated = [](const std::vector<std::string>& words, size_t characters,
                           std::set<size_t>* wordstarts) {
    std::string line;
    size_t count = 0;
    while (count < characters) {
      for (const std::string& word : words) {
        if (wordstarts != nullptr) wordstarts->insert(line.size());
        line += word;
        count += codepoints(word).size();
      }
    }
    return line;
  };
  std::set<size_t> thaistarts;
  const std::string thai = repeated({"ภาษา", "ไทย", "เป็น", "ภาษา", "ที่", "สวย", "งาม", "มาก", "และ",
                                     "มี", "ประวัติศาสตร์", "ยาว", "นาน"},
                                    150000, &thaistarts);
  std::string marks = "a";
  for (int i = 0; i < 100; ++i) marks += "\u0301";
  const struct {
    const char* name;
    std::string line;
    bool righttoleft;
  } cases[] = {
      {"Thai without spaces", thai, false},
      {"Hindi", repeated({"हिन्दी ", "भाषा ", "बहुत ", "सुंदर ", "है। "}, 150000, nullptr), false},
      {"a hundred marks on each letter", repeated({marks + " "}, 150000, nullptr), false},
      {"Arabic",
       repeated({"قال ", "الراوي ", "إن ", "المدينة ", "كانت ", "هادئة، "}, 150000, nullptr), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Converted result = converttext(dir, c.line + "\n");
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    std::u32string joined;
    size_t bytes = 0;  // of the line, before the piece
    size_t pieces = 0;
    size_t longestmarks = 0;
    for (const CheckedPage& page : pdf.pages) {
      for (const std::string& line : page.lines) {
        std::u32string piece = codepoints(line);
        if (c.righttoleft) std::reverse(piece.begin(), piece.end());
        if (&c == &cases[0]) {
          EXPECT_EQ(thaistarts.count(bytes), 1u) << "piece " << pieces;
          bytes += line.size();
        }
        // A piece begins with a mark only after 30 of them in a row.
        if (!piece.empty() && piece[0] == U'\u0301') {
          size_t run = 0;
          while (run < joined.size() && joined[joined.size() - 1 - run] == U'\u0301') ++run;
          EXPECT_GE(run, 30u) << "piece " << pieces;
        }
        size_t run = 0;
        for (const char32_t ch : piece) {
          run = ch == U'\u0301' ? run + 1 : 0;
          longestmarks = std::max(longestmarks, run);
        }
        joined += piece;
        ++pieces;
      }
    }
    std::u32string expected = codepoints(c.line);
    std::erase(expected, U' ');
    std::erase(joined, U' ');
    EXPECT_TRUE(joined == expected);
    EXPECT_GT(pieces, 30u);
  }
}

// A glyph wider than the room between the margins is drawn narrower, to
// fit it: the widest character there is, at 20 points on a 2-inch page.
TEST(Shaping, GlyphWiderThanTheColumnIsScaledToFit) {
  TempDir dir;
  ConversionSettings narrow;
  narrow.pwidth = 2;
  narrow.FontSize = 20;
  const Converted result = converttext(dir, "\ufdfd \ufdfd\n", narrow);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  size_t scaled = 0;
  for (const CheckedPage& page : pdf.pages) {
    for (const CheckedLine& line : page.drawn) {
      const int64_t width = drawnwidth(pdf, line, kTimesRomanWidths);
      EXPECT_LE(width * narrow.FontSize, (144 - 100) * 1000);
      scaled += line.scale < 100 ? 1 : 0;
    }
  }
  EXPECT_EQ(scaled, 2u);
}

// The levels the writer resolves itself for right-to-left lines of letters,
// marks, digits and punctuation are FriBidi's, on random lines of Hebrew
// and Arabic letters and points, three kinds of digits, separators,
// terminators, brackets and spaces.
TEST(Shaping, OwnLevelsAreFriBidis) {
  std::string problem;
  const FontServices* services = loadfontservices(installedfile("tavlo-fonts.so"), problem);
  ASSERT_NE(services, nullptr) << problem;
  const std::u32string alphabet =
      U"\u05D0\u05D1\u05E9\u05B0\u05BC\u0627\u0644\u0628\u064E\u0651"
      U"0123\u0660\u0661\u06F1\u06F2+-,./:#$%!()[] \u060C\u066A\u066B\u061F";
  unsigned state = 12345;
  int resolved = 0;
  for (int round = 0; round < 20000; ++round) {
    state = state * 1103515245U + 12345U;
    const size_t length = 1 + (state >> 16) % 24;
    std::vector<uint32_t> text;
    std::vector<uint8_t> marks;
    for (size_t i = 0; i < length; ++i) {
      state = state * 1103515245U + 12345U;
      const auto cp = static_cast<uint32_t>(alphabet[(state >> 16) % alphabet.size()]);
      text.push_back(cp);
      marks.push_back(services->ismark(cp) ? 1 : 0);
    }
    std::vector<uint8_t> own;
    if (!simplelevels(text, marks, own)) continue;
    ++resolved;
    // FriBidi finds the paragraph right to left, and resolves the same levels.
    EXPECT_EQ(services->paragraphdirection(text.data(), text.size()), 2) << "round " << round;
    std::vector<uint8_t> fribidi;
    EXPECT_TRUE(services->bidilevels(text.data(), text.size(), true, fribidi));
    ASSERT_EQ(own, fribidi) << "round " << round;
  }
  // Most lines hold a letter and are resolved here.
  EXPECT_GT(resolved, 15000);
}

}  // namespace
