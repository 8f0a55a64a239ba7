// Whole conversions: checks before anything is touched, failures that leave
// nothing behind, character sets, and inputs of every shape and size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "conversion_state.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

// One row of kBadCases. The paths come from a function, not from fixed strings, because each case
// runs in a temporary folder of its own whose name is known only once the folder has been made.
struct BadCase {
  const char* name;
  // Prepares the folder and returns {input, output} as the caller gives them.
  std::function<std::pair<std::string, std::string>(const TempDir&)> setup;
  // The one failure message, with {in} and {out} standing for the paths.
  std::string message;
};

// Replaces every {in}, then every {out}. Each search starts again from the front of the text, so
// the paths put in must not contain the marks themselves, or the loop would find them again
// without end.
std::string expand(std::string text, const std::string& in, const std::string& out) {
  for (size_t at = text.find("{in}"); at != std::string::npos; at = text.find("{in}")) {
    text.replace(at, 4, in);
  }
  for (size_t at = text.find("{out}"); at != std::string::npos; at = text.find("{out}")) {
    text.replace(at, 5, out);
  }
  return text;
}

const std::string kOldOutput = "old output that must survive";

// Writes a good input, so that the output path, or the setting the case changes, is the one thing
// left to fail on. The output is handed back exactly as spelled, which lets a case pass a path
// such as "/./in.txt" through unresolved.
std::pair<std::string, std::string> withinput(const TempDir& dir, const std::string& output) {
  writefile(dir.file("in.txt"), "text\r\n");
  return {dir.file("in.txt"), output};
}

const BadCase kBadCases[] = {
    {"missing input",
     [](const TempDir& d) {
       // The old output is there so that the test can see it unchanged after the failure, not
       // merely see that no output was made.
       writefile(d.file("out.pdf"), kOldOutput);
       return std::pair{d.file("none.txt"), d.file("out.pdf")};
     },
     "File '{in}' does not exist."},
    {"empty input",
     [](const TempDir& d) {
       writefile(d.file("empty.txt"), "");
       writefile(d.file("out.pdf"), kOldOutput);
       return std::pair{d.file("empty.txt"), d.file("out.pdf")};
     },
     "File '{in}' is empty."},
    {"folder as input",
     [](const TempDir& d) {
       mkdir(d.file("folder").c_str(), 0755);
       return std::pair{d.file("folder"), d.file("out.pdf")};
     },
     "'{in}' is a folder."},
    {"input is a device",
     [](const TempDir& d) {
       // Reading this device never reaches an end, so the conversion has to refuse it by its kind
       // before it reads.
       return std::pair{std::string("/dev/zero"), d.file("out.pdf")};
     },
     "'{in}' is not a regular file; for a stream use - and standard input."},
    {"font size 0", [](const TempDir& d) { return withinput(d, d.file("out.pdf")); },
     "Font size 0 is not above 0."},
    {"output is a folder",
     [](const TempDir& d) {
       mkdir(d.file("folder").c_str(), 0755);
       return withinput(d, d.file("folder"));
     },
     "'{out}' is a folder."},
    {"output is the input", [](const TempDir& d) { return withinput(d, d.file("in.txt")); },
     "Input and output are the same file: '{out}'."},
    {"output is the input through ./",
     [](const TempDir& d) { return withinput(d, d.path + "/./in.txt"); },
     "Input and output are the same file: '{out}'."},
    {"output is the input through a link",
     [](const TempDir& d) {
       auto paths = withinput(d, d.file("link.pdf"));
       // The two paths differ as text and name the same file only once the link is followed.
       symlink(paths.first.c_str(), paths.second.c_str());
       return paths;
     },
     "Input and output are the same file: '{out}'."},
    {"output is a hard link to the input",
     [](const TempDir& d) {
       auto paths = withinput(d, d.file("hard.pdf"));
       // A hard link has a path of its own that resolves to nothing else, so comparing resolved
       // paths would not show that this is the input; the identity of the file itself has to be
       // compared.
       link(paths.first.c_str(), paths.second.c_str());
       return paths;
     },
     "Input and output are the same file: '{out}'."},
    {"read-only output",
     [](const TempDir& d) {
       writefile(d.file("out.pdf"), kOldOutput);
       // Only the file loses its write permission. The folder stays writable, so replacing the
       // file by another of the same name would still be possible, and the refusal has to come
       // from the file's own mode.
       chmod(d.file("out.pdf").c_str(), 0444);
       return withinput(d, d.file("out.pdf"));
     },
     "'{out}' is read-only."},
    {"output folder missing",
     [](const TempDir& d) { return withinput(d, d.file("missing/out.pdf")); },
     "Cannot write '{out}': No such file or directory"},
    {"output on a full disk", [](const TempDir& d) { return withinput(d, "/dev/full"); },
     "Cannot write '{out}': No space left on device"},
    {"output on a full disk through a link",
     [](const TempDir& d) {
       // Opening /dev/full works and every write to it fails for lack of space, so this failure
       // comes from writing, here through a link that must itself survive.
       symlink("/dev/full", d.file("full.pdf").c_str());
       return withinput(d, d.file("full.pdf"));
     },
     "Cannot write '{out}': No space left on device"},
};

// Each case must fail with exactly one message and leave input and output as they were. The
// snapshots are taken after setup, which may create links or change modes, and before the
// conversion, so that any difference comes from the conversion alone.
TEST(Conversion, BadInputLosesNothing) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto [input, output] = c.setup(dir);
    const FileState inputbefore = snapshot(input);
    const FileState outputbefore = snapshot(output);
    // snapshot describes a link itself and not the file it names, so for the case that reaches the
    // device through a link, the device needs a snapshot of its own.
    const FileState devfull = snapshot("/dev/full");
    ConversionSettings settings;
    // A setup returns nothing but paths, so this setting is chosen by the name of the case.
    // Renaming that row in the table without changing this line would run it with the default
    // size, and it would no longer fail.
    if (std::string(c.name) == "font size 0") settings.FontSize = 0;
    RecordingReporter reporter;
    EXPECT_FALSE(ConvertToPDF(requestfor(input, output, settings, &reporter)));
    EXPECT_EQ(reporter.failures, std::vector<std::string>{expand(c.message, input, output)});
    EXPECT_TRUE(snapshot(input) == inputbefore);
    EXPECT_TRUE(snapshot(output) == outputbefore);
    EXPECT_TRUE(snapshot("/dev/full") == devfull);
  }
}

TEST(Conversion, ReplacesAnOldOutput) {
  TempDir dir;
  // The old file is long and made of one letter that the new document does not contain, so any
  // tail left by writing over it without cutting it off would be found.
  writefile(dir.file("out.pdf"), std::string(100000, 'Z'));
  Converted result = converttext(dir, "new\r\n");
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(result.pdf.find('Z'), std::string::npos);
  EXPECT_EQ(checkpdf(result.pdf).error, "");

  // A link at the output is replaced itself; the file it named stays.
  writefile(dir.file("target.pdf"), kOldOutput);
  symlink(dir.file("target.pdf").c_str(), dir.file("link.pdf").c_str());
  // in.txt is the input that converttext left in the folder above.
  Converted linked = convertfile(dir.file("in.txt"), dir.file("link.pdf"));
  ASSERT_TRUE(linked.completed);
  EXPECT_EQ(readfile(dir.file("target.pdf")), kOldOutput);
  EXPECT_FALSE(S_ISLNK(snapshot(dir.file("link.pdf")).mode));
  EXPECT_EQ(checkpdf(linked.pdf).error, "");

  // An empty file at the output is written into.
  writefile(dir.file("empty.pdf"), "");
  Converted empty = convertfile(dir.file("in.txt"), dir.file("empty.pdf"));
  ASSERT_TRUE(empty.completed);
  EXPECT_EQ(checkpdf(empty.pdf).error, "");
}

TEST(Conversion, FailureAfterWritingBeganRemovesThePartialOutput) {
  TempDir dir;
  std::string text;
  // The lines take 8 to 11 bytes each: 80 + 810 + 9000 + 33000 = 42890 bytes. That alone is below
  // the limit of 70000 set below; what the PDF adds around each line has to take the output past
  // it, so the failure comes when much has already been written.
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\r\n";
  writefile(dir.file("in.txt"), text);
  // The state is made here, not inside ConvertToPDF, so that the limit can be lowered before the
  // conversion starts.
  PdfWriterState s;
  RecordingReporter reporter;
  s.sink.offsetlimit = 70000;  // stands in for the ten-digit limit of the xref table
  ConversionSettings courier;
  courier.FontName = "Courier";
  EXPECT_FALSE(
      convertonstate(s, requestfor(dir.file("in.txt"), dir.file("out.pdf"), courier, &reporter)));
  EXPECT_EQ(reporter.failures,
            std::vector<std::string>{"Output too large: '" + dir.file("out.pdf") + "'."});
  EXPECT_FALSE(pathexists(dir.file("out.pdf")));
}

// A UTF-8 line Windows-1252 has every character of becomes Windows-1252,
// as does a line that is not UTF-8; any other line is drawn as typed, and
// the strict reader gives it back as UTF-8.
TEST(Conversion, Utf8LinesInWindows1252OrAsTyped) {
  // Starts with a space so that a count can be put in front of it, as in the last check of this
  // test.
  const std::string kNoGlyph = " characters have no glyph in the installed fonts.";
  const struct {
    const char* name;
    std::string input;
    std::string line;     // the decoded text line
    bool unicode;         // drawn in runs
    const char* warning;  // nullptr: depends on which fonts have the characters
  } cases[] = {
      {"accents", "caf\xC3\xA9 \xC3\xBC", "caf\xE9 \xFC", false, ""},
      {"euro and quotes", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", "\x80 \x93q\x94", false, ""},
      {"combining accent", "e\xCC\x81", "e\xCC\x81", true, ""},
      {"letters Windows-1252 lacks", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84",
       "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84", true, ""},
      // No C1 control is in Windows-1252, none takes its byte there.
      {"C1 controls", "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC2\x80z",
       "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC2\x80z", true, nullptr},
      {"private use, in no font", "a \xF3\xB0\x80\x80 (b)", "a \xF3\xB0\x80\x80 (b)", true,
       "1 characters have no glyph in the installed fonts."},
      {"not UTF-8 passes as it is", "caf\xE9 \xC3", "caf\xE9 \xC3", false, ""},
      {"overlong form is not UTF-8", "\xC0\xAF \xC3\xA9", "\xC0\xAF \xC3\xA9", false, ""},
      {"surrogate is not UTF-8", "\xED\xA0\x80 \xC3\xA9", "\xED\xA0\x80 \xC3\xA9", false, ""},
      {"parenthesis after a letter", "\xC3\xA9(", "\xE9(", false, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Converted result = converttext(dir, c.input + "\r\n");
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    EXPECT_EQ(pdf.pages.at(0).lines, std::vector<std::string>{c.line});
    EXPECT_EQ(pdf.pages.at(0).drawn.at(0).unicode, c.unicode);
    // Three kinds of expectation: nullptr allows any number of warnings as long as each is about
    // missing glyphs, an empty string allows none, and any other text must be the only warning.
    if (c.warning == nullptr) {
      for (const std::string& warning : result.warnings) {
        EXPECT_NE(warning.find(kNoGlyph), std::string::npos) << warning;
      }
    } else if (std::string(c.warning).empty()) {
      EXPECT_TRUE(result.warnings.empty());
    } else {
      EXPECT_EQ(result.warnings, std::vector<std::string>{c.warning});
    }
  }
  // The warning counts the whole document, once.
  Converted many =
      converttext(dir, "\xF3\xB0\x80\x80\r\n\xF3\xB0\x80\x80\xF3\xB0\x80\x80 \xF3\xB0\x80\x80\r\n");
  // The first line has one such character and the second has two and then one, 1 + 2 + 1 = 4,
  // reported in a single warning and not one for each line.
  EXPECT_EQ(many.warnings, std::vector<std::string>{"4" + kNoGlyph});
}

// The same text gives the same document, byte for byte but for the
// creation date: in one process and in another, with the fonts, their
// subsets, tags and compressed streams.
TEST(Conversion, SameTextSameBytes) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // Polish, Japanese, Korean, Georgian, box drawing and an emoji in one line, so that several
    // fonts have to be embedded; the count of font files below makes sure of it.
    text +=
        "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE1\x83\x92\xE1\x83\x90 \xE2\x94\x9C\xE2\x94\x80 "
        "\xF0\x9F\x93\x84 caf\xC3\xA9 " +
        std::to_string(i) + "\n";
  }
  const auto withoutdate = [](std::string pdf) {
    const size_t at = pdf.find("/CreationDate (D:");
    // The mark is 17 characters long and the 14 digits after it run from year to second. They are
    // replaced by as many zeros, so the length and every byte offset stay the same. Without this,
    // two runs in different seconds would differ.
    if (at != std::string::npos) pdf.replace(at + 17, 14, 14, '0');
    return pdf;
  };
  const Converted first = converttext(dir, text);
  ASSERT_TRUE(first.completed);
  size_t fonts = 0;
  for (size_t at = 0; (at = first.pdf.find("/FontFile2 ", at)) != std::string::npos; ++at) ++fonts;
  ASSERT_GE(fonts, 4u);
  const Converted second = convertfile(dir.file("in.txt"), dir.file("second.pdf"));
  ASSERT_TRUE(second.completed);
  EXPECT_TRUE(withoutdate(second.pdf) == withoutdate(first.pdf));
  // A separate process shows up anything that depends on memory addresses or on what earlier
  // conversions left behind. It is given no options but the output, so the program's defaults must
  // agree with those convertfile uses.
  const RunResult run =
      runtavlo("-o " + shellquote(dir.file("third.pdf")) + " " + shellquote(dir.file("in.txt")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(withoutdate(readfile(dir.file("third.pdf"))) == withoutdate(first.pdf));
}

TEST(Conversion, EveryByteValue) {
  TempDir dir;
  std::string input;
  for (int round = 0; round < 20; ++round) {
    // Round r starts at byte r and wraps around, so the rounds meet at different pairs: 255 is
    // followed by 1, then 0 by 2, and so on.
    for (int b = 0; b < 256; ++b) input += static_cast<char>((b + round) & 0xFF);
  }
  Converted result = converttext(dir, input);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  EXPECT_EQ(pdf.error, "");
  EXPECT_GT(pdf.pages.size(), 0u);
  // The length is given because the literal starts with a zero byte. Without it the string would
  // be empty, and an empty string is found in any document.
  EXPECT_NE(result.pdf.find(std::string("\0\x01\x02", 3)), std::string::npos);
}

TEST(Conversion, FiftyMegabyteLine) {
  TempDir dir;
  std::string line;
  line.reserve(50u << 20);
  while (line.size() < (50u << 20)) line += "abcdefgh(ijklm)nop\\qrstuvwxyz0123456789 ";
  Converted result = converttext(dir, line);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  // Every character comes back but the spaces at the cuts.
  std::string joined;
  for (const CheckedPage& page : pdf.pages) {
    for (const std::string& text : page.lines) joined += text;
  }
  // Which spaces fall at a cut depends on the layout, so all of them are taken out on both sides;
  // the order and number of all other characters are still compared.
  line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
  joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
  EXPECT_TRUE(joined == line);
  // At 6 objects and 3 more for each page, as FiftyThousandPages counts them, 1664 pages take 4998
  // objects and one more page would pass 5000.
  EXPECT_GT(pdf.pages.size(), 1664u);  // far past the old 5000-object limit
}

TEST(Conversion, InputGrowingWhileRead) {
  TempDir dir;
  const std::string input = dir.file("growing.txt");
  writefile(input, std::string(1 << 20, 'a') + "\r\n");
  std::atomic<bool> stop = false;
  std::thread grower([&] {
    std::ofstream out(input, std::ios::binary | std::ios::app);
    for (int i = 0; i < 2000 && !stop; ++i) {
      out << "more text " << i << "\r\n";
      // Flushed line by line, so that the file grows in small steps during the conversion and not
      // in one write at the end.
      out.flush();
    }
  });
  Converted result = convertfile(input, dir.file("out.pdf"));
  stop = true;
  // Joined before the first ASSERT, which returns from the test when it fails; destroying a thread
  // that is still joinable would end the whole program. How much of the added text was read is
  // left to chance, so only completion and a well-formed PDF are checked.
  grower.join();
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(checkpdf(result.pdf).error, "");
}

TEST(Conversion, FiftyThousandPages) {
  TempDir dir;
  std::string input;
  // The form feed comes before the word, so each round opens a new page and 50000 rounds give
  // 50001 pages. The lone CR ends the line.
  for (int i = 0; i < 50000; ++i) input += "\fpage\r";
  Converted result = converttext(dir, input);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.size(), 50001u);  // the first page holds only its number
  // Three objects for each page and six for the document, 150009 here. A change that adds an
  // object to either has to change this sum.
  EXPECT_EQ(pdf.objects, 6 + 3 * 50001);
}

TEST(FileExists, OnlyRegularFilesWithBytes) {
  TempDir dir;
  writefile(dir.file("one"), "x");
  writefile(dir.file("empty"), "");
  symlink(dir.file("one").c_str(), dir.file("link").c_str());
  // True takes a regular file, reached directly or through a link, with at least one byte in it.
  // False therefore does not mean that the path is free: an empty file, a folder and a device give
  // it too.
  EXPECT_TRUE(FileExists(dir.file("one")));
  EXPECT_TRUE(FileExists(dir.file("link")));
  EXPECT_FALSE(FileExists(dir.file("empty")));
  EXPECT_FALSE(FileExists(dir.file("none")));
  EXPECT_FALSE(FileExists(dir.path));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("/dev/zero"));
}

}  // namespace
