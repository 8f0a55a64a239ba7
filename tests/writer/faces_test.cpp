// Which installed face draws which text: each script in a face of the
// chosen font's style, digits and punctuation with their neighbouring
// letters, and accents typed as combining marks set on their letters.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/character_sets.h"
#include "fonts/font_widths.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

std::string fixture(const std::string& name) {
  return readfile(std::string(TAVLO_TEST_DATA) + "/languages/" + name);
}

ConversionSettings withfont(const char* font) {
  ConversionSettings settings;
  settings.FontName = font;
  return settings;
}

// Whether fontconfig finds a family under its own name.
bool installed(const std::string& family) {
  const RunResult r = runcommand("fc-match -f '%{family}' " + shellquote(family));
  return r.status == 0 && ("," + r.out + ",").find("," + family + ",") != std::string::npos;
}

// One character as a page draws it: its font's own name, where its ink
// lies on the line (thousandths of the font size from the line's start,
// the text rise included), and the text its CID copies as.
struct DrawnCharacter {
  std::u32string text;
  std::string font;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::vector<DrawnCharacter> drawncharacters(const CheckedPdf& pdf, const CheckedPage& page,
                                            const CheckedLine& line) {
  std::vector<DrawnCharacter> drawn;
  const double fontsize = std::stod(page.fontsize);
  int64_t x = 0;
  for (const CheckedRun& run : line.runs) {
    x -= run.adjust;
    const auto rise = static_cast<int64_t>(std::stod(run.rise) * 1000 / fontsize);
    for (const uint16_t code : run.codes) {
      DrawnCharacter c;
      if (run.font == 1) {
        c.text = std::u32string(1, windows1252character(static_cast<unsigned char>(code)));
        c.font = "standard";
        c.x0 = x;
        x += kTimesRomanWidths[code & 0xFF];
        c.x1 = x;
      } else {
        const CheckedFont& font = pdf.fonts.at(static_cast<size_t>(run.font - 2));
        const std::array<int64_t, 4>& ink = font.inks.at(code - 1U);
        c.text = codepoints(font.texts.at(code - 1U));
        c.font = font.name;
        c.x0 = x + ink[0];
        c.y0 = rise + ink[1];
        c.x1 = x + ink[2];
        c.y1 = rise + ink[3];
        x += font.widths.at(code - 1U);
      }
      drawn.push_back(c);
    }
  }
  return drawn;
}

// Every character a document draws, line after line.
std::vector<DrawnCharacter> drawncharacters(const CheckedPdf& pdf) {
  std::vector<DrawnCharacter> all;
  for (const CheckedPage& page : pdf.pages) {
    for (const CheckedLine& line : page.drawn) {
      const std::vector<DrawnCharacter> drawn = drawncharacters(pdf, page, line);
      all.insert(all.end(), drawn.begin(), drawn.end());
    }
  }
  return all;
}

// The letters of a script in a real text, in each family, come from the
// face made for that script in the family's style: serif for Times-Roman,
// sans for Arial, a monospaced face for Courier where one has the script
// (the sans face otherwise). A case is skipped when its face is not
// installed.
TEST(Faces, EachScriptInTheStyleOfTheChosenFont) {
  const struct {
    const char* text;
    const char* font;
    char32_t first, last;  // the script's letters and signs
    const char* family;    // as fontconfig names it
    const char* face;      // its PostScript name
  } cases[] = {
      {"armenian.txt", "Times-Roman", 0x0531, 0x0587, "Noto Serif Armenian",
       "NotoSerifArmenian-Regular"},
      {"armenian.txt", "Arial", 0x0531, 0x0587, "Noto Sans Armenian", "NotoSansArmenian-Regular"},
      {"armenian.txt", "Courier", 0x0531, 0x0587, "DejaVu Sans Mono", "DejaVuSansMono"},
      {"georgian.txt", "Times-Roman", 0x10A0, 0x10FF, "Noto Serif Georgian",
       "NotoSerifGeorgian-Regular"},
      {"georgian.txt", "Arial", 0x10A0, 0x10FF, "Noto Sans Georgian", "NotoSansGeorgian-Regular"},
      {"georgian.txt", "Courier", 0x10A0, 0x10FF, "DejaVu Sans Mono", "DejaVuSansMono"},
      {"hindi.txt", "Times-Roman", 0x0900, 0x0963, "Noto Serif Devanagari",
       "NotoSerifDevanagari-Regular"},
      {"hindi.txt", "Arial", 0x0900, 0x0963, "Noto Sans Devanagari", "NotoSansDevanagari-Regular"},
      {"hindi.txt", "Courier", 0x0900, 0x0963, "Noto Sans Devanagari",
       "NotoSansDevanagari-Regular"},
      {"gujarati.txt", "Times-Roman", 0x0A80, 0x0AFF, "Noto Serif Gujarati",
       "NotoSerifGujarati-Regular"},
      {"gujarati.txt", "Arial", 0x0A80, 0x0AFF, "Noto Sans Gujarati", "NotoSansGujarati-Regular"},
      // Latin keeps the face whose widths are the standard font's, also
      // where combining accents compose into letters it has.
      {"vietnamese-decomposed.txt", "Times-Roman", 0x0041, 0x1EF9, "Liberation Serif",
       "LiberationSerif"},
      {"vietnamese-decomposed.txt", "Courier", 0x0041, 0x1EF9, "Liberation Mono", "LiberationMono"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.font);
    if (!installed(c.family)) {
      std::cout << "skipped: " << c.family << " is not installed\n";
      continue;
    }
    const Converted result = converttext(dir, fixture(c.text), withfont(c.font));
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    size_t letters = 0;
    std::set<std::string> faces;
    for (const DrawnCharacter& drawn : drawncharacters(pdf)) {
      for (const char32_t ch : drawn.text) {
        if (ch < c.first || ch > c.last) continue;
        ++letters;
        faces.insert(drawn.font);
      }
    }
    EXPECT_GT(letters, 20u);
    EXPECT_EQ(faces, std::set<std::string>{c.face});
  }
}

// Digits, punctuation and brackets take the face of the letters next to
// them where it has them: before the first letter of a line, the face of
// the letter after them.
TEST(Faces, CommonCharactersTakeTheirNeighboursFace) {
  const struct {
    const char* name;
    std::string line;
    char32_t character;  // drawn in the face of ...
    char32_t letter;     // ... this letter
  } cases[] = {
      {"an opening bracket before Hangul", "\u300C\uB300\uD55C\uBBFC\uAD6D\u300D", U'\u300C',
       U'\uB300'},
      {"a closing bracket after Hangul", "\u300C\uB300\uD55C\uBBFC\uAD6D\u300D", U'\u300D',
       U'\uAD6D'},
      {"a bracket after Hangul before hanja", "\uD55C\uAD6D\uC5B4(\u97D3\u570B\u8A9E)", U'(',
       U'\uC5B4'},
      {"a quotation mark before Devanagari (shaped)",
       "\u201C\u0928\u092E\u0938\u094D\u0924\u0947\u201D", U'\u201C', U'\u0928'},
      {"a hyphen inside an Armenian word", "\u0540\u0578\u0564\u057E\u0561\u056E 1-\u056B\u0576",
       U'-', U'\u056B'},
      {"a word's punctuation in the face its letters moved to",
       "Mb\u00F3te! Nazali mal\u00E1mu, mat\u0254\u0301nd\u0254.", U'!', U'M'},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = converttext(dir, c.line + "\n");
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    std::string characterfont;
    std::string letterfont;
    for (const DrawnCharacter& drawn : drawncharacters(pdf)) {
      if (drawn.text == std::u32string(1, c.character)) characterfont = drawn.font;
      if (drawn.text == std::u32string(1, c.letter)) letterfont = drawn.font;
    }
    EXPECT_NE(letterfont, "");
    EXPECT_EQ(characterfont, letterfont);
  }
}

// A word of common characters is drawn in the face of the letter before
// it each time it appears, wherever it was drawn before.
TEST(Faces, RepeatedCommonWordFollowsEachNeighbour) {
  const std::string word = "1\u20102";
  const std::string hangul = "\uD55C\uAD6D";
  const std::string armenian = "\u0540\u0561\u0575";
  TempDir dir;
  const Converted result = converttext(
      dir, armenian + " " + word + "\n" + hangul + " " + word + " " + armenian + " " + word + "\n");
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  std::vector<std::string> hyphens;
  std::string hangulfont;
  for (const DrawnCharacter& drawn : drawncharacters(pdf)) {
    if (drawn.text == U"\u2010") hyphens.push_back(drawn.font);
    if (drawn.text == U"\uAD6D") hangulfont = drawn.font;
  }
  ASSERT_EQ(hyphens.size(), 3U);
  EXPECT_EQ(hyphens[1], hangulfont);
  EXPECT_NE(hyphens[0], hangulfont);
  EXPECT_EQ(hyphens[2], hyphens[0]);
}

// Marks over letters that have no precomposed form, typed as combining
// marks, are drawn over their letter: the mark's ink over the middle of the
// letter's, just above its top, on capitals too. Checked on the ink of the
// glyphs (from the embedded fonts' outlines) where the page places them.
void expectmarksontheirletters(const CheckedPdf& pdf, size_t& marks) {
  const std::u32string above = U"\u0300\u0301\u0302\u0303\u0304\u0306\u0308\u030C";
  const std::vector<DrawnCharacter> drawn = drawncharacters(pdf);
  for (size_t i = 1; i < drawn.size(); ++i) {
    const DrawnCharacter& mark = drawn[i];
    if (mark.text.size() != 1 || above.find(mark.text[0]) == std::u32string::npos) continue;
    const DrawnCharacter* letter = &drawn[i - 1];
    for (size_t j = i - 1; j > 0 && letter->text.size() == 1 && letter->text[0] >= 0x0300 &&
                           letter->text[0] <= 0x036F;) {
      letter = &drawn[--j];
    }
    ++marks;
    SCOPED_TRACE("a mark after " + std::to_string(i - 1) + " glyphs, in " + mark.font);
    // Its middle over the letter's ink; its foot above the letter's top,
    // by less than a fifth of the em.
    const int64_t middle = (mark.x0 + mark.x1) / 2;
    EXPECT_GE(middle, letter->x0);
    EXPECT_LE(middle, letter->x1);
    EXPECT_GE(mark.y0, letter->y1 - 25);
    EXPECT_LE(mark.y0, letter->y1 + 200);
  }
}

// Marks of their own in a text: those it holds over letters.
size_t abovemarks(const std::string& text) {
  const std::u32string above = U"\u0300\u0301\u0302\u0303\u0304\u0306\u0308\u030C";
  size_t count = 0;
  for (const char32_t ch : codepoints(text)) {
    if (above.find(ch) != std::u32string::npos) ++count;
  }
  return count;
}

// In every family, on capitals and small letters; the accents of
// Vietnamese typed decomposed compose into the letters the face has.
TEST(Faces, MarksSitOnTheirLetters) {
  const std::string samples =
      "\u1EB8\u0300 \u1EB9\u0300 \u1ECC\u0301 \u1ECD\u0301 \u0186\u0301 \u0254\u0301 "
      "\u0104\u0301 \u0105\u0301 \u0410\u0301 \u0430\u0301 \u1EA0\u0300 O\u0328\u0301\n";
  const struct {
    std::string text;
    bool composes;
  } texts[] = {{samples, false},
               {fixture("yoruba.txt"), false},
               {fixture("lingala.txt"), false},
               {fixture("navajo.txt"), false},
               {fixture("vietnamese-decomposed.txt"), true}};
  TempDir dir;
  for (const char* font : {"Times-Roman", "Arial", "Courier"}) {
    for (const auto& t : texts) {
      SCOPED_TRACE(std::string(font) + ": " + t.text.substr(0, t.text.find('\n')));
      const Converted result = converttext(dir, t.text, withfont(font));
      ASSERT_TRUE(result.completed);
      const CheckedPdf pdf = checkpdf(result.pdf);
      ASSERT_EQ(pdf.error, "");
      size_t marks = 0;
      expectmarksontheirletters(pdf, marks);
      EXPECT_EQ(marks, t.composes ? 0 : abovemarks(t.text));
    }
  }
}

// Where no face of the style places marks (only Liberation is installed),
// the marks are placed by their outlines, over their letters all the same.
TEST(Faces, MarksSitOnTheirLettersWithoutAFaceThatPlacesThem) {
  const RunResult liberation = runcommand("fc-match -f '%{file}' 'Liberation Serif'");
  const std::string file = liberation.out;
  if (file.find("LiberationSerif") == std::string::npos) GTEST_SKIP() << "no Liberation Serif";
  TempDir dir;
  writefile(dir.file("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" +
                                        file.substr(0, file.rfind('/')) + "</dir>\n<cachedir>" +
                                        dir.file("cache") + "</cachedir>\n</fontconfig>\n");
  const std::string text = fixture("yoruba.txt");
  writefile(dir.file("in.txt"), text);
  for (const char* font : {"Times-Roman", "Courier"}) {
    SCOPED_TRACE(font);
    const RunResult r =
        runcommand("FONTCONFIG_FILE=" + shellquote(dir.file("fonts.conf")) + " " +
                   shellquote(tavlobinary()) + " --font " + font + " -o " +
                   shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt")));
    ASSERT_EQ(r.status, 0) << r.err;
    const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
    ASSERT_EQ(pdf.error, "");
    for (const std::string& name : fontnames(pdf)) EXPECT_EQ(name.rfind("Liberation", 0), 0u);
    size_t marks = 0;
    expectmarksontheirletters(pdf, marks);
    EXPECT_EQ(marks, abovemarks(text));
  }
}

}  // namespace
