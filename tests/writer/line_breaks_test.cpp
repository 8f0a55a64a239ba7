// Where lines of real text in many languages break, read back through the
// strict reader: never at a no-break space, between words of Korean and
// Amharic, after zero-width spaces and at soft hyphens (drawn as a hyphen
// there only), between the words ICU finds in Thai, Lao, Khmer and
// Myanmar, never before closing punctuation or small kana; and the spaces
// at a break belong to neither piece.
#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/page_metrics.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

std::vector<std::string> fixturelines(const std::string& name) {
  const std::string text = readfile(std::string(TAVLO_TEST_DATA) + "/languages/" + name);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

ConversionSettings pagewidth(float inches, int16_t size = 10) {
  ConversionSettings settings;
  settings.pwidth = inches;
  settings.pheight = 30;
  settings.FontSize = size;
  return settings;
}

// Page widths from `first` to `last` inches, `step` apart.
std::vector<float> pagewidths(float first, float last, float step) {
  std::vector<float> widths;
  const auto count = static_cast<int>(std::lround((last - first) / step));
  for (int k = 0; k <= count; ++k) widths.push_back(first + static_cast<float>(k) * step);
  return widths;
}

// The pieces one line of text is drawn as, in their order, as code points.
std::vector<std::u32string> piecesof(const TempDir& dir, const std::string& line,
                                     const ConversionSettings& settings) {
  std::vector<std::u32string> pieces;
  const Converted result = converttext(dir, line + "\n", settings);
  EXPECT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  EXPECT_EQ(pdf.error, "");
  for (const CheckedPage& page : pdf.pages) {
    for (size_t i = 0; i < page.lines.size(); ++i) {
      // A piece drawn in the standard font alone reads as its bytes.
      if (page.drawn[i].unicode) {
        pieces.push_back(codepoints(page.lines[i]));
      } else {
        std::u32string piece;
        for (const char c : page.lines[i]) {
          piece += static_cast<char32_t>(windows1252character(static_cast<unsigned char>(c)));
        }
        pieces.push_back(piece);
      }
    }
  }
  return pieces;
}

// Where in `line` each piece after the first begins, in code points, when
// the pieces are the line's text in order with only spaces between them
// (and, after a piece ending in a hyphen, a soft hyphen drawn as it).
// Fails the test where they are not.
std::vector<size_t> breaksof(const std::u32string& line, const std::vector<std::u32string>& pieces,
                             bool hyphens = false) {
  std::vector<size_t> breaks;
  size_t at = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::u32string piece = pieces[k];
    if (k > 0) {
      EXPECT_NE(piece.substr(0, 1), U" ") << "piece " << k << " begins with a space";
      while (at < line.size() && line[at] == U' ') ++at;
      breaks.push_back(at);
    }
    bool hyphen = false;
    if (hyphens && k + 1 < pieces.size() && !piece.empty() &&
        (piece.back() == U'-' || piece.back() == U'\u2010')) {
      piece.pop_back();
      hyphen = true;
    }
    // The characters of a piece may be drawn in another order than typed
    // (Myanmar's medial ra before its consonant): compared as sets.
    std::u32string original;
    while (at < line.size() && original.size() < piece.size()) {
      if (!(hyphens && line[at] == U'\u00AD')) original += line[at];
      ++at;
    }
    std::sort(original.begin(), original.end());
    std::sort(piece.begin(), piece.end());
    EXPECT_TRUE(original == piece) << "piece " << k;
    if (hyphen) {
      EXPECT_TRUE(at < line.size() && line[at] == U'\u00AD')
          << "hyphen at no soft hyphen, piece " << k;
      ++at;
    }
  }
  while (at < line.size() && line[at] == U' ') ++at;
  EXPECT_EQ(at, line.size());
  return breaks;
}

bool isnobreakspace(char32_t c) {
  return c == U'\u00A0' || c == U'\u202F' || c == U'\u2007' || c == U'\u2060' || c == U'\uFEFF';
}

// Lines written with no-break spaces never break next to one: "M. Dupont",
// "« Oui ! »", "10 h 30" stay whole wherever the margin falls; nor next to
// a word joiner or after a zero-width no-break space.
TEST(LineBreaks, NeverAtANoBreakSpace) {
  std::vector<std::string> lines = fixturelines("french.txt");
  lines.emplace_back(
      "Zażółć\u2060gęślą\u2060jaźń i\u00A0tak\uFEFFdalej, Zażółć\u2060gęślą\u2060jaźń "
      "i\u00A0tak\uFEFFdalej");
  TempDir dir;
  size_t nearby = 0;  // breaks within two characters of a no-break space
  for (const float width : pagewidths(2.5F, 6.0F, 0.125F)) {
    for (const std::string& text : lines) {
      SCOPED_TRACE(std::to_string(width) + " inches: " + text.substr(0, 30));
      const std::u32string line = codepoints(text);
      for (const size_t at : breaksof(line, piecesof(dir, text, pagewidth(width)))) {
        size_t before = at;
        while (before > 0 && line[before - 1] == U' ') --before;
        EXPECT_FALSE(isnobreakspace(line[before - 1]) || isnobreakspace(line[at]))
            << "break at " << at;
        for (size_t k = before >= 2 ? before - 2 : 0; k < std::min(line.size(), at + 2); ++k) {
          nearby += isnobreakspace(line[k]) ? 1U : 0U;
        }
      }
    }
  }
  // The widths put the margin next to no-break spaces often.
  EXPECT_GT(nearby, 20U);
}

// Korean and Amharic lines break between words (at spaces, after Ethiopic
// wordspaces and full stops) wherever a word fits a line; a Korean word
// longer than the line breaks between its syllables.
TEST(LineBreaks, KoreanAndAmharicWordsStayWhole) {
  const std::u32string ethiopic = U"\u1361\u1362\u1363\u1364\u1365\u1366\u1367\u1368";
  TempDir dir;
  size_t breaks = 0;
  for (const char* name : {"korean.txt", "amharic.txt"}) {
    for (const float width : pagewidths(2.5F, 6.0F, 0.5F)) {
      for (const std::string& text : fixturelines(name)) {
        SCOPED_TRACE(std::string(name) + ", " + std::to_string(width) + " inches");
        const std::u32string line = codepoints(text);
        for (const size_t at : breaksof(line, piecesof(dir, text, pagewidth(width, 12)))) {
          ++breaks;
          EXPECT_TRUE(line.at(at - 1) == U' ' ||
                      ethiopic.find(line[at - 1]) != std::u32string::npos)
              << "inside a word at " << at;
        }
      }
    }
  }
  EXPECT_GT(breaks, 50U);
  // A word of 60 syllables on a 3-inch page: cut between syllables, each
  // piece but the last as long as the line allows, after the short word.
  std::string syllables;
  for (int i = 0; i < 60; ++i) syllables += "\uAC00";
  const std::vector<std::u32string> pieces = piecesof(dir, "\uB098 " + syllables, pagewidth(3));
  ASSERT_GE(pieces.size(), 3U);
  EXPECT_TRUE(pieces[0] == U"\uB098");
  EXPECT_EQ(pieces[1].size(), pieces[2].size());
}

// Long addresses with zero-width spaces break only after one, each piece
// but the last ending in it.
TEST(LineBreaks, AfterZeroWidthSpaces) {
  TempDir dir;
  size_t breaks = 0;
  for (const float width : pagewidths(3.0F, 6.0F, 0.25F)) {
    for (const std::string& text : fixturelines("url-zero-width-space.txt")) {
      SCOPED_TRACE(std::to_string(width) + " inches");
      const std::u32string line = codepoints(text);
      for (const size_t at : breaksof(line, piecesof(dir, text, pagewidth(width)))) {
        ++breaks;
        EXPECT_EQ(line[at - 1], U'\u200B') << "break at " << at;
      }
    }
  }
  EXPECT_GT(breaks, 30U);
}

// German with soft hyphens in its long words, as measured lines and, with
// its accents decomposed, as shaped ones: a soft hyphen draws nothing, a
// line broken at one ends in a hyphen, and there is no hyphen anywhere else.
TEST(LineBreaks, AtSoftHyphensWithAHyphenThereOnly) {
  std::vector<std::string> lines;
  for (const std::string& line : fixturelines("german-soft-hyphens.txt")) {
    bool outside = false;
    for (const char32_t c : codepoints(line)) outside = outside || c > 0xFF;
    if (!outside) continue;  // drawn in the standard font alone
    lines.push_back(line);
    std::string decomposed;  // ü, ä, ö as u, a, o and a combining diaeresis
    for (size_t i = 0; i < line.size(); ++i) {
      const std::string two = line.substr(i, 2);
      const std::string base = two == "\u00FC"   ? "u"
                               : two == "\u00E4" ? "a"
                               : two == "\u00F6" ? "o"
                                                 : "";
      if (base.empty()) {
        decomposed += line[i];
      } else {
        decomposed += base + "\u0308";
        ++i;
      }
    }
    ASSERT_NE(decomposed, line);
    lines.push_back(decomposed);
  }
  ASSERT_EQ(lines.size(), 4U);
  TempDir dir;
  size_t hyphens = 0;
  for (const float width : pagewidths(2.5F, 5.0F, 0.25F)) {
    for (const std::string& text : lines) {
      SCOPED_TRACE(std::to_string(width) + " inches: " + text.substr(0, 20));
      const std::u32string line = codepoints(text);
      const std::vector<std::u32string> pieces = piecesof(dir, text, pagewidth(width));
      for (size_t k = 0; k < pieces.size(); ++k) {
        const std::u32string& piece = pieces[k];
        EXPECT_EQ(piece.find(U'\u00AD'), std::u32string::npos) << "soft hyphen drawn, piece " << k;
        const auto drawn = static_cast<size_t>(std::count(piece.begin(), piece.end(), U'-') +
                                               std::count(piece.begin(), piece.end(), U'\u2010'));
        const bool last = k + 1 == pieces.size();
        const bool ends = !piece.empty() && (piece.back() == U'-' || piece.back() == U'\u2010');
        EXPECT_EQ(drawn, !last && ends ? 1U : 0U) << "piece " << k;
        hyphens += drawn;
      }
      breaksof(line, pieces, true);
    }
  }
  EXPECT_GT(hyphens, 40U);
}

// The spaces at a break belong to neither piece: a word that ends at the
// margin stays on its line though the space after it would not fit, and
// the next piece begins at the next word however many spaces come
// between; the line's first piece keeps its indentation.
TEST(LineBreaks, SpacesAtABreakBelongToNeitherPiece) {
  ConversionSettings settings = pagewidth(3.3F);
  settings.FontName = "Courier";
  PageMetrics m;
  ASSERT_EQ(pagemetrics(settings, m), "");
  // Courier's letters all take 600 thousandths of the font size.
  const auto fitting = static_cast<size_t>(lineroom(m) / (600 * m.fontsize.tenthousandths));
  ASSERT_GT(fitting, 12U);
  std::string first = "\u017C" + std::string(fitting - 7, 'a') + " bbbbb";
  TempDir dir;
  for (const std::string& spaces : {std::string(" "), std::string(7, ' ')}) {
    SCOPED_TRACE(spaces.size());
    std::string text = first;
    text += spaces;
    text += "ccc";
    text += spaces;
    text += "dd";
    const std::vector<std::u32string> pieces = piecesof(dir, text, settings);
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_TRUE(pieces[0] == codepoints(first));
    std::u32string second = U"ccc";
    second += codepoints(spaces);
    second += U"dd";
    EXPECT_TRUE(pieces[1] == second);
  }
  // Indentation stays; the spaces at each break go.
  std::string indented = "    ";
  for (int i = 0; i < 30; ++i) indented += "\u017Cd\u017Ao   ";
  indented += "end";
  const std::vector<std::u32string> pieces = piecesof(dir, indented, settings);
  ASSERT_GT(pieces.size(), 3U);
  EXPECT_TRUE(pieces[0].substr(0, 5) == U"    \u017C");
  breaksof(codepoints(indented), pieces);
}

// Where ICU's line breaker lets a line of text end, as code point offsets.
std::set<size_t> icubreaks(const std::u32string& text) {
  std::vector<UChar> units;
  std::vector<size_t> character;  // by unit
  for (size_t i = 0; i < text.size(); ++i) {
    UChar buffer[2];
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    const auto cp = static_cast<UChar32>(text[i]);
    u_strFromUTF32(buffer, 2, &length, &cp, 1, &status);
    for (int32_t u = 0; u < length; ++u) {
      units.push_back(buffer[u]);
      character.push_back(i);
    }
  }
  character.push_back(text.size());
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* iterator =
      ubrk_open(UBRK_LINE, "", units.data(), static_cast<int32_t>(units.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::set<size_t> breaks;
  for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
    breaks.insert(character[static_cast<size_t>(at)]);
  }
  ubrk_close(iterator);
  return breaks;
}

// Thai, Lao, Khmer and Myanmar are written without spaces between words:
// their lines break between the words ICU's dictionaries find. Only where
// the last quarter of a piece holds no such word boundary may it be cut
// elsewhere, where the width runs out.
TEST(LineBreaks, UnspacedScriptsBreakBetweenWords) {
  TempDir dir;
  for (const char* name : {"thai.txt", "lao.txt", "khmer.txt", "myanmar.txt"}) {
    size_t inside = 0;  // breaks between the words ICU finds, not at spaces
    for (const float width : pagewidths(3.0F, 6.0F, 0.5F)) {
      for (const std::string& text : fixturelines(name)) {
        SCOPED_TRACE(std::string(name) + ", " + std::to_string(width) + " inches");
        const std::u32string line = codepoints(text);
        const std::set<size_t> words = icubreaks(line);
        // A vowel drawn in two parts (Thai's sara am) copies its second
        // part as a zero-width space, which these lines do not hold.
        std::vector<std::u32string> pieces = piecesof(dir, text, pagewidth(width, 12));
        for (std::u32string& piece : pieces) std::erase(piece, U'\u200B');
        size_t start = 0;
        for (const size_t at : breaksof(line, pieces)) {
          size_t end = at;
          while (end > start && line[end - 1] == U' ') --end;
          // After a space, or after ASCII punctuation, as in any script.
          const bool spaced = end < at || line[at - 1] < 0x80;
          if (!spaced && words.contains(at)) ++inside;
          if (!spaced && !words.contains(at)) {
            const auto quarter = words.lower_bound(end - (end - start) / 4);
            EXPECT_TRUE(quarter == words.end() || *quarter >= end)
                << "cut inside a word at " << at << " though the piece holds a word boundary at "
                << *quarter;
          }
          start = at;
        }
      }
    }
    EXPECT_GT(inside, 5U) << name;
  }
}

// Japanese keeps its rules: no line begins with a small kana, a prolonged
// sound mark or closing punctuation, none ends with an opening bracket.
TEST(LineBreaks, JapaneseKeepsItsRules) {
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text +=
        "\u300C\u30C1\u30E7\u30B3\u30EC\u30FC\u30C8\u300D\u3092\u3061\u3087\u3063\u3068"
        "\u98DF\u3079\u307E\u3057\u3087\u3046\u3002";
  }
  const std::u32string never_first = U"\u30E7\u30FC\u3087\u3063\u300D\u3002";
  TempDir dir;
  size_t pieces = 0;
  for (const float width : pagewidths(2.5F, 6.0F, 0.125F)) {
    SCOPED_TRACE(width);
    const std::vector<std::u32string> drawn = piecesof(dir, text, pagewidth(width));
    breaksof(codepoints(text), drawn);
    for (size_t k = 0; k < drawn.size(); ++k) {
      ++pieces;
      if (k > 0) {
        EXPECT_EQ(never_first.find(drawn[k].front()), std::u32string::npos) << k;
      }
      if (k + 1 < drawn.size()) {
        EXPECT_NE(drawn[k].back(), U'\u300C') << k;
      }
    }
  }
  EXPECT_GT(pieces, 200U);
}

}  // namespace
