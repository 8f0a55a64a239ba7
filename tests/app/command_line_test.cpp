// The program started with a file's path, run as a person runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "pdf_check.h"
#include "test_support.h"

namespace {

// Runs the built program through a shell on small files in a temporary folder and checks what a
// user would notice: the exit status, the text on standard error and the PDF that appears beside
// the input. runtavlo takes the program's arguments as shell text, while runcommand takes a whole
// command line where a test changes the environment, the working folder or the binary. checkpdf
// then parses the PDF, and its error field is empty when that worked. A conversion that works ends
// with 0 and one that fails with 1; runtavlo with no arguments gives 2.
TEST(CommandLineStart, ConvertsWithTheDefaults) {
  TempDir dir;
  writefile(dir.file("Notes.TXT"), "Hello\r\n");
  RunResult run = runtavlo(shellquote(dir.file("Notes.TXT")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  const CheckedPdf pdf = checkpdf(readfile(dir.file("Notes.pdf")));
  // The fields below mean something only for a document that could be parsed, so the test ends
  // here if it could not.
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.basefont, "/Times-Roman");
  EXPECT_EQ(pdf.pages.at(0).fontsize, "10");
  EXPECT_EQ(pdf.pages.at(0).rotate, "0");
  // Letter paper: 8.5 x 11 inches at 72 points to the inch gives 612 x 792.
  EXPECT_EQ(pdf.mediabox, "[ 0 0 612 792 ]");
  EXPECT_EQ(pdf.info.at("/Creator"), "(Tavlo PDF Converter v1.0)");
  // Author and title are written as empty strings when nothing sets them; at() would throw if the
  // entries were left out.
  EXPECT_EQ(pdf.info.at("/Author"), "()");
  EXPECT_EQ(pdf.info.at("/Title"), "()");
}

// The output takes the input's name with its last extension replaced, whatever its length, or with
// ".pdf" added where there is none.
TEST(CommandLineStart, NamesTheOutputFromTheArguments) {
  const struct {
    const char* name;
    std::string file;       // created in the folder
    std::string arguments;  // after the folder's path is put in for {d}
    std::string output;
  } cases[] = {
      {"no extension", "readme", "{d}/readme", "readme.pdf"},
      {"short extension", "a.c", "{d}/a.c", "a.pdf"},
      {"long extension", "notes.text", "{d}/notes.text", "notes.pdf"},
      {"spaces joined", "my notes.txt", "{d}/my notes.txt", "my notes.pdf"},
      {"enclosing quotes", "q.txt", "\"{d}/q.txt\"", "q.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writefile(dir.file(c.file), "x");
    std::string arguments = c.arguments;
    // Puts the folder's path in place of the three characters "{d}". Each row must contain them,
    // as replace throws when find returns npos. It runs before the split at spaces, so that a
    // space in the folder's path is split as well.
    arguments.replace(arguments.find("{d}"), 3, dir.path);
    // Unquoted on purpose: a path with a space arrives as two arguments.
    std::string words;
    // Each space closes one quoted word and opens the next: with the outer quotes added below, my
    // notes.txt becomes 'my' 'notes.txt'. The double quotes of the last row stand inside single
    // quotes, so the shell hands them to the program as ordinary characters.
    for (char ch : arguments) words += ch == ' ' ? std::string("' '") : std::string(1, ch);
    RunResult run = runtavlo("'" + words + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(checkpdf(readfile(dir.file(c.output))).error, "");
  }
}

TEST(CommandLineStart, UnusableArguments) {
  TempDir dir;
  writefile(dir.file("empty.txt"), "");
  const struct {
    std::string arguments;
    int status;
    std::string err;
  } cases[] = {
      {shellquote(dir.path), 1, "tavlo-pdf: '" + dir.path + "' is a folder.\n"},
      {shellquote(dir.file("none.txt")), 1,
       "tavlo-pdf: File '" + dir.file("none.txt") + "' does not exist.\n"},
      {shellquote(dir.file("empty.txt")), 1,
       "tavlo-pdf: File '" + dir.file("empty.txt") + "' is empty.\n"},
  };
  for (const auto& c : cases) {
    RunResult run = runtavlo(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.err, c.err);
  }
  // An input refused for being empty must not leave a PDF behind.
  EXPECT_FALSE(pathexists(dir.file("empty.pdf")));
  RunResult none = runtavlo("");
  EXPECT_EQ(none.status, 2);
  // Only the number of lines is fixed for a start without arguments, not the wording.
  EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1);
}

TEST(CommandLineStart, FailedConversionEndsWithStatusOne) {
  TempDir dir;
  writefile(dir.file("in.txt"), "x");
  writefile(dir.file("in.pdf"), "old");
  // The folder itself stays writable, so the system would still allow a rename onto in.pdf; the
  // file's own mode has to be respected by the program.
  chmod(dir.file("in.pdf").c_str(), 0444);
  RunResult run = runtavlo(shellquote(dir.file("in.txt")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tavlo-pdf: '" + dir.file("in.pdf") + "' is read-only.\n");
  EXPECT_EQ(readfile(dir.file("in.pdf")), "old");
}

TEST(CommandLineStart, MessagesStayEnglishInAnyLocale) {
  TempDir dir;
  // x.txt has not been created, so this start fails on its input. The German locale applies to the
  // program alone, through env.
  RunResult run = runcommand("env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=de_DE.UTF-8 " +
                             shellquote(tavlobinary()) + " " + shellquote(dir.file("x.txt")));
  EXPECT_EQ(run.err, "tavlo-pdf: File '" + dir.file("x.txt") + "' does not exist.\n");
  writefile(dir.file("in.txt"), "x");
  // The second message comes from the output side: in.pdf is made a folder first. Changing into
  // the folder and naming the input without a path makes the message show the bare name 'in.pdf'.
  RunResult write =
      runcommand("cd " + shellquote(dir.path) + " && mkdir in.pdf && LC_ALL=de_DE.UTF-8 " +
                 shellquote(tavlobinary()) + " in.txt");
  EXPECT_EQ(write.err, "tavlo-pdf: 'in.pdf' is a folder.\n");
}

// Conversions from the command line never load the window toolkit, also
// with a display named, nor the system's character set module for a text in
// ASCII, nor the font module for a text in Windows-1252: the dynamic loader
// lists every library it loads.
TEST(CommandLineStart, NoWindowToolkitForAConversion) {
  TempDir dir;
  writefile(dir.file("in.txt"), "Hello\n");
  // The two argument forms take different ways through the program: a lone path is a command line
  // start, while "-o" selects the option parser.
  for (const std::string& arguments :
       {shellquote(dir.file("in.txt")),
        "-o " + shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt"))}) {
    SCOPED_TRACE(arguments);
    const RunResult run =
        runcommand("DISPLAY=:4321 LD_DEBUG=libs " + shellquote(tavlobinary()) + " " + arguments);
    EXPECT_EQ(run.status, 0);
    // A control for the two checks after it: if the loader had written nothing, searching for
    // absent libraries would succeed without proving anything.
    EXPECT_NE(run.err.find("libc.so.6"), std::string::npos) << "the loader said nothing";
    EXPECT_EQ(run.err.find("libQt"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("CP1252"), std::string::npos) << run.err;
  }
  const struct {
    std::string text;
    // Compared for equality below, so false demands that the libraries are absent and true demands
    // that they are present.
    bool fonts;  // the font module and its libraries are loaded
  } texts[] = {{"caf\xC3\xA9 \xE2\x82\xAC\n", false},
               {"caf\xE9, not UTF-8 \xC5\xBC\n", false},
               {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n", true}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    writefile(dir.file("in.txt"), t.text);
    const RunResult run =
        runcommand("LD_DEBUG=libs " + shellquote(tavlobinary()) + " -o " +
                   shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt")));
    EXPECT_EQ(run.status, 0);
    for (const char* library : {"tavlo-fonts.so", "libharfbuzz", "libfontconfig"}) {
      EXPECT_EQ(run.err.find(library) != std::string::npos, t.fonts) << library;
    }
  }
}

// Without the window program (a broken install, a package split) the window
// start says what is missing; conversions work as before.
TEST(CommandLineStart, WithoutTheWindowProgram) {
  TempDir dir;
  // The copied program stands alone in its own folder, so no window program lies next to it.
  mkdir(dir.file("bin").c_str(), 0755);
  const std::string program = dir.file("bin/tavlo-pdf");
  ASSERT_EQ(runcommand("cp " + shellquote(tavlobinary()) + " " + shellquote(program)).status, 0);
  writefile(dir.file("in.txt"), "Hello\n");

  const RunResult window = runcommand("DISPLAY=:4321 " + shellquote(program));
  EXPECT_EQ(window.status, 1);
  // rfind with position 0 can match only at the start, which makes it a prefix test. The path
  // between this start and the ending checked next depends on where the program looks, so it is
  // left open.
  EXPECT_EQ(window.err.rfind("tavlo-pdf: the window is not installed: '", 0), 0u) << window.err;
  EXPECT_NE(window.err.find("tavlo-pdf-window': No such file or directory\n"), std::string::npos)
      << window.err;
  EXPECT_EQ(std::count(window.err.begin(), window.err.end(), '\n'), 1);

  // A path that names no file: the start goes on and says so.
  const RunResult missing =
      runcommand("DISPLAY=:4321 " + shellquote(program) + " " + shellquote(dir.file("no.txt")));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tavlo-pdf: File '" + dir.file("no.txt") + "' does not exist.\n");

  const RunResult converted =
      runcommand("DISPLAY=:4321 " + shellquote(program) + " " + shellquote(dir.file("in.txt")));
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(checkpdf(readfile(dir.file("in.pdf"))).error, "");
}

}  // namespace
