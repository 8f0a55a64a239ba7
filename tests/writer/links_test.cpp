// Links over the addresses in the text: each rectangle covers exactly the
// glyphs that draw a piece of an address, as a reader places them, and
// opens the whole address.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/character_sets.h"
#include "core/page_metrics.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

std::string utf8of(uint32_t cp) {
  std::string out;
  appendutf8(out, cp);
  return out;
}

// A glyph of a drawn line: the text it copies as and where it starts and
// ends, points from the page's left edge.
struct GlyphPlace {
  std::string text;
  double left = 0;
  double right = 0;
};

std::vector<GlyphPlace> glyphplaces(const CheckedPdf& pdf, const CheckedPage& page,
                                    const CheckedLine& line,
                                    const std::array<uint16_t, 256>& standard) {
  const double unit = std::stod(page.fontsize) / 1000 * line.scale / 100;
  std::vector<GlyphPlace> glyphs;
  double x = line.x;
  for (const CheckedRun& run : line.runs) {
    x -= static_cast<double>(run.adjust) * unit;
    for (const uint16_t code : run.codes) {
      GlyphPlace glyph;
      int64_t width = 0;
      if (run.font == 1) {
        width = standard.at(code);
        glyph.text = utf8of(windows1252character(static_cast<unsigned char>(code)));
      } else {
        const CheckedFont& font = pdf.fonts.at(static_cast<size_t>(run.font - 2));
        width = font.widths.at(code - 1U);
        glyph.text = font.texts.at(code - 1U);
      }
      glyph.left = x;
      x += static_cast<double>(width) * unit;
      glyph.right = x;
      glyphs.push_back(glyph);
    }
  }
  return glyphs;
}

// A link as a reader meets it: the text of the glyphs inside its
// rectangle, on the one line whose baseline the rectangle spans, and its
// address.
struct SeenLink {
  size_t page = 0;
  double baseline = 0;
  std::string text;
  std::string uri;
};

// Every link of the document, in the order of the pages' /Annots. A
// rectangle that cuts through a glyph, that spans no line's baseline or
// two, or that is not as tall as the font reaches, fails the test.
std::vector<SeenLink> seenlinks(const CheckedPdf& pdf, const ConversionSettings& settings) {
  PageMetrics metrics;
  EXPECT_EQ(pagemetrics(settings, metrics), "");
  std::vector<SeenLink> seen;
  for (size_t n = 0; n < pdf.pages.size(); ++n) {
    const CheckedPage& page = pdf.pages[n];
    for (const CheckedLink& link : page.links) {
      SCOPED_TRACE("page " + std::to_string(n + 1) + ", link to " + link.uri);
      const CheckedLine* on = nullptr;
      int lines = 0;
      for (const CheckedLine& line : page.drawn) {
        if (line.baseline > link.y0 && line.baseline < link.y1) {
          on = &line;
          ++lines;
        }
      }
      EXPECT_EQ(lines, 1);
      if (on == nullptr) continue;
      const double size = std::stod(page.fontsize);
      EXPECT_GT(link.y1 - on->baseline, 0.5 * size);
      EXPECT_GT(on->baseline - link.y0, 0.1 * size);
      SeenLink found{n, on->baseline, {}, link.uri};
      constexpr double kSlack = 0.01;
      for (const GlyphPlace& glyph : glyphplaces(pdf, page, *on, *metrics.glyphwidths)) {
        const bool inside = glyph.left >= link.x0 - kSlack && glyph.right <= link.x1 + kSlack;
        const bool overlaps = glyph.left < link.x1 - kSlack && glyph.right > link.x0 + kSlack;
        EXPECT_TRUE(inside || !overlaps) << "the rectangle cuts " << glyph.text;
        if (inside && glyph.right > glyph.left) found.text += glyph.text;
      }
      seen.push_back(found);
    }
  }
  return seen;
}

// The links in order, each run of links to one address one entry: its
// pieces' texts joined.
std::vector<std::pair<std::string, std::string>> joinedlinks(const std::vector<SeenLink>& seen) {
  std::vector<std::pair<std::string, std::string>> joined;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i > 0 && seen[i].uri == seen[i - 1].uri) {
      joined.back().first += seen[i].text;
    } else {
      joined.emplace_back(seen[i].text, seen[i].uri);
    }
  }
  return joined;
}

const std::string kRussian = "\xD0\xA1\xD0\xB0\xD0\xB9\xD1\x82";                 // Сайт
const std::string kMoscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";  // Москва
const std::string kMoscowUri = "%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0";
const std::string kArabic = "\xD8\xB2\xD9\x88\xD8\xB1\xD9\x88\xD8\xA7";              // زوروا
const std::string kArabicMore = "\xD9\x84\xD9\x84\xD9\x85\xD8\xB2\xD9\x8A\xD8\xAF";  // للمزيد
const std::string kChinese = "\xE8\xAF\xB7\xE8\xAE\xBF\xE9\x97\xAE";                 // 请访问
const std::string kChineseStop = "\xE3\x80\x82";                                     // 。
const std::string kThanks = "\xE8\xB0\xA2\xE8\xB0\xA2";                              // 谢谢

// Lines of every flow, each address's text as drawn and its URI.
struct AddressCase {
  std::string line;
  std::vector<std::pair<std::string, std::string>> links;
};

std::vector<AddressCase> addresscases() {
  return {
      {"See https://example.org/a_(b)_c. And (http://x.org/y), mailto:Ann@example.org!",
       {{"https://example.org/a_(b)_c", "https://example.org/a_(b)_c"},
        {"http://x.org/y", "http://x.org/y"},
        {"mailto:Ann@example.org", "mailto:Ann@example.org"}}},
      {"Bare http:// xhttp://no.org <HTTPS://EXAMPLE.ORG/in> \"http://q.org/x\" "
       "[https://b.org/p\\q];",
       {{"HTTPS://EXAMPLE.ORG/in", "HTTPS://EXAMPLE.ORG/in"},
        {"http://q.org/x", "http://q.org/x"},
        {"https://b.org/p\\q", "https://b.org/p%5Cq"}}},
      {"Voir https://exemple.fr/caf\xC3\xA9.",
       {{"https://exemple.fr/caf\xC3\xA9", "https://exemple.fr/caf%C3%A9"}}},
      {kRussian + ": https://ru.wikipedia.org/wiki/" + kMoscow + ".",
       {{"https://ru.wikipedia.org/wiki/" + kMoscow,
         "https://ru.wikipedia.org/wiki/" + kMoscowUri}}},
      {kArabic + " https://example.org/ar " + kArabicMore,
       {{"https://example.org/ar", "https://example.org/ar"}}},
      {kChinese + "https://example.org/zh" + kChineseStop + kThanks,
       {{"https://example.org/zh", "https://example.org/zh"}}},
  };
}

TEST(Links, CoverTheirAddressesGlyphsInEveryFlowAndLayout) {
  TempDir dir;
  std::string text;
  std::vector<std::pair<std::string, std::string>> expected;
  for (const AddressCase& c : addresscases()) {
    text += c.line + "\n";
    expected.insert(expected.end(), c.links.begin(), c.links.end());
  }
  struct Layout {
    const char* name = "";
    ConversionSettings settings;
  };
  std::vector<Layout> layouts(6);
  layouts[0].name = "default";
  layouts[1].name = "two columns";
  layouts[1].settings.Columns = 2;
  layouts[2].name = "landscape";
  layouts[2].settings.Landscape = true;
  layouts[3].name = "line numbers, rotated";
  layouts[3].settings.LineNumbers = true;
  layouts[3].settings.Rotation = 90;
  layouts[4].name = "landscape, three columns, Courier";
  layouts[4].settings.Landscape = true;
  layouts[4].settings.Columns = 3;
  layouts[4].settings.FontName = "Courier";
  layouts[5].name = "archival";
  layouts[5].settings.PdfA = true;
  for (Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    layout.settings.Links = true;
    const Converted result = converttext(dir, text, layout.settings);
    ASSERT_TRUE(result.completed);
    if (layout.settings.PdfA) {
      // The strict reader reads the document's own kind only; the links
      // are the same objects.
      EXPECT_NE(result.pdf.find("/Subtype /Link\r/F 4\r"), std::string::npos);
      continue;
    }
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    EXPECT_EQ(joinedlinks(seenlinks(pdf, layout.settings)), expected);
  }
  // Without the option, no page has a link.
  const CheckedPdf plain = checkpdf(converttext(dir, text).pdf);
  ASSERT_EQ(plain.error, "");
  for (const CheckedPage& page : plain.pages) EXPECT_TRUE(page.links.empty());
}

TEST(Links, AWrappedAddressIsALinkOnEachLine) {
  TempDir dir;
  ConversionSettings settings;
  settings.Links = true;
  const std::string path = "https://example.org/" + std::string(150, 'a');
  const std::string russian = "https://example.org/" + kMoscow + std::string(100, 'b') + kMoscow;
  std::vector<std::string> lines(3);
  lines[0].append("Long ").append(path).append(" end");
  lines[1].append(kRussian).append(" ").append(russian);
  lines[2].append(kArabic).append(" ").append(path).append(" ").append(kArabic);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const Converted result = converttext(dir, line + "\n", settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    const std::vector<SeenLink> seen = seenlinks(pdf, settings);
    ASSERT_GE(seen.size(), 2U);
    std::string joined;
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].uri, seen[0].uri);
      if (i > 0) {
        EXPECT_LT(seen[i].baseline, seen[i - 1].baseline);
      }
      joined += seen[i].text;
    }
    const bool ascii = line.find("Long") == 0 || line.find(kArabic) == 0;
    EXPECT_EQ(joined, ascii ? path : russian);
    if (ascii) {
      EXPECT_EQ(seen[0].uri, path);
    }
  }
}

TEST(Links, AnAddressAcrossAPageBreakIsALinkOnBothPages) {
  TempDir dir;
  ConversionSettings settings;
  settings.Links = true;
  const std::string path = "https://example.org/" + std::string(150, 'a');
  const std::string russian = "https://example.org/" + kMoscow + std::string(150, 'b');
  const std::string russianuri = "https://example.org/" + kMoscowUri + std::string(150, 'b');
  // Alone on a line, after as many lines of its kind as a page holds less
  // one.
  const struct {
    std::string word;
    std::string address;
    std::string uri;
  } cases[] = {{"x", path, path}, {kRussian, russian, russianuri}};
  for (const auto& c : cases) {
    const std::string& word = c.word;
    SCOPED_TRACE(word);
    std::string filler;
    for (int i = 0; i < 200; ++i) filler += word + "\n";
    const CheckedPdf full = checkpdf(converttext(dir, filler, settings).pdf);
    ASSERT_EQ(full.error, "");
    const size_t perpage = full.pages.at(0).lines.size();
    std::string text;
    for (size_t i = 0; i + 1 < perpage; ++i) text += word + "\n";
    text += c.address + "\n";
    const CheckedPdf pdf = checkpdf(converttext(dir, text, settings).pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 2U);
    const std::vector<SeenLink> seen = seenlinks(pdf, settings);
    ASSERT_GE(seen.size(), 2U);
    EXPECT_EQ(seen.front().page, 0U);
    EXPECT_EQ(seen.back().page, 1U);
    std::string joined;
    for (const SeenLink& link : seen) {
      EXPECT_EQ(link.uri, c.uri);
      joined += link.text;
    }
    EXPECT_EQ(joined, c.address);
  }
}

TEST(Links, WhatIsNoLink) {
  TempDir dir;
  ConversionSettings settings;
  settings.Links = true;
  // An address too long to keep, schemes alone or inside a word, and a
  // text without addresses: the document is as without the option.
  const std::string text = "https://example.org/" + std::string(3000, 'b') +
                           "\nhttp:// https://. mailto: xmailto:a@b.org Xhttp://c.org\nplain\n" +
                           kRussian + " http://\n";
  const Converted with = converttext(dir, text, settings);
  const Converted without = converttext(dir, text);
  ASSERT_TRUE(with.completed);
  const CheckedPdf pdf = checkpdf(with.pdf);
  ASSERT_EQ(pdf.error, "");
  for (const CheckedPage& page : pdf.pages) EXPECT_TRUE(page.links.empty());
  // The creation time may differ by a second.
  const auto undated = [](std::string bytes) {
    const size_t at = bytes.find("/CreationDate (D:");
    if (at != std::string::npos) bytes.replace(at, 31, 31, '-');
    return bytes;
  };
  EXPECT_EQ(undated(with.pdf), undated(without.pdf));
  // Just within the length kept, an address is a link.
  const std::string longest = "https://example.org/" + std::string(2048 - 20, 'c');
  const CheckedPdf kept = checkpdf(converttext(dir, longest + "\n", settings).pdf);
  ASSERT_EQ(kept.error, "");
  const std::vector<SeenLink> seen = seenlinks(kept, settings);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().uri, longest);
}

}  // namespace
