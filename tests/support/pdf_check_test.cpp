// The strict reader against one-page documents built here by hand: the
// positioned lines a shaped or right-to-left piece is drawn in, and the
// ToUnicode map of an embedded font whose CIDs may stand for several
// characters or none.
#include "pdf_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The buffer starts at compressBound's worst case, so compress has room for any input. compress
// then overwrites size with the length it wrote, and the resize cuts the unused tail off. The
// result is in zlib's format, which /FlateDecode expects.
std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// Keeps only the low 16 bits, high byte first: 1000 gives 03 E8. The braces build the string from
// its two characters, so a zero byte counts as one instead of ending the string.
std::string be16(uint32_t value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// High half first: 0x00010000 becomes 00 01 00 00.
std::string be32(uint32_t value) { return be16(value >> 16) + be16(value & 0xFFFF); }

// The two bytes of a CID in a string.
std::string cid(uint32_t value) { return be16(value); }

// The font embedded as /F2: CID k is glyph k, of these advances at 1000
// units to the em, so its /W is the same.
const std::vector<uint32_t> kAdvances = {500, 600, 700, 400, 300};

// A TrueType program with no more than the reader looks at: the tables it
// needs, the em, the glyph count and the advances.
std::string fontprogram() {
  // Each hmtx record is four bytes, an advance and a left side bearing of 0. Glyph 0 takes the
  // first record, so the advance of CID k, which is glyph k, stands at byte 4 * k.
  std::string hmtx = be32(0);  // glyph 0
  for (const uint32_t advance : kAdvances) hmtx += be16(advance) + be16(0);
  // Bytes 18 and 19 of head hold the units per em. The rest stays zero, including the loca format
  // at byte 50, where 0 means two-byte offsets; the loca entries below must keep that size.
  std::string head(54, '\0');
  head.replace(18, 2, be16(1000));
  // The last field of hhea counts the full records in hmtx. It is 6 here, one for glyph 0 and one
  // for each of the five advances, so no glyph borrows the advance of another.
  std::string hhea(36, '\0');
  hhea.replace(34, 2, be16(static_cast<uint32_t>(kAdvances.size() + 1)));
  // Version 0.5 of maxp holds nothing beyond the glyph count, so the table is only six bytes long.
  const std::string maxp = be32(0x00005000) + be16(static_cast<uint32_t>(kAdvances.size() + 1));
  // Every glyph empty: its outline ends where it begins.
  std::string loca;
  // loca needs one entry more than there are glyphs, since a glyph's length is the next entry less
  // its own. With 6 glyphs the loop runs from 0 to 6 and writes 7 zeros.
  for (size_t glyph = 0; glyph <= kAdvances.size() + 1; ++glyph) loca += be16(0);
  // Kept in ascending order of tag, as a TrueType table directory requires; a table added here has
  // to go in its sorted place.
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"glyf", ""}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}};
  // The 12-byte header: the TrueType version, the table count, and three search fields left at
  // zero.
  std::string directory =
      be32(0x00010000) + be16(static_cast<uint32_t>(tables.size())) + be16(0) + be16(0) + be16(0);
  std::string data;
  // Table data begins after the header and one 16-byte directory entry a table: 12 + 16 * 6 = 108.
  size_t offset = 12 + 16 * tables.size();
  for (const auto& [tag, table] : tables) {
    // The offset is taken before the table is appended. The empty glyf therefore shares offset 108
    // with head, and hhea follows the 54 bytes of head at 162. The zero after the tag is the
    // checksum field.
    directory += tag + be32(0) + be32(static_cast<uint32_t>(offset + data.size())) +
                 be32(static_cast<uint32_t>(table.size()));
    data += table;
  }
  return directory + data;
}

// A compressed stream object's body, its length given directly.
std::string flatebody(const std::string& data, const std::string& extra = "") {
  // /Length counts only the packed bytes; the CR before "endstream" lies outside it. `extra` goes
  // straight before the closing brackets, so a caller must end it with its own CR.
  const std::string packed = deflated(data);
  return "<<\r/Length " + std::to_string(packed.size()) + "\r/Filter /FlateDecode\r" + extra +
         ">>\rstream\r\n" + packed + "\rendstream\r";
}

// The objects, written in `order`, with the cross-reference table and the
// trailer.
std::string assemble(const std::map<int, std::string>& bodies, const std::vector<int>& order) {
  // The comment line with four bytes above 0x7F marks the file as binary, as PDF recommends for
  // files holding binary data.
  std::string pdf = "%PDF-1.2\r%\xE2\xE3\xCF\xD3\r";
  // Indexed by object number, with slot 0 for the free entry that heads the table. The bodies must
  // be numbered from 1 without gaps and `order` must name each once: an object left out would keep
  // offset 0.
  std::vector<size_t> offsets(bodies.size() + 1, 0);
  for (const int k : order) {
    // Taken before the object's number is written, because a cross-reference entry points at the
    // first digit of "k 0 obj".
    offsets[static_cast<size_t>(k)] = pdf.size();
    pdf += std::to_string(k) + " 0 obj\r" + bodies.at(k) + "endobj\r";
  }
  const size_t xref = pdf.size();
  pdf += "xref\r0 " + std::to_string(offsets.size()) + "\r0000000000 65535 f \r";
  for (size_t k = 1; k < offsets.size(); ++k) {
    // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, "n", a space and
    // CR. The 21st place holds the terminating zero that snprintf writes and the append below
    // stops at.
    std::array<char, 21> entry{};
    std::snprintf(entry.data(), entry.size(), "%010zu 00000 n \r", offsets[k]);
    pdf += entry.data();
  }
  // The trailer fixes two numbers for every document built here: object 1 is the Info dictionary
  // and object 2 the catalog. /Size is the highest object number plus one, which is the length of
  // `offsets` because of slot 0.
  return pdf + "trailer\r<<\r/Size " + std::to_string(offsets.size()) +
         "\r/Root 2 0 R\r/Info 1 0 R\r>>\rstartxref\r" + std::to_string(xref) + "\r%%EOF\r";
}

// The bfchar blocks of a ToUnicode map.
std::string cmap(const std::string& blocks) {
  // `blocks` stands directly before "endcmap", so it must end in CR or be empty. The codespace
  // range makes every code two bytes long, as the CIDs in the strings are.
  return "/CIDInit /ProcSet findresource begin\r12 dict begin\rbegincmap\r"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r"
         "/CMapName /Adobe-Identity-UCS def\r/CMapType 2 def\r"
         "1 begincodespacerange\r<0000> <FFFF>\rendcodespacerange\r" +
         blocks + "endcmap\rCMapName currentdict /CMap defineresource pop\rend\rend\r";
}

// A ligature, a CID without an entry, a letter outside the BMP with its
// mark, a CID with an empty entry, and a last CID without one.
const std::string kClusters =
    "3 beginbfchar\r<0001> <00660069>\r<0003> <D835DC000301>\r<0004> <>\rendbfchar\r";

// A page in Times-Roman at 10 points with these text lines, each from its
// "T*" to its CR. With `tounicode` (bfchar blocks), the page draws with an
// embedded font too, whose CIDs the lines must draw, in order of CID.
std::string document(const std::string& lines, const std::string* tounicode = nullptr) {
  // These four objects have the same number and body in both kinds of document. The numbers from 7
  // on, and the bodies of 2 and 3, depend on whether a font is embedded.
  std::map<int, std::string> bodies = {
      {1,
       "<<\r/Author ()\r/CreationDate (D:20240101120000)\r/Creator ()\r/Producer ()\r/Title ()\r"
       "/Subject ()\r/Keywords ()\r>>\r"},
      {4,
       "<<\r/Type /Font\r/Subtype /Type1\r/Name /F1\r/Encoding 5 0 R\r"
       "/BaseFont /Times-Roman\r>>\r"},
      {5, "<<\r/Type /Encoding\r/BaseEncoding /WinAnsiEncoding\r>>\r"},
      {6, "<<\r  /Font << /F1 4 0 R >>\r  /ProcSet [ /PDF /Text ]\r>>\r"}};
  // T* moves down by the leading before anything is drawn, so with 12 TL the first line's baseline
  // is at 742 - 12 = 730 and the second's at 718. The footer sets its own matrix and so does not
  // depend on how many lines come before it.
  const std::string content = "BT\r/F1 10 Tf\r1 0 0 1 50 742 Tm\r12 TL\r" + lines +
                              "1 0 0 1 300 30 Tm\r(1) Tj\r/F1 10 Tf\rET\r";
  if (tounicode == nullptr) {
    bodies[2] = "<<\r/Type /Catalog\r/Pages 3 0 R\r>>\r";
    bodies[3] = "<<\r/Type /Pages\r/Count 1\r/MediaBox [ 0 0 612 792 ]\r/Kids [ 7 0 R ]\r>>\r";
    bodies[7] =
        "<<\r/Type /Page\r/Parent 3 0 R\r/Resources 6 0 R\r/Contents 8 0 R\r/Rotate 0\r>>\r";
    // The content ends in CR and that CR is counted in the length, so "endstream" follows it
    // directly. In the compressed page below, the CR before "endstream" is a separator and is not
    // counted.
    bodies[8] = "<<\r/Length 9 0 R\r>>\rstream\r\n" + content + "endstream\r";
    bodies[9] = std::to_string(content.size()) + "\r";
    // The reader checks the order of the objects as well as their offsets: each page's objects
    // come first, and the catalog and the page tree come last.
    return assemble(bodies, {1, 4, 5, 6, 7, 8, 9, 2, 3});
  }
  const std::string packed = deflated(content);
  std::string widths;
  // The CID-to-glyph map holds two bytes for every CID from 0 on, so CID 0 needs its entry too.
  // CID k maps to glyph k, which makes the map 12 bytes long.
  std::string glyphs = be16(0);
  for (size_t k = 0; k < kAdvances.size(); ++k) {
    widths += (k == 0 ? "" : " ") + std::to_string(kAdvances[k]);
    glyphs += be16(static_cast<uint32_t>(k + 1));
  }
  const std::string program = fontprogram();
  // A /Version in the catalog overrides the 1.2 of the header line when it is later.
  bodies[2] = "<<\r/Type /Catalog\r/Pages 3 0 R\r/Version /1.4\r>>\r";
  bodies[3] = "<<\r/Type /Pages\r/Count 1\r/MediaBox [ 0 0 612 792 ]\r/Kids [ 8 0 R ]\r>>\r";
  // The page with the embedded font names these resources in place of object 6, which lists /F1
  // alone.
  bodies[7] = "<<\r  /Font << /F1 4 0 R /F2 11 0 R >>\r  /ProcSet [ /PDF /Text ]\r>>\r";
  bodies[8] = "<<\r/Type /Page\r/Parent 3 0 R\r/Resources 7 0 R\r/Contents 9 0 R\r/Rotate 0\r>>\r";
  bodies[9] = "<<\r/Length 10 0 R\r/Filter /FlateDecode\r>>\rstream\r\n" + packed + "\rendstream\r";
  bodies[10] = std::to_string(packed.size()) + "\r";
  // With Identity-H each two bytes of a string are the CID itself, which is why cid() can write
  // the codes directly. The base font name has to be the same here, in the descendant font and in
  // the descriptor.
  bodies[11] =
      "<<\r/Type /Font\r/Subtype /Type0\r/BaseFont /ABCDEF+Handmade\r/Encoding /Identity-H\r"
      "/DescendantFonts [ 12 0 R ]\r/ToUnicode 13 0 R\r>>\r";
  // /W opens with 1, so the first width belongs to CID 1. At 1000 units to the em the advances in
  // hmtx are already thousandths, and the two agree without scaling.
  bodies[12] =
      "<<\r/Type /Font\r/Subtype /CIDFontType2\r/BaseFont /ABCDEF+Handmade\r/CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >>\r/FontDescriptor 14 0 R\r"
      "/CIDToGIDMap 16 0 R\r/W [ 1 [\r" +
      widths + "\r] ]\r>>\r";
  bodies[13] = flatebody(cmap(*tounicode));
  bodies[14] =
      "<<\r/Type /FontDescriptor\r/FontName /ABCDEF+Handmade\r/Flags 4\r/FontBBox [ 0 -200 1000 "
      "800 ]\r/ItalicAngle 0\r/Ascent 800\r/Descent -200\r/CapHeight 700\r/StemV 80\r"
      "/FontFile2 15 0 R\r>>\r";
  // /Length1 is the size of the font program before compression, unlike /Length.
  bodies[15] = flatebody(program, "/Length1 " + std::to_string(program.size()) + "\r");
  bodies[16] = flatebody(glyphs);
  // The font's objects follow the page's, and the shared resources, object 7, come after them
  // although the number is lower.
  return assemble(bodies, {1, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 7, 2, 3});
}

// The first line of the pages with the embedded font: every CID in order,
// in the font drawn in runs.
const std::string kEveryCid =
    "T* /F2 10 Tf (" + cid(1) + cid(2) + cid(3) + cid(4) + cid(5) + ") Tj /F1 10 Tf\r";

// /F1's widths for drawnwidth: twice the byte, so that each byte counts.
std::array<uint16_t, 256> standardwidths() {
  std::array<uint16_t, 256> widths{};
  for (size_t b = 0; b < widths.size(); ++b) widths[b] = static_cast<uint16_t>(2 * b);
  return widths;
}

// What a CheckedRun must hold, without its text, which is compared for the whole line instead. The
// rise is a string because the reader keeps it as written.
struct ExpectedRun {
  int font;
  std::vector<uint16_t> codes;
  int64_t adjust;
  std::string rise;
};

TEST(PositionedLines, ReadAsDrawn) {
  // The text of CID 3 in kClusters: the surrogates D835 DC00 join to U+1D400, and 0301 is the mark
  // on it.
  const std::string accent = "\xF0\x9D\x90\x80\xCC\x81";  // U+1D400 U+0301
  struct Case {
    const char* name;
    std::string line;
    std::vector<ExpectedRun> runs;
    std::string text;
    int width;  // what drawnwidth gives, by standardwidths and kAdvances
  };
  // A number belongs to the string after it and is subtracted from the width. In the first case C
  // has -120 and E has 37, so the width is 2 * (65 + 66 + 67 + 68 + 69) + 120 - 37 = 753. CIDs 2,
  // 4 and 5 have no text in kClusters, so they add width but nothing to the expected text.
  const std::vector<Case> cases = {
      {"numbers before strings in /F1",
       "T* [(AB)-120(C)(D)37(E)] TJ\r",
       {{1, {'A', 'B'}, 0, "0"}, {1, {'C'}, -120, "0"}, {1, {'D'}, 0, "0"}, {1, {'E'}, 37, "0"}},
       "ABCDE",
       2 * ('A' + 'B' + 'C' + 'D' + 'E') + 120 - 37},
      {"a leading number, in the embedded font at a rise, both set back",
       "T* /F2 10 Tf 1.44 Ts [250(" + cid(1) + ")(" + cid(3) + ")] TJ 0 Ts /F1 10 Tf\r",
       {{2, {1}, 250, "1.44"}, {2, {3}, 0, "1.44"}},
       "fi" + accent,
       500 + 700 - 250},
      {"the rise alone changes, and goes back to 0 with a font change",
       "T* [(x)] TJ -2.5 Ts [(y)] TJ /F2 10 Tf 0 Ts [(" + cid(2) + cid(4) + ")] TJ /F1 10 Tf\r",
       {{1, {'x'}, 0, "0"}, {1, {'y'}, 0, "-2.5"}, {2, {2, 4}, 0, "0"}},
       "xy",
       2 * ('x' + 'y') + 600 + 400},
      {"only the rise set back",
       "T* 3 Ts [(a)-1000(b)] TJ 0 Ts\r",
       {{1, {'a'}, 0, "3"}, {1, {'b'}, -1000, "3"}},
       "ab",
       2 * ('a' + 'b') + 1000},
      {"the font alone changes, the line ending in /F1 already",
       "T* /F2 10 Tf [(" + cid(5) + ")] TJ /F1 10 Tf [(z)] TJ\r",
       {{2, {5}, 0, "0"}, {1, {'z'}, 0, "0"}},
       "z",
       300 + 2 * 'z'},
      {"escaped bytes and a byte above 0x7F",
       "T* [(\\(\\)\\\\)-5(\x80)] TJ\r",
       {{1, {'(', ')', '\\'}, 0, "0"}, {1, {0x80}, -5, "0"}},
       "()\\\xE2\x82\xAC",
       2 * ('(' + ')' + '\\' + 0x80) + 5},
      {"a rise with four decimals, below the baseline",
       "T* -0.0625 Ts [(q)] TJ 0 Ts\r",
       {{1, {'q'}, 0, "-0.0625"}},
       "q",
       2 * 'q'},
  };
  const std::array<uint16_t, 256> standard = standardwidths();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kEveryCid comes first because the reader wants every CID of the font drawn. The line under
    // test is therefore the second, index 1.
    const CheckedPdf pdf = checkpdf(document(kEveryCid + c.line, &kClusters));
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 1u);
    const CheckedPage& page = pdf.pages[0];
    ASSERT_EQ(page.drawn.size(), 2u);
    // The first line shows its CIDs with Tj and no array, so it is drawn in runs without being
    // positioned.
    EXPECT_FALSE(page.drawn[0].positioned);
    EXPECT_TRUE(page.drawn[0].unicode);
    const CheckedLine& line = page.drawn[1];
    EXPECT_TRUE(line.positioned);
    EXPECT_TRUE(line.unicode);
    // Stops the test on a mismatch, since the loop below indexes both lists by the same number.
    ASSERT_EQ(line.runs.size(), c.runs.size());
    for (size_t r = 0; r < c.runs.size(); ++r) {
      SCOPED_TRACE("run " + std::to_string(r));
      EXPECT_EQ(line.runs[r].font, c.runs[r].font);
      EXPECT_EQ(line.runs[r].codes, c.runs[r].codes);
      EXPECT_EQ(line.runs[r].adjust, c.runs[r].adjust);
      EXPECT_EQ(line.runs[r].rise, c.runs[r].rise);
    }
    // Lines drawn in runs are kept as UTF-8 even when all their strings are in /F1: the byte 0x80
    // comes back as the three bytes of the euro sign.
    EXPECT_EQ(page.lines[1], c.text);
    EXPECT_EQ(drawnwidth(pdf, line, standard), c.width);
  }
}

// A string in /F1 alone is a line in the standard font, whether the line
// is in Windows-1252 or a piece of a line drawn in runs; the page without
// an embedded font stays uncompressed, beside a positioned line in /F1.
TEST(PositionedLines, BesideTheOtherForms) {
  // The byte 0x81 is accepted in a line shown with a single Tj, though the same byte is an error
  // inside a TJ array. The last line holds an escaped CR, which is read back as the character
  // itself.
  const CheckedPdf pdf =
      checkpdf(document("T* (plain\x81) Tj\rT* [(TJ)-40(array)] TJ\rT* (end\\r) Tj\r"));
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 1u);
  const CheckedPage& page = pdf.pages[0];
  EXPECT_FALSE(page.embedded);
  EXPECT_EQ(page.lines, (std::vector<std::string>{"plain\x81", "TJarray", "end\r"}));
  ASSERT_EQ(page.drawn.size(), 3u);
  const std::array<bool, 3> unicode = {false, true, false};
  const std::array<bool, 3> positioned = {false, true, false};
  for (size_t l = 0; l < 3; ++l) {
    EXPECT_EQ(page.drawn[l].unicode, unicode[l]) << l;
    EXPECT_EQ(page.drawn[l].positioned, positioned[l]) << l;
  }
  // 316 for "TJ", 40 for the number and 1086 for "array": 1442 in all.
  EXPECT_EQ(drawnwidth(pdf, page.drawn[1], standardwidths()),
            2 * ('T' + 'J') + 40 + 2 * ('a' + 'r' + 'r' + 'a' + 'y'));
  // A string ending in CR LF, and a stream whose data follows "stream"
  // with CR alone, are errors.
  EXPECT_NE(checkpdf(document("T* (plain\r\n) Tj\r")).error, "");
  std::string lonecr = document("T* (plain) Tj\r");
  // Replaces eight bytes with eight, so every offset and length still holds and the changed line
  // end is the only thing the reader can object to.
  lonecr.replace(lonecr.find("stream\r\n"), 8, "stream\r\r");
  EXPECT_NE(checkpdf(lonecr).error, "");
}

// A span's text stands in the line's text for the strings it holds, and
// spans part arrays as font and rise changes do.
TEST(PositionedLines, SpansHoldTheirText) {
  const std::string f2 = "/F2 10 Tf";
  // The literal is split after \x00 because a hex escape would otherwise take in the "c". The s
  // suffix keeps the zero bytes, at the first of which a plain literal would end. The last array
  // repeats the font and rise of the one before it, which is allowed because EMC parts them.
  const CheckedPdf pdf = checkpdf(document(kEveryCid +
                                               "T* [(a)] TJ /Span << /ActualText (\xFE\xFF\x00"
                                               "c\x03\x01\xD8\x35\xDC\x00) >> BDC "s +
                                               f2 + " [("s + cid(2) + ")] TJ 2 Ts [(" + cid(4) +
                                               ")] TJ EMC [(" + cid(5) + ")] TJ 0 Ts /F1 10 Tf\r",
                                           &kClusters));
  ASSERT_EQ(pdf.error, "");
  const CheckedLine& line = pdf.pages.at(0).drawn.at(1);
  EXPECT_EQ(line.spans, std::vector<std::string>{"c\xCC\x81\xF0\x9D\x90\x80"});
  ASSERT_EQ(line.runs.size(), 4u);
  // -1 marks strings outside the span. The two inside share index 0 although the rise changes
  // between them.
  EXPECT_EQ(line.runs[0].span, -1);
  EXPECT_EQ(line.runs[1].span, 0);
  EXPECT_EQ(line.runs[2].span, 0);
  EXPECT_EQ(line.runs[3].span, -1);
  // The "a" comes from its own string and the rest from the span. CID 5, drawn after EMC, has no
  // text to add.
  EXPECT_EQ(pdf.pages[0].lines[1], "ac\xCC\x81\xF0\x9D\x90\x80");
}

// Each line is one change away from one the reader takes, and must fail
// there, not elsewhere.
TEST(PositionedLines, RejectsWhatTheFormDoesNotHold) {
  const std::string f2 = "/F2 10 Tf";
  // The accepted order is font then rise when setting, and rise then font when setting back, each
  // only if it changes; several cases break just one of these rules. Cases holding a zero byte
  // need the s suffix, or the string would be cut off there and fail for another reason.
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"a number last in the array", "T* [(a)-120] TJ\r"},
      {"two numbers in a row", "T* [-5-5(a)] TJ\r"},
      {"a zero", "T* [0(a)] TJ\r"},
      {"a negative zero", "T* [-0(a)] TJ\r"},
      {"a number with a fraction", "T* [(a)-12.5(b)] TJ\r"},
      {"a number with a leading zero", "T* [(a)012(b)] TJ\r"},
      {"a space between elements", "T* [(a) (b)] TJ\r"},
      {"a space after the bracket", "T* [ (a)] TJ\r"},
      {"an empty array", "T* [] TJ\r"},
      {"an empty string", "T* [()] TJ\r"},
      {"no space before TJ", "T* [(a)]TJ\r"},
      {"Tj for TJ", "T* [(a)] Tj\r"},
      {"a string after the array", "T* [(a)] TJ (b) Tj\r"},
      {"/F1 set while in use", "T* /F1 10 Tf [(a)] TJ\r"},
      {"rise 0 set while in use", "T* 0 Ts [(a)] TJ\r"},
      {"a rise set again", "T* 2 Ts [(a)] TJ 2 Ts [(b)] TJ 0 Ts\r"},
      {"two arrays in one font at one rise", "T* [(a)] TJ [(b)] TJ\r"},
      {"the rise not set back", "T* 2 Ts [(a)] TJ\r"},
      {"the font not set back", "T* " + f2 + " [(" + cid(1) + ")] TJ\r"},
      {"neither set back", "T* " + f2 + " 2 Ts [(" + cid(1) + ")] TJ\r"},
      {"a needless rise 0", "T* [(a)] TJ 0 Ts\r"},
      {"a needless /F1", "T* [(a)] TJ /F1 10 Tf\r"},
      {"the ending in the wrong order",
       "T* " + f2 + " 2 Ts [(" + cid(1) + ")] TJ /F1 10 Tf 0 Ts\r"},
      {"the rise before the font", "T* 2 Ts " + f2 + " [(" + cid(1) + ")] TJ 0 Ts /F1 10 Tf\r"},
      {"a rise with a leading zero", "T* 02 Ts [(a)] TJ 0 Ts\r"},
      {"a rise ending in a point", "T* 2. Ts [(a)] TJ 0 Ts\r"},
      {"a rise ending in zero", "T* 2.50 Ts [(a)] TJ 0 Ts\r"},
      {"a rise of five decimals", "T* 0.12345 Ts [(a)] TJ 0 Ts\r"},
      {"a rise without its integer part", "T* .5 Ts [(a)] TJ 0 Ts\r"},
      {"a rise of -0", "T* -0 Ts [(a)] TJ 0 Ts\r"},
      {"a rise with an exponent", "T* 1e2 Ts [(a)] TJ 0 Ts\r"},
      {"a font at another size", "T* /F2 12 Tf [(" + cid(1) + ")] TJ /F1 10 Tf\r"},
      {"a font the page lacks", "T* /F3 10 Tf [(" + cid(1) + ")] TJ /F1 10 Tf\r"},
      {"a CID the font lacks", "T* " + f2 + " [(" + cid(6) + ")] TJ /F1 10 Tf\r"},
      {"CID 0", "T* " + f2 + " [(" + cid(0) + ")] TJ /F1 10 Tf\r"},
      {"half a CID", "T* " + f2 + " [(" + cid(1) + "\x01)] TJ /F1 10 Tf\r"},
      {"a byte Windows-1252 leaves undefined", "T* [(\x81)] TJ\r"},
      {"a CR in a string", "T* [(a\rb)] TJ\r"},
      {"an escape the writer does not write", "T* [(a\\053)] TJ\r"},
      {"no CR at the end", "T* [(a)] TJ"},
      {"a span never closed",
       "T* /Span << /ActualText (\xFE\xFF\x00"
       "a) >> BDC [(a)] TJ\r"s},
      {"a span without an array",
       "T* [(a)] TJ /Span << /ActualText (\xFE\xFF\x00"
       "a) >> BDC EMC\r"s},
      {"a span in a span",
       "T* /Span << /ActualText (\xFE\xFF\x00"
       "a) >> BDC /Span << /ActualText (\xFE\xFF\x00"
       "a) >> "s
       "BDC [(a)] TJ EMC EMC\r"},
      {"a span with an empty text", "T* /Span << /ActualText (\xFE\xFF) >> BDC [(a)] TJ EMC\r"},
      {"a span's text without its byte-order mark",
       "T* /Span << /ActualText (\x00"
       "a) >> BDC [(a)] TJ EMC\r"s},
      {"a span's text of an odd length",
       "T* /Span << /ActualText (\xFE\xFF\x00"
       "a\x00) >> BDC [(a)] TJ EMC\r"s},
      {"a span's text of a lone surrogate",
       "T* /Span << /ActualText (\xFE\xFF\xD8\x35) >> BDC [(a)] TJ EMC\r"},
      {"an EMC without a span", "T* [(a)] TJ EMC\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckedPdf pdf = checkpdf(document(kEveryCid + c.line, &kClusters));
    // rfind from position 0 can match only at the start, so this tests for a prefix. It shows that
    // the line with every CID was accepted and the next one refused. An empty error gives npos, so
    // a document that passes fails the test.
    EXPECT_EQ(pdf.error.rfind("page 1: line 2: ", 0), 0u) << pdf.error;
  }
}

TEST(ToUnicode, ClustersLigaturesAndCidsWithoutText) {
  // Eight UTF-16 units, 32 hex digits, are the longest text the reader takes for one CID; block9
  // in the next test is one unit longer.
  const std::string block8 = [] {
    std::string block = "1 beginbfchar\r<0001> <";
    for (int i = 0; i < 8; ++i) block += "0041";
    return block + ">\rendbfchar\r";
  }();
  // Each case expects five texts, one for each width in /W, whatever the number of entries. A CID
  // without an entry and one with an empty entry both read as "".
  const struct {
    const char* name;
    std::string blocks;
    std::vector<std::string> texts;
  } cases[] = {
      {"a ligature, a letter and its mark, CIDs without entries or with empty ones",
       kClusters,
       {"fi", "", "\xF0\x9D\x90\x80\xCC\x81", "", ""}},
      {"one character each",
       "5 beginbfchar\r<0001> <0041>\r<0002> <00E9>\r<0003> <20AC>\r<0004> <D83DDE00>\r"
       "<0005> <0020>\rendbfchar\r",
       {"A", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "}},
      {"entries in two blocks",
       "1 beginbfchar\r<0002> <0042>\rendbfchar\r1 beginbfchar\r<0005> <00430044>\rendbfchar\r",
       {"", "B", "", "", "CD"}},
      {"a text of 8 code units", block8, {std::string(8, 'A'), "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckedPdf pdf = checkpdf(document(kEveryCid, &c.blocks));
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.fonts.size(), 1u);
    EXPECT_EQ(pdf.fonts[0].texts, c.texts);
    // The page's one line draws CIDs 1 to 5 in order, so its text must be the font's texts joined
    // in that order.
    std::string joined;
    for (const std::string& text : c.texts) joined += text;
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_EQ(pdf.pages[0].lines, std::vector<std::string>{joined});
  }
}

TEST(ToUnicode, RejectsMalformedEntries) {
  const std::string block9 = [] {
    std::string block = "1 beginbfchar\r<0001> <";
    for (int i = 0; i < 9; ++i) block += "0041";
    return block + ">\rendbfchar\r";
  }();
  // The limit counts UTF-16 units and not characters: four letters outside the BMP and one more
  // are five characters but 4 * 2 + 1 = 9 units.
  const struct {
    const char* name;
    std::string blocks;
  } cases[] = {
      {"CIDs out of order", "2 beginbfchar\r<0002> <0041>\r<0001> <0042>\rendbfchar\r"},
      {"a CID twice", "2 beginbfchar\r<0001> <0041>\r<0001> <0042>\rendbfchar\r"},
      {"a CID past /W", "1 beginbfchar\r<0006> <0041>\rendbfchar\r"},
      {"CID 0", "1 beginbfchar\r<0000> <0041>\rendbfchar\r"},
      {"a lone high surrogate", "1 beginbfchar\r<0001> <D835>\rendbfchar\r"},
      {"a high surrogate before another unit", "1 beginbfchar\r<0001> <D8350041>\rendbfchar\r"},
      {"a lone low surrogate", "1 beginbfchar\r<0001> <0041DC00>\rendbfchar\r"},
      {"part of a unit", "1 beginbfchar\r<0001> <00410>\rendbfchar\r"},
      {"lower-case digits", "1 beginbfchar\r<0001> <00e9>\rendbfchar\r"},
      {"a text over 8 code units", block9},
      {"four letters outside the BMP and one more",
       "1 beginbfchar\r<0001> <D835DC00D835DC00D835DC00D835DC000041>\rendbfchar\r"},
      {"fewer entries than the block says", "2 beginbfchar\r<0001> <0041>\rendbfchar\r"},
      {"an empty block", "0 beginbfchar\rendbfchar\r"},
      {"no entry at all", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckedPdf pdf = checkpdf(document(kEveryCid, &c.blocks));
    // The prefix shows that the map itself was refused, and not the page that draws the CIDs.
    EXPECT_EQ(pdf.error.rfind("ToUnicode: ", 0), 0u) << pdf.error;
  }
}

}  // namespace
