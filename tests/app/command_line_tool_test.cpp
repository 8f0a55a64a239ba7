// The scripting interface: which mode a start takes, the option parser, and
// batches, pipes and signals through the real program.
#include "command_line_tool.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "core/character_sets.h"
#include "pdf_check.h"
#include "start_mode.h"
#include "test_support.h"

namespace {

std::string inquotes(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

TEST(StartMode, ChosenFromTheArguments) {
  TempDir dir;
  writefile(dir.file("a.txt"), "x");
  writefile(dir.file("empty.txt"), "");
  writefile(dir.file("my notes.txt"), "x");
  writefile(dir.file("-dash.txt"), "x");
  const struct {
    std::vector<std::string> arguments;
    StartMode mode;
  } cases[] = {
      {{}, StartMode::window},
      {{dir.file("a.txt")}, StartMode::commandlinestart},
      {{dir.file("empty.txt")}, StartMode::commandlinestart},
      {{dir.path}, StartMode::commandlinestart},
      {{dir.file("my"), "notes.txt"}, StartMode::commandlinestart},
      {{inquotes(dir.file("a.txt"))}, StartMode::commandlinestart},
      {{dir.file("-dash.txt")}, StartMode::commandlinestart},
      {{dir.file("missing.txt")}, StartMode::commandlinestart},
      {{dir.file("a.txt"), dir.file("empty.txt")}, StartMode::tool},
      {{"-o", "x.pdf", dir.file("a.txt")}, StartMode::tool},
      {{"--help"}, StartMode::tool},
      {{"-"}, StartMode::tool},
      {{"missing", "files"}, StartMode::tool},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(ChooseStartMode(c.arguments), c.mode) << shown;
  }
}

TEST(ToolOptions, GoodArguments) {
  ToolOptions o;
  ASSERT_EQ(ParseToolOptions(
                {"--font",    "courier", "--size=14",    "--rotation", "270", "--page",     "A4",
                 "--title",   "T",       "--author=A=B", "--subject",  "",    "--keywords", "k",
                 "--creator", "C",       "-v",           "in.txt",     "--",  "-o"},
                o),
            "");
  EXPECT_EQ(o.settings.FontName, "Courier");
  EXPECT_EQ(o.settings.FontSize, 14);
  EXPECT_EQ(o.settings.Rotation, 270);
  EXPECT_FLOAT_EQ(o.settings.pwidth, 8.27F);
  EXPECT_FLOAT_EQ(o.settings.pheight, 11.69F);
  EXPECT_EQ(o.settings.TextTitle, "T");
  EXPECT_EQ(o.settings.TextAuthor, "A=B");
  EXPECT_EQ(o.settings.TextCreator, "C");
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"in.txt", "-o"}));

  const struct {
    std::vector<std::string> arguments;
    float width, height;
  } pages[] = {{{"--page", "letter", "a"}, 8.5F, 11},
               {{"--page", "LEGAL", "a"}, 8.5F, 14},
               {{"--page", "14x11", "a"}, 14, 11},
               {{"--page", "2x200", "a"}, 2, 200},
               {{"--page", "5.5X8.5", "a"}, 5.5F, 8.5F}};
  for (const auto& p : pages) {
    ToolOptions page;
    ASSERT_EQ(ParseToolOptions(p.arguments, page), "");
    EXPECT_FLOAT_EQ(page.settings.pwidth, p.width);
    EXPECT_FLOAT_EQ(page.settings.pheight, p.height);
  }
  ToolOptions defaults;
  ASSERT_EQ(ParseToolOptions({"-ofile.pdf", "-"}, defaults), "");
  EXPECT_EQ(defaults.output, "file.pdf");
  EXPECT_EQ(defaults.settings.FontName, "Times-Roman");
  EXPECT_EQ(defaults.settings.FontSize, 10);
  EXPECT_EQ(defaults.settings.TextCreator, "Tavlo PDF Converter v1.0");
  ToolOptions cluster;
  ASSERT_EQ(ParseToolOptions({"-vo", "-", "-"}, cluster), "");
  EXPECT_TRUE(cluster.verbose);
  EXPECT_EQ(cluster.output, "-");
}

TEST(ToolOptions, UsageErrorsNameTheOption) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--size", "9", "a"}, "option '--size' accepts 8, 10, 12, 14, 16, 18 or 20, not '9'."},
      {{"--font", "Helvetica", "a"},
       "option '--font' accepts Courier, Times-Roman or Arial, not 'Helvetica'."},
      {{"--rotation", "45", "a"}, "option '--rotation' accepts 0, 90, 180, 270 or 360, not '45'."},
      {{"--page", "1x11", "a"},
       "option '--page' accepts letter, legal, 14x11, a4 or WxH in inches with each side from 2 "
       "to 200, not '1x11'."},
      {{"--page", "8,5x11", "a"},
       "option '--page' accepts letter, legal, 14x11, a4 or WxH in inches with each side from 2 "
       "to 200, not '8,5x11'."},
      {{"--colour", "a"}, "unknown option '--colour'. See 'tavlo-pdf --help'."},
      {{"-x", "a"}, "unknown option '-x'. See 'tavlo-pdf --help'."},
      {{"a", "--title"}, "option '--title' needs a value. See 'tavlo-pdf --help'."},
      {{"--verbose=yes", "a"}, "option '--verbose' takes no value. See 'tavlo-pdf --help'."},
      {{"-v"}, "no input file given. See 'tavlo-pdf --help'."},
      {{"-o", "", "a"}, "option '--output' must not be empty."},
      {{"-o", "x.pdf", "a", "b"},
       "option '--output' names the output of a single input, but 2 inputs were given."},
      {{"-"}, "reading standard input ('-') needs '--output FILE' or '--output -'."},
      {{"--output-dir", "/no/such/folder", "a"}, "Folder '/no/such/folder' does not exist."},
      {{"-o", "x.pdf", "--output-dir", "/tmp", "a"},
       "options '--output' and '--output-dir' cannot be used together."},
  };
  for (const auto& c : cases) {
    ToolOptions o;
    EXPECT_EQ(ParseToolOptions(c.arguments, o), c.message);
  }
}

TEST(Tool, EachSettingReachesThePdf) {
  TempDir dir;
  writefile(dir.file("in.txt"), "text\r\n");
  RunResult run = runtavlo(
      "--font arial --size 16 --rotation 270 --page 14x11 --title 'Zo\xC3\xAB'"
      " --author Ann -o " +
      shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt")));
  ASSERT_EQ(run.status, 0) << run.err;
  const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.basefont, "/Arial");
  EXPECT_EQ(pdf.pages.at(0).fontsize, "16");
  EXPECT_EQ(pdf.pages.at(0).leading, "19.2");
  EXPECT_EQ(pdf.pages.at(0).rotate, "270");
  EXPECT_EQ(pdf.mediabox, "[ 0 0 1008 792 ]");
  EXPECT_EQ(decodeinfo(pdf.info.at("/Title")), "Zo\xC3\xAB");
  EXPECT_EQ(pdf.info.at("/Author"), "(Ann)");
  EXPECT_EQ(pdf.info.at("/Creator"), "(Tavlo PDF Converter v1.0)");
}

TEST(Tool, BatchWithOneBadFile) {
  TempDir dir;
  writefile(dir.file("a.txt"), "a");
  writefile(dir.file("c.txt"), "c");
  writefile(dir.file("a.md"), "other");
  mkdir(dir.file("out").c_str(), 0755);
  RunResult run =
      runtavlo("-v --output-dir " + shellquote(dir.file("out")) + " " +
               shellquote(dir.file("a.txt")) + " " + shellquote(dir.file("b.txt")) + " " +
               shellquote(dir.file("c.txt")) + " " + shellquote(dir.file("a.md")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tavlo-pdf: wrote '" + dir.file("out/a.pdf") + "'\n" + "tavlo-pdf: File '" +
                         dir.file("b.txt") + "' does not exist.\n" + "tavlo-pdf: wrote '" +
                         dir.file("out/c.pdf") + "'\n" + "tavlo-pdf: '" + dir.file("out/a.pdf") +
                         "' was already written in this call.\n");
  const CheckedPdf a = checkpdf(readfile(dir.file("out/a.pdf")));
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(a.pages.at(0).lines, std::vector<std::string>{"a"});  // not overwritten by a.md
  EXPECT_EQ(checkpdf(readfile(dir.file("out/c.pdf"))).error, "");
  EXPECT_FALSE(pathexists(dir.file("a.pdf")));

  RunResult all = runtavlo(shellquote(dir.file("a.txt")) + " " + shellquote(dir.file("c.txt")));
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");
  EXPECT_TRUE(pathexists(dir.file("a.pdf")) && pathexists(dir.file("c.pdf")));
}

TEST(Tool, StandardInputAndOutput) {
  TempDir dir;
  writefile(dir.file("in.txt"), "from a pipe\n");
  RunResult piped = runtavlo("- -o - < " + shellquote(dir.file("in.txt")));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  const CheckedPdf pdf = checkpdf(piped.out);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.at(0).lines, std::vector<std::string>{"from a pipe"});

  RunResult tofile = runcommand("printf 'two\\nlines' | " + shellquote(tavlobinary()) + " -o " +
                                shellquote(dir.file("p.pdf")) + " -");
  ASSERT_EQ(tofile.status, 0) << tofile.err;
  EXPECT_EQ(checkpdf(readfile(dir.file("p.pdf"))).pages.at(0).lines,
            (std::vector<std::string>{"two", "lines"}));

  RunResult empty = runtavlo("-o " + shellquote(dir.file("e.pdf")) + " - < /dev/null");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "tavlo-pdf: Standard input is empty.\n");
  EXPECT_FALSE(pathexists(dir.file("e.pdf")));

  RunResult help = runtavlo("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tavlo-pdf [OPTIONS]"), std::string::npos);
  EXPECT_EQ(runtavlo("--version").out, "Tavlo PDF Converter v1.0\n");
  RunResult bad = runtavlo("--size 9 x.txt");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

// Starts the program reading a pipe, lets it write part of a document, then
// sends `signal`: it must end with 128 + signal and leave no output behind.
void interruptconversion(int signal) {
  TempDir dir;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  const std::string output = dir.file("out.pdf");
  writefile(output, "an older document");
  std::string binary = tavlobinary();
  std::string dash = "-";
  std::string o = "-o";
  std::string out = output;
  char* argv[] = {binary.data(), o.data(), out.data(), dash.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[0]);
  std::string text;
  while (text.size() < 200000) text += "a line of text\n";
  ASSERT_EQ(write(pipefd[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Wait until the first blocks have reached the new document's file.
  for (int i = 0; i < 500 && folderentries(dir.path).size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(folderentries(dir.path).size(), 2u);
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipefd[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  // The old document is as it was, and nothing else is left.
  EXPECT_EQ(readfile(output), "an older document");
  EXPECT_EQ(folderentries(dir.path), std::vector<std::string>{"out.pdf"});
}

TEST(Tool, InterruptedConversionKeepsTheOldOutput) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    interruptconversion(signal);
  }
}

// One line of `unit` repeated to `bytes` bytes, after `head`.
std::string longline(const std::string& head, const std::string& unit, size_t bytes) {
  std::string text = head;
  while (text.size() < bytes) text += unit;
  return text + "\n";
}

// Lines that once held the program for minutes, or cost time growing with
// their square: a signal in the middle of one is answered at once, as in
// any other text, and the old output stays.
TEST(Tool, SignalAnsweredInsideALongLine) {
  constexpr size_t kBytes = size_t{24} << 20;
  // Embeddings and overrides opened between letters and never closed.
  std::string controls;
  for (const uint32_t cp :
       {0x202BU, 0x05D0U, 0x202AU, 0x20U, 0x62U, 0x202EU, 0x0627U, 0x202DU, 0x20U, 0x63U, 0x20U}) {
    appendutf8(controls, cp);
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"combining marks on one letter", longline("a", "\u0301\u0300\u0323\u0308", kBytes)},
      {"Thai without spaces", longline("",
                                       "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23"
                                       "\u0e31\u0e1a\u0e1b\u0e23\u0e30\u0e40\u0e17\u0e28",
                                       kBytes)},
      {"bidi controls never closed", longline("", controls, kBytes)},
      {"Arabic",
       longline("", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0644\u063a\u0629 ", kBytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writefile(dir.file("in.txt"), c.text);
    const std::string output = dir.file("out.pdf");
    writefile(output, "an older document");
    std::string binary = tavlobinary();
    std::string o = "-o";
    std::string out = output;
    std::string in = dir.file("in.txt");
    char* argv[] = {binary.data(), o.data(), out.data(), in.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ), 0);
    // Well inside the line: reading it takes a small part of this.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    int status = 0;
    const auto signalled = std::chrono::steady_clock::now();
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - signalled > std::chrono::seconds(5)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still converting 5 s after SIGTERM";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(readfile(output), "an older document");
    EXPECT_EQ(folderentries(dir.path), (std::vector<std::string>{"in.txt", "out.pdf"}));
  }
}

TEST(Tool, Utf16Input) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::string warning;
  } cases[] = {
      {"little-endian",
       std::string("\xFF\xFE"
                   "c\0a\0f\0\xE9\0\r\0\n\0"
                   "\xAC\x20\n\0",
                   16),
       {"caf\xE9", "\x80"},
       ""},
      {"big-endian", std::string("\xFE\xFF\0a\0\r\0b\0\r", 10), {"a", "b"}, ""},
      {"lacking, unpaired and odd",
       std::string("\xFF\xFE"
                   "\xE5\x65"
                   "\x3D\xD8\xC4\xDC"
                   "\x00\xD8"
                   "x\0"
                   "\x00\xDC"
                   "y",
                   15),
       {"\xE6\x97\xA5\xF0\x9F\x93\x84\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
       ""},
      {"mark only", std::string("\xFF\xFE", 2), {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writefile(dir.file("in.txt"), c.bytes);
    RunResult run =
        runtavlo("-o " + shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt")));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.warning.empty() ? "" : "tavlo-pdf: " + c.warning + "\n");
    const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
    ASSERT_EQ(pdf.error, "");
    EXPECT_EQ(pdf.pages.at(0).lines, c.lines);
  }
}

// Where fontconfig finds no font at all, each character Windows-1252 lacks
// becomes one "?", counted once for the document, and nothing is embedded.
TEST(Tool, WithoutFontsCharactersBecomeQuestionMarks) {
  TempDir dir;
  writefile(dir.file("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" +
                                        dir.file("cache") + "</cachedir></fontconfig>\n");
  writefile(dir.file("in.txt"),
            "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85\n"
            "\xE6\x97\xA5\xE6\x9C\xAC (caf\xC3\xA9)\n");
  RunResult run = runcommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY FONTCONFIG_FILE=" + shellquote(dir.file("fonts.conf")) +
      " " + shellquote(tavlobinary()) + " -o " + shellquote(dir.file("out.pdf")) + " " +
      shellquote(dir.file("in.txt")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "tavlo-pdf: 8 characters not in Windows-1252 were replaced by '?'.\n");
  const std::string bytes = readfile(dir.file("out.pdf"));
  const CheckedPdf pdf = checkpdf(bytes);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.at(0).lines, (std::vector<std::string>{"Za?\xF3?? g??l?", "?? (caf\xE9)"}));
  EXPECT_TRUE(pdf.fonts.empty());
  EXPECT_EQ(bytes.find("/Version"), std::string::npos);
}

}  // namespace
