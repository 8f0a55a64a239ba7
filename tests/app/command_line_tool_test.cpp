// The scripting interface: which mode a start takes, the option parser, and
// batches, pipes and signals through the real program.
#include "command_line_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <ctime>
#include <map>
#include <thread>

#include "core/character_sets.h"
#include "pdf_check.h"
#include "start_mode.h"
#include "test_support.h"

namespace {

// Checks the scripting interface at two levels: ChooseStartMode and ParseToolOptions are called
// directly, and the built program is run on files, pipes and signals. ParseToolOptions fills a
// ToolOptions and returns an empty string, or returns the usage message. The program tests compare
// status, messages and folder contents; those about parallel batches compare several runs with a
// run of one job. Signal tests start a child without waiting for it, wait until its output is
// under way or some time has passed, send the signal, and then check that older documents are
// untouched and temporary files gone.
std::string inquotes(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// The choice depends on the files present as well as on the arguments. Two words that joined by a
// space name an existing file are one path typed without quotes, while "missing files" names
// nothing and goes to the tool. A single path that does not exist still counts as a command line
// start, which then reports it.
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
    // Brackets keep the boundaries visible: [my notes.txt] and [my][notes.txt] are different
    // argument lists.
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(ChooseStartMode(c.arguments), c.mode) << shown;
  }
}

TEST(ToolOptions, GoodArguments) {
  ToolOptions o;
  // One call covers values given after a space and after "=", and an empty value for the subject.
  // "--author=A=B" is split at the first "=" only, so the author is "A=B". After "--" nothing is
  // an option any more, which makes the last "-o" an input.
  ASSERT_EQ(ParseToolOptions(
                {"--font",    "courier", "--size=14",    "--rotation", "270", "--page",     "A4",
                 "--title",   "T",       "--author=A=B", "--subject",  "",    "--keywords", "k",
                 "--creator", "C",       "-v",           "in.txt",     "--",  "-o"},
                o),
            "");
  // The font may be typed in any case; the setting holds the spelling the PDF uses.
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
  // Empty means that no encoding was asked for, which is a different state from the value "auto"
  // tested below.
  EXPECT_EQ(o.settings.Encoding, "");
  EXPECT_FALSE(o.settings.PageCount);
  ToolOptions counted;
  ASSERT_EQ(ParseToolOptions({"--page-count", "a"}, counted), "");
  EXPECT_TRUE(counted.settings.PageCount);
  EXPECT_FALSE(o.settings.Header);
  ToolOptions headed;
  ASSERT_EQ(ParseToolOptions({"--header", "a"}, headed), "");
  EXPECT_TRUE(headed.settings.Header);
  EXPECT_EQ(headed.settings.HeaderText, "");
  ToolOptions titled;
  // Giving a header text turns the header on by itself, without "--header".
  ASSERT_EQ(ParseToolOptions({"--header-text", "Boot log", "a"}, titled), "");
  EXPECT_TRUE(titled.settings.Header);
  EXPECT_EQ(titled.settings.HeaderText, "Boot log");
  EXPECT_FALSE(o.settings.Tagged);
  EXPECT_EQ(o.settings.Language, "");
  ToolOptions tagged;
  ASSERT_EQ(ParseToolOptions({"--tagged", "--lang", "sr-Latn-RS", "a"}, tagged), "");
  EXPECT_TRUE(tagged.settings.Tagged);
  EXPECT_EQ(tagged.settings.Language, "sr-Latn-RS");
  for (const char* encoding : {"koi8-r", "GB18030", "auto"}) {
    ToolOptions named;
    ASSERT_EQ(ParseToolOptions({"--encoding", encoding, "a"}, named), "");
    // The name is kept as typed, in either case, rather than brought into one form.
    EXPECT_EQ(named.settings.Encoding, encoding);
  }

  // Sizes are in inches, width first. 14x11 stays wider than high, 2x200 has both sides on the
  // limits of the range, and the separator may be "x" or "X".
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
  // A short option's value may be joined to it, so "-ofile.pdf" names the output. The lone "-" is
  // not an option but standard input.
  ASSERT_EQ(ParseToolOptions({"-ofile.pdf", "-"}, defaults), "");
  EXPECT_EQ(defaults.output, "file.pdf");
  EXPECT_EQ(defaults.settings.FontName, "Times-Roman");
  EXPECT_EQ(defaults.settings.FontSize, 10);
  EXPECT_EQ(defaults.settings.TextCreator, "Tavlo PDF Converter v1.0");
  ToolOptions cluster;
  // Short options can share one dash. Here v is a flag, so o comes next, and as nothing follows it
  // in the word it takes the next argument: the first "-" is the output, the second the input.
  ASSERT_EQ(ParseToolOptions({"-vo", "-", "-"}, cluster), "");
  EXPECT_TRUE(cluster.verbose);
  EXPECT_EQ(cluster.output, "-");
  EXPECT_EQ(cluster.jobs, 0u);  // the default

  // Leading zeros do not change the base, so 007 is 7. A number too large to represent is held at
  // kMaxJobs instead of being refused.
  const struct {
    std::vector<std::string> arguments;
    unsigned jobs;
  } jobs[] = {{{"-j", "1", "a"}, 1},
              {{"-vj3", "a"}, 3},
              {{"--jobs=007", "a"}, 7},
              {{"--jobs", "99999999999999999999999", "a"}, kMaxJobs}};
  for (const auto& j : jobs) {
    ToolOptions parsed;
    ASSERT_EQ(ParseToolOptions(j.arguments, parsed), "");
    EXPECT_EQ(parsed.jobs, j.jobs);
  }
}

// The whole text is compared, because scripts and users read it. A message names the long form of
// an option even when the short one was typed: "-jx" is reported as '--jobs' with the value 'x'.
// The row with an empty message is a valid combined call that reads standard input once, set
// against the row that reads it twice.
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
      {{"-j", "0", "a"}, "option '--jobs' accepts a positive whole number, not '0'."},
      {{"--jobs", "-2", "a"}, "option '--jobs' accepts a positive whole number, not '-2'."},
      {{"--jobs=1.5", "a"}, "option '--jobs' accepts a positive whole number, not '1.5'."},
      {{"-jx", "a"}, "option '--jobs' accepts a positive whole number, not 'x'."},
      {{"--jobs=", "a"}, "option '--jobs' accepts a positive whole number, not ''."},
      {{"-j", "+3", "a"}, "option '--jobs' accepts a positive whole number, not '+3'."},
      {{"a", "-j"}, "option '--jobs' needs a value. See 'tavlo-pdf --help'."},
      {{"--combine", "a", "b"},
       "option '--combine' makes one document, which needs '--output FILE' or '--output -'."},
      {{"--combine", "-o", "x.pdf", "-", "a", "-"},
       "standard input ('-') can be read once in a combined document."},
      {{"--combine", "-o", "x.pdf", "a", "-", "b"}, ""},
      {{"--encoding", "klingon-7", "a"},
       "option '--encoding' accepts 'auto' or a name iconv knows ('iconv --list'), not "
       "'klingon-7'."},
      {{"--lang", "en_US", "a"},
       "option '--lang' accepts a BCP 47 language tag such as en, de-CH or zh-Hant, not "
       "'en_US'."},
  };
  for (const auto& c : cases) {
    // A fresh object for each row, so that nothing set by one argument list can affect the next.
    ToolOptions o;
    EXPECT_EQ(ParseToolOptions(c.arguments, o), c.message);
  }
}

// The layout options: lengths in points, inches or millimetres, one for
// all sides or four; whole numbers in their ranges; margins that leave less
// than an inch of text either way are a usage error.
TEST(ToolOptions, PageLayout) {
  // Values come in the order top, right, bottom, left, and all end up in points. A bare number is
  // already in points; 25.4mm and 1in are both 72, and 12.7mm and 0.5IN are both 36. The unit's
  // case does not matter.
  const struct {
    std::vector<std::string> arguments;
    float top, right, bottom, left;
  } margins[] = {{{"--margins", "36", "a"}, 36, 36, 36, 36},
                 {{"--margins=1in", "a"}, 72, 72, 72, 72},
                 {{"--margins", "10,20.5,30pt,0", "a"}, 10, 20.5F, 30, 0},
                 {{"--margins", "25.4mm,0.5IN,1in,12.7mm", "a"}, 72, 36, 72, 36}};
  for (const auto& m : margins) {
    ToolOptions o;
    ASSERT_EQ(ParseToolOptions(m.arguments, o), "") << m.arguments[1];
    EXPECT_FLOAT_EQ(o.settings.MarginTop, m.top);
    EXPECT_FLOAT_EQ(o.settings.MarginRight, m.right);
    EXPECT_FLOAT_EQ(o.settings.MarginBottom, m.bottom);
    EXPECT_FLOAT_EQ(o.settings.MarginLeft, m.left);
  }
  ToolOptions o;
  ASSERT_EQ(ParseToolOptions(
                {"--landscape", "--line-numbers", "--columns", "4", "--tab-size=16", "a"}, o),
            "");
  EXPECT_TRUE(o.settings.Landscape);
  EXPECT_TRUE(o.settings.LineNumbers);
  // Four columns and a tab size of 16 are the largest values accepted; 5 and 17 are refused in the
  // table below.
  EXPECT_EQ(o.settings.Columns, 4);
  EXPECT_EQ(o.settings.TabSize, 16);
  ToolOptions defaults;
  ASSERT_EQ(ParseToolOptions({"a"}, defaults), "");
  EXPECT_FALSE(defaults.settings.Landscape || defaults.settings.LineNumbers);
  EXPECT_EQ(defaults.settings.Columns, 1);
  EXPECT_EQ(defaults.settings.TabSize, 8);

  // Each bad value names its option.
  const struct {
    // Some of these values are well formed but leave too little room. On letter paper, 4in on both
    // sides leaves 8.5 - 8 = 0.5 inch, and 300 points on both sides leave 612 - 600 = 12 points.
    // The row with "--page 3x3" gives its margins first, so the check has to wait until all
    // options have been read.
    std::vector<std::string> arguments;
    const char* option;
  } bad[] = {{{"--margins", "10,10", "a"}, "'--margins'"},
             {{"--margins", "1cm", "a"}, "'--margins'"},
             {{"--margins", "-5", "a"}, "'--margins'"},
             {{"--margins", "10,,10,10", "a"}, "'--margins'"},
             {{"--margins", "", "a"}, "'--margins'"},
             {{"--margins", "4in", "a"}, "'--margins'"},
             {{"--margins", "50,300,50,300", "a"}, "'--margins'"},
             {{"--margins", "1.5in", "--page", "3x3", "a"}, "'--margins'"},
             {{"--tab-size", "0", "a"}, "'--tab-size'"},
             {{"--tab-size", "17", "a"}, "'--tab-size'"},
             {{"--tab-size", "+4", "a"}, "'--tab-size'"},
             {{"--columns", "5", "a"}, "'--columns'"},
             {{"--columns", "1.5", "a"}, "'--columns'"},
             {{"--landscape=yes", "a"}, "'--landscape'"}};
  for (const auto& b : bad) {
    ToolOptions parsed;
    const std::string message = ParseToolOptions(b.arguments, parsed);
    // Only the option's name is looked for, so the rest of the wording can change without touching
    // this table.
    EXPECT_NE(message.find(b.option), std::string::npos) << b.arguments[1] << ": " << message;
  }
  // Landscape turns the page before the margins are measured against it:
  // 6 inches of side margins fit across an 8.5 x 3 page, not across it
  // turned.
  const std::vector<std::string> sides = {"--page", "8.5x3", "--margins", "0.25in,3in,0.25in,3in",
                                          "a"};
  // Upright, the width leaves 8.5 - 6 = 2.5 inches and the height 3 - 0.5 = 2.5 inches, both at
  // least one. Turned, the width is 3 inches, less than the 6 that the side margins take.
  ToolOptions upright;
  EXPECT_EQ(ParseToolOptions(sides, upright), "");
  std::vector<std::string> turnedsides = sides;
  // Put in front of "--page" and "--margins", so the turn must take effect whichever order the
  // options come in.
  turnedsides.insert(turnedsides.begin(), "--landscape");
  ToolOptions turned;
  EXPECT_NE(ParseToolOptions(turnedsides, turned).find("'--margins'"), std::string::npos);
}

TEST(Tool, LayoutOptionsReachThePdf) {
  TempDir dir;
  // The tab tests "--tab-size", and the second line holds letters that Windows-1252 lacks, so line
  // numbers are also checked beside text in another script.
  writefile(dir.file("in.txt"), "one\ttwo\n\u0434\u0432\u0430\n");
  RunResult bad = runtavlo("--margins 4in -o " + shellquote(dir.file("out.pdf")) + " " +
                           shellquote(dir.file("in.txt")));
  // A usage error ends with 2 instead of the 1 of a failed conversion, and it is found before any
  // output is opened.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--margins"), std::string::npos) << bad.err;
  EXPECT_FALSE(pathexists(dir.file("out.pdf")));
  RunResult run =
      runtavlo("--margins 1in,36,1in,2in --tab-size 4 --landscape --columns 2 --line-numbers -o " +
               shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt")));
  ASSERT_EQ(run.status, 0) << run.err;
  const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
  ASSERT_EQ(pdf.error, "");
  // "--landscape" swaps the sides of the page itself: letter's 612 x 792 becomes 792 x 612.
  EXPECT_EQ(pdf.mediabox, "[ 0 0 792 612 ]");
  const CheckedPage& page = pdf.pages.at(0);
  EXPECT_EQ(page.top, std::to_string(612 - 62));
  ASSERT_EQ(page.lines.size(), 2u);
  // "one" fills three columns, so with a tab size of 4 the tab is one space wide.
  EXPECT_EQ(page.lines[0], "one two");
  EXPECT_EQ(page.drawn[0].number, "1");
  EXPECT_EQ(page.drawn[1].number, "2");
  // The text stands right of the left margin by the gutter.
  EXPECT_GT(page.drawn[0].x, 144);
  EXPECT_LT(page.drawn[0].numberx + 5, page.drawn[0].x);
  // The left margin of 2 inches is 144 points. The line number stands in a gutter inside that
  // margin, so it must not start to the left of it.
  EXPECT_GE(page.drawn[0].numberx, 144);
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
  // The distance between lines is 1.2 times the font size: 16 x 1.2 = 19.2.
  EXPECT_EQ(pdf.pages.at(0).leading, "19.2");
  EXPECT_EQ(pdf.pages.at(0).rotate, "270");
  // 14 x 11 inches at 72 points each. The rotation of 270 is an entry of its own and leaves these
  // sides as they are.
  EXPECT_EQ(pdf.mediabox, "[ 0 0 1008 792 ]");
  // The title has a letter outside ASCII, so it is compared after decoding; the plain ASCII author
  // can be compared as the literal PDF string.
  EXPECT_EQ(decodeinfo(pdf.info.at("/Title")), "Zo\xC3\xAB");
  EXPECT_EQ(pdf.info.at("/Author"), "(Ann)");
  EXPECT_EQ(pdf.info.at("/Creator"), "(Tavlo PDF Converter v1.0)");
}

TEST(Tool, HeaderNamesStandardInputAndWritesTheTimeAsTheLocaleDoes) {
  TempDir dir;
  writefile(dir.file("in.txt"), "text\n");
  RunResult piped = runtavlo("--header -o " + shellquote(dir.file("out.pdf")) + " - < " +
                             shellquote(dir.file("in.txt")));
  ASSERT_EQ(piped.status, 0) << piped.err;
  const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.at(0).header.at(0), "standard input");
  // A file's time in the German form, where that locale is installed.
  const locale_t german = newlocale(LC_TIME_MASK, "de_DE.UTF-8", nullptr);
  // newlocale returns null where the locale is not installed. The standard input half has been
  // checked by then, and only the date half is skipped.
  if (german == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  // A fixed access and modification time makes the header's date predictable. The program inherits
  // the test's time zone, so localtime_r here gives the same local time.
  const utimbuf times{1'000'000'000, 1'000'000'000};
  ASSERT_EQ(utime(dir.file("in.txt").c_str(), &times), 0);
  std::tm local{};
  const std::time_t when = times.modtime;
  localtime_r(&when, &local);
  char text[256];
  // strftime returns the length it wrote, and the string copies that many characters, so the
  // buffer can be used again for the English form.
  const std::string expected(text, strftime_l(text, sizeof text, "%c", &local, german));
  const std::string english(text, std::strftime(text, sizeof text, "%c", &local));
  freelocale(german);
  // If both forms were equal, a program that ignored the locale would pass the last check.
  EXPECT_NE(expected, english);
  RunResult run =
      runcommand("LC_ALL=de_DE.UTF-8 " + shellquote(tavlobinary()) + " --header -o " +
                 shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt")));
  ASSERT_EQ(run.status, 0) << run.err;
  const CheckedPdf dated = checkpdf(readfile(dir.file("out.pdf")));
  ASSERT_EQ(dated.error, "");
  EXPECT_EQ(dated.pages.at(0).header.at(1), expected);
}

TEST(Tool, DetectedEncodingIsNamedOnStandardError) {
  TempDir dir;
  // "Город на Неве" in Windows-1251.
  const std::string text = "\xC3\xEE\xF0\xEE\xE4 \xED\xE0 \xCD\xE5\xE2\xE5\n";
  writefile(dir.file("in.txt"), text);
  const std::string arguments =
      "-o " + shellquote(dir.file("out.pdf")) + " " + shellquote(dir.file("in.txt"));
  // An encoding named by the user is used without comment; a guessed one is reported, so that a
  // wrong guess can be noticed. The second run replaces the first one's PDF, so the lines checked
  // at the end come from the detection.
  RunResult named = runtavlo("--encoding windows-1251 " + arguments);
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  RunResult detected = runtavlo("--encoding auto " + arguments);
  ASSERT_EQ(detected.status, 0) << detected.err;
  EXPECT_EQ(detected.err, "tavlo-pdf: '" + dir.file("in.txt") + "' read as WINDOWS-1251.\n");
  const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.at(0).lines,
            std::vector<std::string>{"\xD0\x93\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4 "
                                     "\xD0\xBD\xD0\xB0 \xD0\x9D\xD0\xB5\xD0\xB2\xD0\xB5"});
}

TEST(Tool, BatchWithOneBadFile) {
  TempDir dir;
  writefile(dir.file("a.txt"), "a");
  writefile(dir.file("c.txt"), "c");
  writefile(dir.file("a.md"), "other");
  mkdir(dir.file("out").c_str(), 0755);
  // b.txt does not exist, and a.md would have the same output as a.txt, since both names end up as
  // out/a.pdf.
  RunResult run =
      runtavlo("-v --output-dir " + shellquote(dir.file("out")) + " " +
               shellquote(dir.file("a.txt")) + " " + shellquote(dir.file("b.txt")) + " " +
               shellquote(dir.file("c.txt")) + " " + shellquote(dir.file("a.md")));
  // The inputs after a failed one are still converted; the failure shows in the final status and
  // in its own line, at its place in the order of the arguments.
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
  // With "--output-dir" nothing is written beside the inputs. The next run leaves the option out
  // and does write there.
  EXPECT_FALSE(pathexists(dir.file("a.pdf")));

  RunResult all = runtavlo(shellquote(dir.file("a.txt")) + " " + shellquote(dir.file("c.txt")));
  EXPECT_EQ(all.status, 0) << all.err;
  // Without "-v" a batch that succeeds prints nothing.
  EXPECT_EQ(all.err, "");
  EXPECT_TRUE(pathexists(dir.file("a.pdf")) && pathexists(dir.file("c.pdf")));
}

TEST(Tool, StandardInputAndOutput) {
  TempDir dir;
  writefile(dir.file("in.txt"), "from a pipe\n");
  // The arguments pass through a shell, so the redirection gives the program the file as standard
  // input.
  RunResult piped = runtavlo("- -o - < " + shellquote(dir.file("in.txt")));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  // With "-o -" the document itself is standard output, so a message printed there would end up
  // inside the PDF.
  const CheckedPdf pdf = checkpdf(piped.out);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.at(0).lines, std::vector<std::string>{"from a pipe"});

  // The text ends without a newline, and its last line must still be there.
  RunResult tofile = runcommand("printf 'two\\nlines' | " + shellquote(tavlobinary()) + " -o " +
                                shellquote(dir.file("p.pdf")) + " -");
  ASSERT_EQ(tofile.status, 0) << tofile.err;
  EXPECT_EQ(checkpdf(readfile(dir.file("p.pdf"))).pages.at(0).lines,
            (std::vector<std::string>{"two", "lines"}));

  // Input of no bytes is a failed conversion, status 1, just as for an empty file, and no PDF is
  // left.
  RunResult empty = runtavlo("-o " + shellquote(dir.file("e.pdf")) + " - < /dev/null");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "tavlo-pdf: Standard input is empty.\n");
  EXPECT_FALSE(pathexists(dir.file("e.pdf")));

  RunResult help = runtavlo("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tavlo-pdf [OPTIONS]"), std::string::npos);
  EXPECT_EQ(runtavlo("--version").out, "Tavlo PDF Converter v1.0\n");
  // x.txt is not there either, but the bad option is found first and gives status 2.
  RunResult bad = runtavlo("--size 9 x.txt");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

// Latin, Russian and Arabic inputs, the last two named in their own
// scripts, in one document: a bookmark for each at its first page, as qpdf
// reads them, the pages in order. An input that fails leaves the old
// output and is named.
TEST(Tool, CombinedDocument) {
  TempDir dir;
  const std::vector<std::string> inputs = {
      dir.file("notes.txt"),
      dir.file("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt"),  // Отчёт.txt
      dir.file("\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.txt"),  // تقرير.txt
  };
  // A form feed starts a new page. The inputs therefore have two, one and two pages, five in all,
  // and begin on pages 1, 3 and 4, which are the numbers the bookmarks must have.
  writefile(inputs[0], "First\n\fSecond\n");
  writefile(inputs[1], "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\n");
  writefile(
      inputs[2],
      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\n\f\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\n");
  const std::string output = dir.file("all.pdf");
  std::string arguments = "--combine --header -v -o " + shellquote(output);
  for (const std::string& input : inputs) arguments += " " + shellquote(input);
  const RunResult run = runtavlo(arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  // Even with "-v" a combined document gives one line, for the document, not one for each input.
  EXPECT_EQ(run.err, "tavlo-pdf: wrote '" + output + "'\n");
  const CheckedPdf pdf = checkpdf(readfile(output));
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 5U);
  EXPECT_NE(pdf.pages[1].lines.at(0).find("Second"), std::string::npos);
  // The header names the input a page came from, so it changes where the second input begins.
  EXPECT_EQ(pdf.pages[2].header.at(0), inputs[1]);
  // Page numbers run through the whole document: the last page is 5, not page 2 of the third
  // input.
  EXPECT_EQ(pdf.pages[4].headerpage, "Page 5 of ");
  // qpdf's reading of the outline: titles and the pages they open.
  const RunResult json =
      runcommand("qpdf --json " + shellquote(output) +
                 " | python3 -c 'import json, sys\n"
                 "for o in json.load(sys.stdin)[\"outlines\"]:\n"
                 "    print(o[\"destpageposfrom1\"], o[\"title\"], len(o[\"kids\"]))'");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "1 " + inputs[0] + " 0\n3 " + inputs[1] + " 0\n4 " + inputs[2] + " 0\n");

  // Inputs missing, then one empty: the old document stays.
  const std::vector<std::string> before = folderentries(dir.path);
  // Taken together with the folder listing before the failing runs, to show afterwards that the
  // document's bytes and the set of files are the same.
  const std::string old = readfile(output);
  // Every input that fails is named.
  const RunResult failed =
      runtavlo("--combine -o " + shellquote(output) + " " + shellquote(inputs[0]) + " " +
               shellquote(dir.file("gone.txt")) + " " + shellquote(inputs[1]) + " " +
               shellquote(dir.file("lost.txt")));
  // Both missing files are named, so the program goes on checking the inputs after the first
  // failure instead of stopping there.
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "tavlo-pdf: File '" + dir.file("gone.txt") +
                            "' does not exist.\ntavlo-pdf: File '" + dir.file("lost.txt") +
                            "' does not exist.\n");
  writefile(dir.file("empty.txt"), "");
  const RunResult empty = runtavlo("--combine -o " + shellquote(output) + " " +
                                   shellquote(inputs[0]) + " " + shellquote(dir.file("empty.txt")));
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("'" + dir.file("empty.txt") + "'"), std::string::npos) << empty.err;
  EXPECT_EQ(readfile(output), old);
  // empty.txt was added after the folder was listed. With it gone, any difference left would be a
  // file the program had forgotten.
  std::remove(dir.file("empty.txt").c_str());
  EXPECT_EQ(folderentries(dir.path), before);
}

// Starts the program reading a pipe, lets it write part of a document, then
// sends `signal`: it must end with 128 + signal and leave no output behind.
// With `combined`, the pipe is the second input of a combined document.
void interruptconversion(int signal, bool combined = false) {
  TempDir dir;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end of the pipe becomes the program's standard input. Its copy of the write end is
  // closed, since a process that holds one would never see the end of its own input.
  posix_spawn_file_actions_adddup2(&actions, pipefd[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  const std::string output = dir.file("out.pdf");
  writefile(output, "an older document");
  std::vector<std::string> arguments = {tavlobinary(), "-o", output};
  if (combined) {
    writefile(dir.file("first.txt"), "First\n");
    arguments.insert(arguments.end(), {"--combine", dir.file("first.txt")});
  }
  // Standard input comes last, so in a combined document the first file has been named before it.
  arguments.emplace_back("-");
  // argv holds pointers into the strings of `arguments`, so that vector must be complete before
  // this loop and must not change until the program has started.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const size_t files = combined ? 2 : 1;  // in the folder before the new document
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[0]);
  std::string text;
  while (text.size() < 200000) text += "a line of text\n";
  // The text is larger than a pipe holds by default on Linux, 64 KiB, so this write returns only
  // after the program has read a good part of it. The write end stays open until the program has
  // ended: with no end of input, the conversion cannot finish before the signal.
  ASSERT_EQ(write(pipefd[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Wait until the first blocks have reached the new document's file.
  for (int i = 0; i < 500 && folderentries(dir.path).size() < files + 1; ++i) {
    // Up to 500 waits of 10 ms, about 5 seconds, until the folder has one entry more than before.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(folderentries(dir.path).size(), files + 1);
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipefd[1]);
  // The program has to exit by itself after cleaning up, not be killed by the signal. SIGTERM is
  // 15, so its status is 143.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  // The old document is as it was, and nothing else is left.
  EXPECT_EQ(readfile(output), "an older document");
  // The list must be in the order in which folderentries gives the names, so first.txt goes in
  // front of out.pdf.
  std::vector<std::string> left = {"out.pdf"};
  if (combined) left.insert(left.begin(), "first.txt");
  EXPECT_EQ(folderentries(dir.path), left);
}

TEST(Tool, InterruptedConversionKeepsTheOldOutput) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // Each signal is tried on a plain conversion and on a combined one, where an input has already
    // been given before the pipe.
    interruptconversion(signal);
    interruptconversion(signal, true);
  }
}

// One line of `unit` repeated to `bytes` bytes, after `head`.
std::string longline(const std::string& head, const std::string& unit, size_t bytes) {
  // The result has at least `bytes` bytes before its newline and runs over by less than one unit,
  // since only whole units are added and no character is cut. `unit` must not be empty, or the
  // loop would not end.
  std::string text = head;
  while (text.size() < bytes) text += unit;
  return text + "\n";
}

// Lines that once held the program for minutes, or cost time growing with
// their square: a signal in the middle of one is answered at once, as in
// any other text, and the old output stays.
TEST(Tool, SignalAnsweredInsideALongLine) {
  // 24 x 2^20 = 25,165,824 bytes in a single line, enough for the signal to arrive while it is
  // still being worked on.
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
    // posix_spawn takes pointers to writable characters, hence the local strings, which stay alive
    // for the whole turn.
    char* argv[] = {binary.data(), o.data(), out.data(), in.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ), 0);
    // Well inside the line: reading it takes a small part of this.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    int status = 0;
    const auto signalled = std::chrono::steady_clock::now();
    // WNOHANG makes waitpid return 0 while the program runs, so the loop can give up after 5
    // seconds instead of hanging with it.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - signalled > std::chrono::seconds(5)) {
        // The child is killed and waited for before FAIL leaves the test, so no process goes on
        // working in a folder that is about to be removed.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still converting 5 s after SIGTERM";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    // A conversion that had finished before the signal would exit with 0 and fail here, so a pass
    // also shows that the signal came in time.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(readfile(output), "an older document");
    EXPECT_EQ(folderentries(dir.path), (std::vector<std::string>{"in.txt", "out.pdf"}));
  }
}

TEST(Tool, Utf16Input) {
  TempDir dir;
  const struct {
    const char* name;
    // These strings hold zero bytes, so their lengths are given; a plain literal would end at the
    // first zero. The literals are also split after some escapes, because "\xFE" followed directly
    // by "c" would be read as one longer hexadecimal escape.
    std::string bytes;
    // Expected text is in Windows-1252 bytes where the characters fit, as in the first row, and in
    // UTF-8 where they do not. In the third row each unpaired surrogate, and the odd byte at the
    // end, becomes the replacement character, EF BF BD.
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
    // No warning means nothing at all on standard error; otherwise the text gets the program's
    // prefix and a newline.
    EXPECT_EQ(run.err, c.warning.empty() ? "" : "tavlo-pdf: " + c.warning + "\n");
    const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
    ASSERT_EQ(pdf.error, "");
    // A file holding just the byte order mark converts to a page without lines. It is not refused
    // as an empty file is, since it has two bytes.
    EXPECT_EQ(pdf.pages.at(0).lines, c.lines);
  }
}

// Where fontconfig finds no font at all, each character Windows-1252 lacks
// becomes one "?", counted once for the document, and nothing is embedded.
TEST(Tool, WithoutFontsCharactersBecomeQuestionMarks) {
  TempDir dir;
  // This configuration names a cache folder but no font folder, so fontconfig has nothing to
  // search. FONTCONFIG_FILE makes it take the place of the system's own.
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
  // Eight is the number of question marks expected below: six in the first line and two in the
  // second. Replaced characters are reported, but the conversion still counts as a success.
  EXPECT_EQ(run.err, "tavlo-pdf: 8 characters not in Windows-1252 were replaced by '?'.\n");
  const std::string bytes = readfile(dir.file("out.pdf"));
  const CheckedPdf pdf = checkpdf(bytes);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.pages.at(0).lines, (std::vector<std::string>{"Za?\xF3?? g??l?", "?? (caf\xE9)"}));
  EXPECT_TRUE(pdf.fonts.empty());
  EXPECT_EQ(bytes.find("/Version"), std::string::npos);
}

// The PDF with each creation date's digits as zeros: the one byte that two
// conversions of the same text may differ in.
std::string withoutdate(std::string pdf) {
  const std::string key = "/CreationDate (D:";
  // The 14 digits of year, month, day, hour, minute and second are overwritten with as many zeros,
  // so the length and every offset in the PDF stay the same. A date cut off by the end of the data
  // is left alone, and the search goes on one byte later.
  for (size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + 1)) {
    if (at + key.size() + 14 <= pdf.size()) pdf.replace(at + key.size(), 14, 14, '0');
  }
  return pdf;
}

// Each entry of a folder with its kind, permissions and bytes (a link's
// target), dates in documents as zeros.
std::map<std::string, FileState> foldercontents(const std::string& folder) {
  std::map<std::string, FileState> contents;
  for (const std::string& name : folderentries(folder)) {
    FileState state = snapshot(std::string(folder).append("/").append(name));
    // Applied to files of every kind; one without the date key comes back unchanged.
    state.bytes = withoutdate(state.bytes);
    contents[name] = state;
  }
  return contents;
}

// Runs the program in `dir` with these (shell-quoted) arguments.
RunResult runinfolder(const TempDir& dir, const std::string& arguments) {
  // Changing into the folder lets the inputs be named without a path. The messages then do not
  // contain the temporary folder's name, which differs between runs that are compared word for
  // word.
  std::string command = "cd ";
  command += shellquote(dir.path);
  command += " && env -u DISPLAY -u WAYLAND_DISPLAY ";
  command += shellquote(tavlobinary());
  return runcommand(command + " " + arguments);
}

// A folder of small inputs, some of which fail, and the arguments that
// convert them all, in this order.
std::vector<std::string> makebatch(const TempDir& dir, int count) {
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::string name = "t";
    name += std::to_string(100 + i) + ".txt";
    std::string text;
    // Lengths vary from 1 to 150 lines: input 0 has 1, input 5 has 1 + 185 % 150 = 36. Conversions
    // started together therefore tend to end in another order than they began.
    for (int line = 0; line < 1 + (i * 37) % 150; ++line) {
      text += "Line " + std::to_string(line) + " of input " + std::to_string(i) +
              (i % 3 == 0 ? ", caf\xE9 \x80 na\xEFve\tr\xE9sum\xE9\n" : ", plain text\r\n");
    }
    writefile(dir.file(name), text);
    arguments.push_back(name);
  }
  // The output of the input numbered 5 exists already and has to be replaced, unlike the read-only
  // ro.pdf below.
  writefile(dir.file("t105.pdf"), "an older document");
  writefile(dir.file("empty.txt"), "");
  mkdir(dir.file("folder.txt").c_str(), 0755);
  // Both names lead to same.pdf; the first to come writes it and the second is refused.
  writefile(dir.file("same.txt"), "first of two with one output\n");
  writefile(dir.file("same.md"), "second of two with one output\n");
  // gone.txt is never created, and its failure must not reserve gone.pdf for it.
  writefile(dir.file("gone.md"), "written although an input before it had this output\n");
  // k.txt's output is read as the input alias.txt.
  writefile(dir.file("k.txt"), "k\n");
  // Converting k.txt would replace k.pdf, which alias.txt reads through its link, so the program
  // must compare the files behind the names and not the names themselves.
  writefile(dir.file("k.pdf"), "text in a file named k.pdf\n");
  symlink("k.pdf", dir.file("alias.txt").c_str());
  // l.pdf links to what m.txt writes once m.txt has written it.
  writefile(dir.file("m.txt"), "m\n");
  writefile(dir.file("l.txt"), "l\n");
  // The link points to nothing until m.pdf exists. From then on l.txt would write onto a document
  // made earlier in the same call.
  symlink("m.pdf", dir.file("l.pdf").c_str());
  writefile(dir.file("ro.txt"), "ro\n");
  writefile(dir.file("ro.pdf"), "read-only");
  chmod(dir.file("ro.pdf").c_str(), 0444);
  const std::vector<std::vector<std::string>> among = {{"missing.txt"},
                                                       {"empty.txt", "folder.txt"},
                                                       {"same.txt"},
                                                       {"same.md", "gone.txt", "gone.md"},
                                                       {"k.txt", "alias.txt", "m.txt", "l.txt"},
                                                       {"ro.txt"}};
  // Spread among the good inputs.
  std::vector<std::string> all;
  for (size_t i = 0; i < arguments.size(); ++i) {
    all.push_back(arguments[i]);
    // With 60 inputs and 6 groups this is 10, so the groups follow the inputs at positions 5, 15,
    // 25, 35, 45 and 55. There must be at least as many inputs as groups, or the remainder below
    // would divide by zero. Groups stay together, since some expected messages span two
    // neighbouring inputs.
    const size_t every = arguments.size() / among.size();
    if (i % every == every / 2 && i / every < among.size()) {
      all.insert(all.end(), among[i / every].begin(), among[i / every].end());
    }
  }
  return all;
}

// Converting several inputs at a time changes nothing a script sees: the
// messages, in the same order, the status and every file, byte for byte.
TEST(Tool, BatchReadsAsOneAtATime) {
  constexpr int kInputs = 60;
  // The first entry is the reference for the others. The empty one leaves the number of jobs to
  // the program.
  const std::vector<std::string> jobs = {"-j 1", "-j 4", "--jobs=2", ""};
  std::vector<RunResult> runs;
  std::vector<std::map<std::string, FileState>> folders;
  for (const std::string& option : jobs) {
    // A new folder for each run, so that no run finds another's outputs. It is removed at the end
    // of the turn, which is why its contents are read into memory first.
    TempDir dir;
    std::string arguments = "-v " + option;
    for (const std::string& input : makebatch(dir, kInputs)) {
      arguments += ' ';
      arguments += shellquote(input);
    }
    runs.push_back(runinfolder(dir, arguments));
    folders.push_back(foldercontents(dir.path));
  }
  const RunResult& sequential = runs.front();
  EXPECT_EQ(sequential.status, 1);
  EXPECT_EQ(sequential.out, "");
  // Every kind of failure is in the batch, once.
  const std::string notreplaced =
      "tavlo-pdf: 'k.pdf' is one of the inputs of this call; it is not replaced.\n";
  // An entry of two lines also fixes the order: gone.txt must be reported directly before gone.pdf
  // is written.
  const std::vector<std::string> messages = {
      "tavlo-pdf: File 'missing.txt' does not exist.\n",
      "tavlo-pdf: File 'empty.txt' is empty.\n",
      "tavlo-pdf: 'folder.txt' is a folder.\n",
      "tavlo-pdf: wrote 'same.pdf'\n",
      "tavlo-pdf: 'same.pdf' was already written in this call.\n",
      "tavlo-pdf: File 'gone.txt' does not exist.\ntavlo-pdf: wrote 'gone.pdf'\n",
      notreplaced + "tavlo-pdf: wrote 'alias.pdf'\n",
      "tavlo-pdf: wrote 'm.pdf'\ntavlo-pdf: 'l.pdf' was already written in this call.\n",
      "tavlo-pdf: 'ro.pdf' is read-only.\n",
      "tavlo-pdf: wrote 't105.pdf'\n",
  };
  for (const std::string& message : messages) {
    const size_t at = sequential.err.find(message);
    EXPECT_NE(at, std::string::npos) << message;
    // Searching again from one byte further on finds a second copy, so each message must occur
    // exactly once.
    EXPECT_EQ(sequential.err.find(message, at + 1), std::string::npos) << message;
  }
  EXPECT_EQ(folders.front().at("k.pdf").bytes, "text in a file named k.pdf\n");
  EXPECT_EQ(folders.front().at("ro.pdf").bytes, "read-only");
  EXPECT_EQ(checkpdf(folders.front().at("t105.pdf").bytes).error, "");
  for (size_t i = 1; i < runs.size(); ++i) {
    SCOPED_TRACE(jobs[i]);
    EXPECT_EQ(runs[i].status, sequential.status);
    EXPECT_EQ(runs[i].out, sequential.out);
    EXPECT_EQ(runs[i].err, sequential.err);
    EXPECT_TRUE(folders[i] == folders.front());
    // Names the files that differ. A file that exists only in the later run is not seen by this
    // loop; the comparison of the whole maps above catches it.
    for (const auto& [name, state] : folders.front()) {
      EXPECT_TRUE(folders[i].contains(name) && folders[i].at(name) == state) << name;
    }
  }
}

// Text in fonts of the system, converted on several threads at once, gives
// the documents one thread gives.
TEST(Tool, MixedScriptBatchReadsAsOneAtATime) {
  const std::vector<std::string> lines = {
      "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 (Polish)",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87 (Japanese)",
      "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 \xD9\x84\xD8\xBA\xD8\xA9 (Arabic)",
      "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 (Hindi)",
      "Plain English, caf\xC3\xA9.",
  };
  std::vector<RunResult> runs;
  std::vector<std::map<std::string, FileState>> folders;
  for (const char* option : {"-j 1", "-j 4"}) {
    TempDir dir;
    std::string arguments = "-v ";
    arguments += option;
    for (int i = 0; i < 24; ++i) {
      std::string text;
      for (int line = 0; line < 40; ++line)
        text += lines[static_cast<size_t>(i + line) % lines.size()] + "\n";
      std::string name = "mixed";
      name += std::to_string(10 + i) + ".txt";
      writefile(dir.file(name), text);
      arguments += " " + name;
    }
    runs.push_back(runinfolder(dir, arguments));
    folders.push_back(foldercontents(dir.path));
  }
  // skip
  EXPECT_EQ(runs[0].status, 0) << runs[0].err;
  EXPECT_EQ(checkpdf(folders[0].at("mixed10.pdf").bytes).error, "");
  // A control: "/FontFile2" marks an embedded TrueType font. Without one, the two runs could agree
  // although no system font had been used.
  EXPECT_NE(folders[0].at("mixed10.pdf").bytes.find("/FontFile2 "), std::string::npos);
  EXPECT_EQ(runs[1].status, runs[0].status);
  EXPECT_EQ(runs[1].err, runs[0].err);
  for (const auto& [name, state] : folders[0]) {
    EXPECT_TRUE(folders[1].contains(name) && folders[1].at(name) == state) << name;
  }
}

// The values cover zero, a sign, words, fractions, nothing at all and digits followed by a letter.
TEST(Tool, BadJobsIsAUsageError) {
  TempDir dir;
  writefile(dir.file("a.txt"), "a");
  for (const char* value : {"0", "-1", "two", "1.5", "", "4x"}) {
    SCOPED_TRACE(value);
    RunResult run = runtavlo("--jobs " + shellquote(value) + " " + shellquote(dir.file("a.txt")) +
                             " " + shellquote(dir.file("a.txt")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tavlo-pdf: option '--jobs' accepts a positive whole number, not '" +
                           std::string(value) + "'.\n");
    // The inputs are fine, so only an early stop on the bad option explains that no PDF appears.
    EXPECT_EQ(folderentries(dir.path), std::vector<std::string>{"a.txt"});
  }
}

// Waits up to 5 s for `pid` to end; kills it after that.
int waitending(pid_t pid) {
  // `pid` must be a child that has not been waited for yet. If waitpid fails, the loop ends and
  // this starting value is read as a normal exit with 0.
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "still running 5 s after the signal";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by a signal gives -1, as the time limit does, so callers that expect 128 + signal fail
  // in both cases.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the program with `arguments`, its standard error into `err`.
pid_t spawntavlo(std::vector<std::string> arguments, const std::string& err) {
  // Inserted before any pointer is taken, because an insertion moves the strings that argv points
  // to. The parameter is a copy, so the caller's list stays as it was.
  arguments.insert(arguments.begin(), tavlobinary());
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A file takes any amount of text, so the program cannot be held up by a full pipe while the
  // test waits for it. It is not cut to zero length on opening, so the caller should name a new
  // one.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed start is reported as -1; callers must check for it, since kill with -1 addresses
  // every process it may signal.
  return spawned == 0 ? pid : -1;
}

// Writes `count` inputs of 24 MB each into `dir`, each with an older
// output beside it, and returns the arguments that convert them 4 at a time.
std::vector<std::string> largebatch(const TempDir& dir, int count) {
  std::string text;
  while (text.size() < (size_t{24} << 20)) {
    // The current size in each line makes the lines differ from one another.
    text += "Prose for a batch that a signal ends, line " + std::to_string(text.size()) + "\n";
  }
  // "-v" matters to the signal test, which learns from the "wrote" lines which documents were
  // finished.
  std::vector<std::string> arguments = {"-v", "-j", "4"};
  for (int i = 0; i < count; ++i) {
    const std::string name = "in" + std::to_string(i);
    writefile(dir.file(name + ".txt"), text);
    writefile(dir.file(name + ".pdf"), "an older document " + std::to_string(i));
    arguments.push_back(dir.file(name + ".txt"));
  }
  return arguments;
}

// The new documents' temporary files in `dir`.
size_t temporaryfiles(const TempDir& dir) {
  size_t found = 0;
  // The comparison's true or false is added as 1 or 0.
  for (const std::string& name : folderentries(dir.path)) found += name.ends_with(".part");
  return found;
}

// Waits until at least `count` conversions are writing their documents.
void waitforwriting(const TempDir& dir, size_t count) {
  // Gives up after about 5 seconds; the check below then reports that too few conversions had
  // begun.
  for (int i = 0; i < 1000 && temporaryfiles(dir) < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(temporaryfiles(dir), count);
}

// SIGTERM while several large inputs convert at once: each conversion under
// way stops and keeps its old output, no other input starts, and no
// temporary file is left.
TEST(Tool, SignalDuringAParallelBatch) {
  constexpr int kInputs = 8;
  TempDir dir;
  // The log lies in a folder of its own, so that it is not counted among the inputs and outputs in
  // `dir`.
  TempDir logs;
  const pid_t pid = spawntavlo(largebatch(dir, kInputs), logs.file("err"));
  ASSERT_GT(pid, 0);
  // Two temporary files show that conversions really run side by side when the signal arrives.
  waitforwriting(dir, 2);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitending(pid), 128 + SIGTERM);
  const std::string err = readfile(logs.file("err"));
  EXPECT_EQ(temporaryfiles(dir), 0u);
  // Eight inputs and their eight outputs; one more would be something left behind.
  EXPECT_EQ(folderentries(dir.path).size(), 2 * size_t{kInputs});
  size_t stopped = 0;
  size_t lines = 0;
  for (int i = 0; i < kInputs; ++i) {
    const std::string name = "in" + std::to_string(i);
    const std::string output = readfile(dir.file(name + ".pdf"));
    const bool written =
        err.find("tavlo-pdf: wrote '" + dir.file(name + ".pdf") + "'\n") != std::string::npos;
    // A document that took its place before the signal is complete; every
    // other output is as it was.
    if (written) {
      EXPECT_EQ(checkpdf(output).error, "") << name;
    } else {
      EXPECT_EQ(output, "an older document " + std::to_string(i)) << name;
    }
    lines += written;
  }
  for (size_t at = err.find("tavlo-pdf: Interrupted.\n"); at != std::string::npos;
       at = err.find("tavlo-pdf: Interrupted.\n", at + 1)) {
    ++stopped;
  }
  EXPECT_GE(stopped, 1u) << err;
  // Each input started gave one line; those after the signal none.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), static_cast<long>(lines + stopped)) << err;
  // With 8 inputs and 4 jobs some inputs are still waiting when the signal comes. If all 8 had
  // given a line, the program would have gone on starting them.
  EXPECT_LT(lines + stopped, size_t{kInputs}) << err;
  // No more than four conversions can be under way at once, so no more than four can be
  // interrupted.
  EXPECT_LE(stopped, 4u) << err;
}

// A crash while conversions run on several threads removes the temporary
// file of each, whichever thread the crash came on. (The signal comes once
// every conversion has entered its temporary file: one that a thread
// creates while another thread crashes may stay behind.)
TEST(Tool, CrashDuringAParallelBatchLeavesNoTemporaryFile) {
  for (const int signal : {SIGSEGV, SIGBUS}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    TempDir logs;
    // Four inputs for four jobs, so every one of them is being converted when the signal is sent.
    const pid_t pid = spawntavlo(largebatch(dir, 4), logs.file("err"));
    ASSERT_GT(pid, 0);
    waitforwriting(dir, 4);
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    // Unlike after SIGTERM, the program must die by the signal itself once it has cleaned up, so
    // that its parent still sees a crash.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(temporaryfiles(dir), 0u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(readfile(dir.file("in" + std::to_string(i) + ".pdf")),
                "an older document " + std::to_string(i));
    }
  }
}

// A conversion held in a write to a FIFO that no one reads is stopped by
// signals on any thread as on the program's first one, and the messages of
// an input that ended meanwhile come after its own. A signal that comes
// during a write that has taken some bytes lets the write go on with the
// rest, which waits again: the next signal stops it.
TEST(Tool, SignalReachesAConversionHeldInAWrite) {
  const struct {
    const char* jobs;
    bool bconverted;  // b.txt, after a.txt, converted at the same time
  } cases[] = {{"1", false}, {"2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobs);
    TempDir dir;
    TempDir logs;
    std::string text;
    while (text.size() < 400000) text += "more than the pipe holds\n";
    writefile(dir.file("a.txt"), text);
    writefile(dir.file("b.txt"), "b\n");
    mkdir(dir.file("out").c_str(), 0755);
    // A FIFO stands where a.txt's document would go, so the conversion has to write into it, and
    // it blocks when the FIFO is full.
    ASSERT_EQ(mkfifo(dir.file("out/a.pdf").c_str(), 0644), 0);
    // Open for reading, never read.
    const int reader = open(dir.file("out/a.pdf").c_str(), O_RDONLY | O_NONBLOCK);
    // A reader must exist before the program opens the FIFO, as opening one for writing otherwise
    // waits or fails. O_NONBLOCK lets this side open without a writer.
    ASSERT_GE(reader, 0);
    const pid_t pid = spawntavlo(
        {"-v", "-j", c.jobs, "--output-dir", dir.file("out"), dir.file("a.txt"), dir.file("b.txt")},
        logs.file("err"));
    ASSERT_GT(pid, 0);
    int queued = 0;
    for (int i = 0; i < 1000; ++i) {
      // FIONREAD tells how many bytes lie in the FIFO without taking any out, so looking does not
      // let the held write go on.
      ioctl(reader, FIONREAD, &queued);
      // With two jobs it also waits until b.pdf is there, so that b.txt has been converted while
      // a.txt is stuck.
      if (queued >= 32000 && (!c.bconverted || pathexists(dir.file("out/b.pdf")))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(queued, 32000);
    for (int i = 0; i < 2; ++i) {
      // The pause before each signal gives the conversion time to settle into a waiting write.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(pid, SIGTERM);
    }
    EXPECT_EQ(waitending(pid), 128 + SIGTERM);
    // Closed only after the program has ended; without a reader the held write would fail by
    // itself, and the signal would prove nothing.
    close(reader);
    // Messages follow the order of the arguments, so a.txt's line comes first although b.txt was
    // finished earlier. With one job b.txt never starts, and has neither a line nor a document.
    std::string expected = "tavlo-pdf: Interrupted.\n";
    if (c.bconverted) expected += "tavlo-pdf: wrote '" + dir.file("out/b.pdf") + "'\n";
    EXPECT_EQ(readfile(logs.file("err")), expected);
    EXPECT_EQ(pathexists(dir.file("out/b.pdf")), c.bconverted);
  }
}

}  // namespace
