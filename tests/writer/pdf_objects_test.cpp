// The document frame: offsets, lengths, the cross-reference table, the
// information dictionary and the font.
#include <gtest/gtest.h>

#include "conversion_state.h"
#include "output/output_sink.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_strings.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

// Courier at 12 points on a turned A4 page.
ConversionSettings courierA4() {
  ConversionSettings settings;
  settings.FontName = "Courier";
  settings.FontSize = 12;
  settings.Rotation = 90;
  settings.pwidth = 8.27F;
  settings.pheight = 11.69F;
  return settings;
}

TEST(PdfObjects, WorkedExampleOffsets) {
  TempDir dir;
  writefile(dir.file("memo.txt"), "Hello\r\n");
  PdfWriterState s;
  RecordingReporter reporter;
  ConversionSettings memo;
  memo.TextAuthor = "Ann";
  memo.TextCreator = "Ed";
  memo.TextTitle = "Memo";
  ASSERT_TRUE(
      convertonstate(s, requestfor(dir.file("memo.txt"), dir.file("memo.pdf"), memo, &reporter)));
  EXPECT_TRUE(reporter.failures.empty());
  // The stream's data begins after "stream" CR LF, and the line's string
  // holds only its text: one byte more before the stream, two fewer in it.
  const std::vector<int64_t> expected = {0, 15, 655, 704, 168, 266, 334, 405, 495, 637};
  EXPECT_EQ(s.progress.objpos, expected);
  const std::string pdf = readfile(dir.file("memo.pdf"));
  EXPECT_EQ(pdf.size(), 1066u);
  EXPECT_EQ(s.sink.bytecount, 1066);
  EXPECT_NE(pdf.find("\r9 0 obj\r89\rendobj\r"), std::string::npos);
  EXPECT_NE(pdf.find("\rstartxref\r789\r%%EOF\r"), std::string::npos);
  EXPECT_EQ(pdf.compare(789, 5, "xref\r"), 0);
  EXPECT_EQ(pdf.compare(531 - 8, 8, "stream\r\n"), 0);  // the stream starts at 531
  EXPECT_EQ(pdf.compare(531, 3, "BT\r"), 0);
  EXPECT_EQ(pdf.compare(620 - 3, 3, "ET\r"), 0);  // and ends at 620
  EXPECT_NE(pdf.find("\rT* (Hello) Tj\r"), std::string::npos);
  const CheckedPdf checked = checkpdf(pdf);
  ASSERT_EQ(checked.error, "");
  ASSERT_EQ(checked.pages.size(), 1u);
  EXPECT_EQ(checked.pages[0].lines, std::vector<std::string>{"Hello"});
  EXPECT_EQ(checked.info.at("/Author"), "(Ann)");
  EXPECT_EQ(checked.info.at("/Producer"), "(Tavlo PDF Converter)");
  EXPECT_EQ(checked.info.at("/Subject"), "()");
  EXPECT_EQ(checked.info.at("/CreationDate").size(), 18u);
  EXPECT_EQ(checked.mediabox, "[ 0 0 612 792 ]");
}

TEST(PdfObjects, TwoPagesAndTheirNumbers) {
  TempDir dir;
  Converted result = converttext(dir, "one\r\n\ftwo\r\n");
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.objects, 12);
  EXPECT_NE(result.pdf.find("/Kids [ 7 0 R 10 0 R ]\r"), std::string::npos);
  EXPECT_NE(result.pdf.find("\r0 13\r"), std::string::npos);
  // The catalog and the page tree come last although they are 2 and 3.
  EXPECT_GT(result.pdf.find("\r2 0 obj\r"), result.pdf.find("\r12 0 obj\r"));
}

TEST(PdfObjects, DocumentWithoutPages) {
  TempDir dir;
  PdfWriterState s;
  initstate(s, courierA4());
  s.sink.outfile = dir.file("empty.pdf");
  startpdf(s);
  putobjects(s);
  endpdf(s);
  ASSERT_TRUE(closesink(s));
  const std::string pdf = readfile(s.sink.outfile);
  EXPECT_NE(pdf.find("/Count 0\r/MediaBox [ 0 0 595 842 ]\r/Kids [ ]\r"), std::string::npos);
  EXPECT_NE(pdf.find("\rxref\r0 7\r"), std::string::npos);
  EXPECT_NE(pdf.find("/Size 7\r"), std::string::npos);
  EXPECT_EQ(static_cast<int64_t>(pdf.size()), s.sink.bytecount);
}

TEST(PdfObjects, PageSettingsReachThePage) {
  TempDir dir;
  Converted result = converttext(dir, "text", courierA4());
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  const CheckedPage& page = pdf.pages.at(0);
  EXPECT_EQ(page.fontsize, "12");
  EXPECT_EQ(page.leading, "14.4");
  EXPECT_EQ(page.top, "802");
  EXPECT_EQ(page.footerx, "297.5");
  EXPECT_EQ(page.rotate, "90");
  EXPECT_EQ(pdf.basefont, "/Courier");
}

TEST(PdfObjects, InformationValues) {
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"", "()"},
      {"Smith (Jr.", "(Smith \\(Jr.)"},
      {"a\\b) /Title (x", "(a\\\\b\\) /Title \\(x)"},
      {"two\r\nlines", "(two\\r\\nlines)"},
      // Other control characters as octal escapes: they read back as typed.
      {"a\x1b"
       "b\tc\x7f",
       "(a\\033b\\011c\\177)"},
      {"Zo\xC3\xAB", "<FEFF005A006F00EB>"},
      {"\xE2\x82\xAC 5", "<FEFF20AC00200035>"},
      {"\xF0\x9F\x93\x84", "<FEFFD83DDCC4>"},
      {"bad \xC0\xAF end", "<FEFF0062006100640020FFFDFFFD00200065006E0064>"},
      {"\xE9t\xE9", "<FEFFFFFD0074FFFD>"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfstring(c.value), c.written) << c.value;

  TempDir dir;
  ConversionSettings settings;
  settings.TextAuthor = "Smith (Jr.";
  settings.TextCreator = "Tavlo PDF Converter v1.0\x1b[1m\ttabbed";
  settings.TextKeywords = "\xF0\x9F\x93\x84 pages";
  settings.TextSubject = "back\\slash\r\nline";
  settings.TextTitle = "Zo\xC3\xAB \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC";
  Converted result = converttext(dir, "x", settings);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(decodeinfo(pdf.info.at("/Author")), settings.TextAuthor);
  EXPECT_EQ(decodeinfo(pdf.info.at("/Creator")), settings.TextCreator);
  EXPECT_EQ(decodeinfo(pdf.info.at("/Keywords")), settings.TextKeywords);
  EXPECT_EQ(decodeinfo(pdf.info.at("/Subject")), settings.TextSubject);
  EXPECT_EQ(decodeinfo(pdf.info.at("/Title")), settings.TextTitle);
}

TEST(PdfObjects, FontNamesAreWrittenAsNames) {
  const struct {
    std::string font;
    std::string name;
  } cases[] = {
      {"Courier", "Courier"},
      {"Times-Roman", "Times-Roman"},
      {"Courier Bold", "Courier#20Bold"},
      {"a/b(c)<d>[e]{f}%g#h", "a#2Fb#28c#29#3Cd#3E#5Be#5D#7Bf#7D#25g#23h"},
      {"\x7F\xE9\t", "#7F#E9#09"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfname(c.font), c.name);
  TempDir dir;
  ConversionSettings settings;
  settings.FontName = "Evil /F1 12 Tf";
  Converted result = converttext(dir, "x", settings);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.basefont, "/Evil#20#2FF1#2012#20Tf");
}

// Fonts are embedded only for text Windows-1252 lacks: a document of
// Windows-1252 (or of text that is not UTF-8) holds none, says nothing of
// a version and compresses nothing. Only the pages that draw with an
// embedded font are compressed and name the resources object, whose number
// is taken just before the first of them.
TEST(PdfObjects, FontsEmbeddedOnlyForTextWindows1252Lacks) {
  TempDir dir;
  for (const std::string& text :
       {std::string("plain ASCII\n"), std::string("caf\xC3\xA9 \xE2\x82\xAC 5\n"),
        std::string("caf\xE9 \xC3 not UTF-8 \xC5\xBC\n")}) {
    SCOPED_TRACE(text);
    const Converted result = converttext(dir, text);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    EXPECT_TRUE(pdf.fonts.empty());
    EXPECT_EQ(pdf.objects, 9);
    for (const char* absent : {"/Version", "/FontFile2", "/FlateDecode", "/Type0"}) {
      EXPECT_EQ(result.pdf.find(absent), std::string::npos) << absent;
    }
  }
  const Converted mixed = converttext(dir, "one\n\fZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n\fthree\n");
  ASSERT_TRUE(mixed.completed);
  const CheckedPdf pdf = checkpdf(mixed.pdf);
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 3u);
  EXPECT_FALSE(pdf.pages[0].embedded);
  EXPECT_TRUE(pdf.pages[1].embedded);
  EXPECT_FALSE(pdf.pages[2].embedded);
  EXPECT_EQ(fontnames(pdf), std::vector<std::string>{"LiberationSerif"});
  EXPECT_EQ(pdf.objects, 6 + 3 * 3 + 1 + 6);
  EXPECT_NE(mixed.pdf.find("/Kids [ 7 0 R 11 0 R 14 0 R ]\r"), std::string::npos);
  EXPECT_NE(mixed.pdf.find("\r11 0 obj\r<<\r/Type /Page\r/Parent 3 0 R\r/Resources 10 0 R\r"),
            std::string::npos);
  EXPECT_NE(mixed.pdf.find("/Pages 3 0 R\r/Version /1.4\r>>\r"), std::string::npos);
  EXPECT_NE(mixed.pdf.find("\r10 0 obj\r<<\r  /Font << /F1 4 0 R /F2 17 0 R >>\r"),
            std::string::npos);
}

// A character no installed font has is drawn as the missing-glyph box
// (glyph 0), counted in a warning, and still copies as itself.
TEST(PdfObjects, CharacterWithoutGlyphIsTheBoxAndCopiesAsItself) {
  TempDir dir;
  const std::string line = "a \xF3\xB0\x80\x80 (b)";
  const Converted result = converttext(dir, line + "\n");
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"1 characters have no glyph in the installed fonts."});
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.at(0).lines, std::vector<std::string>{line});
  ASSERT_EQ(pdf.fonts.size(), 1u);
  EXPECT_EQ(pdf.fonts[0].texts, std::vector<std::string>{"\xF3\xB0\x80\x80"});
  EXPECT_EQ(pdf.fonts[0].glyphs, std::vector<uint16_t>{0});
}

// Each CID of an embedded font stands for a character the document draws,
// numbered from 1 in the order the pages first draw them: no font, glyph
// or character is embedded that no page shows.
TEST(PdfObjects, EveryCidDrawnAndNumberedByFirstUse) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"words in one font with text between them", "\xC5\xBC a \xC5\x9B\n"},
      {"text between two words that does not join them", "\xC5\xBC \xC2\xAF\n"},
      {"an accent its letter's font has too", "\xE1\x83\x90\xCC\x81\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = converttext(dir, c.text);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    EXPECT_EQ(pdf.error, "");
    for (const CheckedFont& font : pdf.fonts) {
      std::vector<uint16_t> inorder(font.texts.size());
      for (size_t i = 0; i < inorder.size(); ++i) inorder[i] = static_cast<uint16_t>(i + 1);
      EXPECT_EQ(font.firstuse, inorder) << font.name;
    }
  }
}

}  // namespace
