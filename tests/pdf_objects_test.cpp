// The document frame: offsets, lengths, the cross-reference table, the
// information dictionary and the font.
#include "pdf_objects.h"

#include <gtest/gtest.h>

#include "convert_to_pdf.h"
#include "output_sink.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

// Courier at 12 points on a turned A4 page.
ConversionSettings courierA4() {
  ConversionSettings settings;
  settings.FontName = "Courier";
  settings.FontSize = 12;
  settings.Rotation = 90;
  // At 72 points to the inch these are 595.44 by 841.68, which the tests below expect as 595 by
  // 842.
  settings.pwidth = 8.27F;
  settings.pheight = 11.69F;
  return settings;
}

TEST(PdfObjects, WorkedExampleOffsets) {
  TempDir dir;
  writefile(dir.file("memo.txt"), "Hello\r\n");
  PdfWriterState s;
  RecordingReporter reporter;
  s.reporter = &reporter;
  ConversionSettings memo;
  memo.TextAuthor = "Ann";
  memo.TextCreator = "Ed";
  memo.TextTitle = "Memo";
  ASSERT_TRUE(ConvertToPDF(s, dir.file("memo.txt"), dir.file("memo.pdf"), memo));
  EXPECT_TRUE(reporter.failures.empty());
  // The index is the object number and slot 0 is unused. Object 1 follows the 15-byte header.
  // Objects 2 and 3 have the highest offsets because they are written after the pages.
  const std::vector<int64_t> expected = {0, 15, 656, 705, 168, 266, 334, 405, 495, 638};
  EXPECT_EQ(s.progress.objpos, expected);
  const std::string pdf = readfile(dir.file("memo.pdf"));
  // The table starts at 790: 10 bytes of heading, 10 entries of 20 bytes and 67 bytes of trailer
  // give 1067.
  EXPECT_EQ(pdf.size(), 1067u);
  EXPECT_EQ(s.sink.bytecount, 1067);
  EXPECT_NE(pdf.find("\r9 0 obj\r91\rendobj\r"), std::string::npos);
  EXPECT_NE(pdf.find("\rstartxref\r790\r%%EOF\r"), std::string::npos);
  EXPECT_EQ(pdf.compare(790, 5, "xref\r"), 0);
  // Object 8 starts at 495 and its head takes 35 bytes, hence 530. The stream's 91 bytes end at
  // 621, and 17 bytes of endstream and endobj lead to object 9 at 638.
  EXPECT_EQ(pdf.compare(530 - 7, 7, "stream\r"), 0);  // the stream starts at 530
  EXPECT_EQ(pdf.compare(621 - 3, 3, "ET\r"), 0);      // and ends at 621
  const CheckedPdf checked = checkpdf(pdf);
  ASSERT_EQ(checked.error, "");
  ASSERT_EQ(checked.pages.size(), 1u);
  EXPECT_EQ(checked.pages[0].lines, std::vector<std::string>{"Hello"});
  EXPECT_EQ(checked.info.at("/Author"), "(Ann)");
  EXPECT_EQ(checked.info.at("/Producer"), "(Tavlo PDF Converter)");
  // The subject was not set, yet its key is still written, with an empty string.
  EXPECT_EQ(checked.info.at("/Subject"), "()");
  EXPECT_EQ(checked.info.at("/CreationDate").size(), 18u);
  EXPECT_EQ(checked.mediabox, "[ 0 0 612 792 ]");
}

TEST(PdfObjects, TwoPagesAndTheirNumbers) {
  TempDir dir;
  // The form feed starts the second page. Six fixed objects and three for each page make 12, and
  // the free entry brings the table to 13.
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
  // Calls the writer's steps directly, with no page between startpdf and putobjects. The file is
  // read after closesink has succeeded, when its bytes can be compared with bytecount.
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
  // The expected numbers follow from the settings: 14.4 is 1.2 times the size of 12, 802 is 40
  // below the page height of 842, and 297.5 is half the width of 595.
  EXPECT_EQ(page.fontsize, "12");
  EXPECT_EQ(page.leading, "14.4");
  EXPECT_EQ(page.top, "802");
  EXPECT_EQ(page.footerx, "297.5");
  EXPECT_EQ(page.rotate, "90");
  EXPECT_EQ(pdf.basefont, "/Courier");
}

TEST(PdfObjects, InformationValues) {
  // ASCII values become literal strings with parentheses, backslashes and control characters
  // escaped; values with other bytes become UTF-16BE in hex. A character beyond FFFF takes two
  // units, and a malformed byte turns into FFFD, so C0 AF gives two of them.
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

  // The same kinds of value now pass through a whole document. decodeinfo must give back the exact
  // setting, whichever of the two forms was written.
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

// Bytes that would end a PDF name are written as # and two hex digits. The # itself becomes #23,
// since a plain one would read as the start of an escape.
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
  // Unescaped, the space and slash would end the name early and leave the rest as separate tokens.
  // In the expected text, #2012 is an escaped space followed by the plain digits 12.
  settings.FontName = "Evil /F1 12 Tf";
  Converted result = converttext(dir, "x", settings);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.basefont, "/Evil#20#2FF1#2012#20Tf");
}

}  // namespace
