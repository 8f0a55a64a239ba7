// Bad input and faults, run as a person runs the program: for each case the
// message, the exit status, and that nothing but the output it names changed
// (not the input, not another file in its folder, not /dev/full).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "pdf_check.h"
#include "test_support.h"

namespace {

// Type, permission bits and contents (or link target) of every entry under
// a folder, keyed by relative path.
struct Entry {
  mode_t mode = 0;
  std::string content;
  bool operator==(const Entry& other) const {
    return mode == other.mode && content == other.content;
  }
};
using Tree = std::map<std::string, Entry>;

Entry entryof(const std::string& path) {
  Entry e;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return e;
  e.mode = info.st_mode;
  if (S_ISREG(info.st_mode)) e.content = readfile(path);
  if (S_ISLNK(info.st_mode)) e.content = std::filesystem::read_symlink(path).string();
  if (S_ISCHR(info.st_mode)) e.content = std::to_string(info.st_rdev);
  return e;
}

Tree snapshot(const std::string& root) {
  Tree tree;
  std::error_code error;  // a link loop is an entry like any other
  for (auto item = std::filesystem::recursive_directory_iterator(root, error);
       item != std::filesystem::recursive_directory_iterator(); item.increment(error)) {
    tree[item->path().lexically_relative(root).string()] = entryof(item->path().string());
  }
  return tree;
}

// Runs the program in `folder`, in a shell of its own after the commands
// `before` (limits), so that redirections among the arguments are its own.
RunResult tavlo(const std::string& folder, const std::string& arguments,
                const std::string& before = "") {
  return runcommand("cd " + shellquote(folder) + " && (" + before +
                    " exec env -u DISPLAY -u WAYLAND_DISPLAY " + shellquote(tavlobinary()) + " " +
                    arguments + ")");
}

const std::string kText = "A line (with parentheses) and a \\ backslash.\r\nSecond line\r\n";

struct BadCase {
  const char* name;
  // Lays out the folder (the program runs in it) and returns the arguments.
  std::function<std::string(const std::string& dir)> setup;
  int status;
  std::string message;  // standard error, {d} standing for the folder
  // The file the program is to write (relative); "" when nothing may change.
  std::string output{};
  // The pages the written document must have; 0 to skip counting.
  size_t pages = 0;
  // Shell commands run before the program, such as a lowered limit (with
  // the descriptors a test runner may leave open closed first).
  std::string before{};
};

const std::string kLongText = [] {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Line " + std::to_string(i) + " of a longer text.\n";
  return text;
}();

void put(const std::string& path, const std::string& bytes) { writefile(path, bytes); }

const BadCase kCases[] = {
    {"missing input", [](const std::string&) { return "none.txt"; }, 1,
     "tavlo-pdf: File 'none.txt' does not exist.\n"},
    {"missing input given to the tool", [](const std::string&) { return "-o out.pdf none.txt"; }, 1,
     "tavlo-pdf: File 'none.txt' does not exist.\n"},
    {"empty input",
     [](const std::string& d) {
       put(d + "/empty.txt", "");
       put(d + "/empty.pdf", "an older document");
       return "empty.txt";
     },
     1, "tavlo-pdf: File 'empty.txt' is empty.\n"},
    {"folder as input",
     [](const std::string& d) {
       mkdir((d + "/notes").c_str(), 0755);
       return "notes";
     },
     1, "tavlo-pdf: 'notes' is a folder.\n"},
    {"folder as input given to the tool",
     [](const std::string& d) {
       mkdir((d + "/notes").c_str(), 0755);
       return "-o out.pdf notes";
     },
     1, "tavlo-pdf: 'notes' is a folder.\n"},
    {"NULs and every byte value",
     [](const std::string& d) {
       std::string bytes(300, '\0');
       for (int round = 0; round < 8; ++round) {
         for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b * 7 + round) & 0xFF);
       }
       put(d + "/bytes.txt", bytes);
       return "bytes.txt";
     },
     0, "", "bytes.pdf"},
    {"one 50 MB line",
     [](const std::string& d) {
       std::string line;
       line.reserve(50u << 20);
       while (line.size() < (50u << 20)) line += "abc(def)gh\\ijk lmnopqrstuvwxyz0123456789.,;";
       put(d + "/line.txt", line);
       return "line.txt";
     },
     0, "", "line.pdf"},
    {"output folder missing",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "-o missing/out.pdf in.txt";
     },
     1, "tavlo-pdf: Cannot write 'missing/out.pdf': No such file or directory\n"},
    {"output is a folder",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       mkdir((d + "/in.pdf").c_str(), 0755);
       put(d + "/in.pdf/inside", "kept");
       return "in.txt";
     },
     1, "tavlo-pdf: 'in.pdf' is a folder.\n"},
    {"output on a full disk",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "-o /dev/full in.txt";
     },
     1, "tavlo-pdf: Cannot write '/dev/full': No space left on device\n"},
    {"output on a full disk through a link",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       symlink("/dev/full", (d + "/in.pdf").c_str());
       return "in.txt";
     },
     1, "tavlo-pdf: Cannot write 'in.pdf': No space left on device\n"},
    {"output is the input",
     [](const std::string& d) {
       put(d + "/letter.pdf", kText);
       return "letter.pdf";
     },
     1, "tavlo-pdf: Input and output are the same file: 'letter.pdf'.\n"},
    {"output is the input given to the tool",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "-o in.txt in.txt";
     },
     1, "tavlo-pdf: Input and output are the same file: 'in.txt'.\n"},
    {"output is the input through a link",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       symlink("in.txt", (d + "/in.pdf").c_str());
       return "in.txt";
     },
     1, "tavlo-pdf: Input and output are the same file: 'in.pdf'.\n"},
    {"output is the input through ./",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "-o ./in.txt in.txt";
     },
     1, "tavlo-pdf: Input and output are the same file: './in.txt'.\n"},
    {"output is the input through a folder's ..",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       mkdir((d + "/sub").c_str(), 0755);
       return "-o sub/../in.txt in.txt";
     },
     1, "tavlo-pdf: Input and output are the same file: 'sub/../in.txt'.\n"},
    {"read-only existing output",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       put(d + "/in.pdf", "an older document");
       chmod((d + "/in.pdf").c_str(), 0444);
       return "in.txt";
     },
     1, "tavlo-pdf: 'in.pdf' is read-only.\n"},
    // Nothing the person has is lost when a conversion fails: the old
    // output stays as it was, and no temporary file is left.
    {"empty standard input keeps the old output",
     [](const std::string& d) {
       put(d + "/out.pdf", "an older document");
       return "-o out.pdf - < /dev/null";
     },
     1, "tavlo-pdf: Standard input is empty.\n"},
    {"file-size limit keeps the old output",
     [](const std::string& d) {
       put(d + "/in.txt", kLongText);
       put(d + "/in.pdf", "an older document");
       return "in.txt";
     },
     1, "tavlo-pdf: Cannot write 'in.pdf': File too large\n", "", 0, "ulimit -f 4 &&"},
    {"too few descriptors",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       put(d + "/in.pdf", "an older document");
       return "in.txt";
     },
     1, "tavlo-pdf: Cannot write 'in.pdf': Too many open files\n", "", 0,
     "exec 3>&- 4>&- 5>&- && ulimit -n 4 &&"},
    {"too few descriptors for the character set",
     [](const std::string& d) {
       put(d + "/in.txt", "caf\xC3\xA9\n");
       put(d + "/in.pdf", "an older document");
       return "in.txt";
     },
     // The input, the output's folder and the new document take 3 to 5.
     1, "tavlo-pdf: Cannot convert text: Too many open files\n", "", 0,
     "exec 3>&- 4>&- 5>&- 6>&- && ulimit -n 6 &&"},
    {"standard output is the input",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "-o - in.txt >> in.txt";
     },
     1, "tavlo-pdf: Input and output are the same file: 'standard output'.\n"},
    {"standard output closed",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "-o - in.txt >&-";
     },
     1, "tavlo-pdf: Standard output is closed.\n"},
    {"output folder is a file",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "--output-dir in.txt in.txt";
     },
     2, "tavlo-pdf: 'in.txt' is not a folder.\n"},
    {"output is a pipe without a reader",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       mkfifo((d + "/in.pdf").c_str(), 0644);
       return "in.txt";
     },
     1, "tavlo-pdf: Cannot write 'in.pdf': it is a pipe with no reader.\n"},
    {"input is a pipe",
     [](const std::string& d) {
       mkfifo((d + "/in.txt").c_str(), 0644);
       return "-o out.pdf in.txt";
     },
     1, "tavlo-pdf: 'in.txt' is not a regular file; for a stream use - and standard input.\n"},
    {"input is a link loop",
     [](const std::string& d) {
       symlink("b.txt", (d + "/a.txt").c_str());
       symlink("a.txt", (d + "/b.txt").c_str());
       return "-o out.pdf a.txt";
     },
     1, "tavlo-pdf: Cannot read 'a.txt': Too many levels of symbolic links\n"},
    {"a file of /proc, whose size reads 0",
     [](const std::string&) { return "--output-dir . /proc/self/status"; }, 0, "", "status.pdf"},
    {"a batch would replace one of its inputs",
     [](const std::string& d) {
       mkdir((d + "/a").c_str(), 0755);
       put(d + "/a/s.txt", kText);
       put(d + "/a/s.pdf", "a text file that happens to end in .pdf");
       return "a/s.txt a/s.pdf";
     },
     1,
     "tavlo-pdf: 'a/s.pdf' is one of the inputs of this call; it is not replaced.\n"
     "tavlo-pdf: Input and output are the same file: 'a/s.pdf'.\n"},
    {"standard input and error closed",
     [](const std::string& d) {
       // Long enough that the output is open when the warning comes.
       put(d + "/in.txt", kLongText + kLongText + "caf\xC3\xA9 \xE6\x97\xA5 (a warning)\n");
       return "in.txt <&- 2>&-";
     },
     0, "", "in.pdf"},
    {"50,000 pages",
     [](const std::string& d) {
       std::string text;
       for (int i = 0; i < 50000; ++i) text += "\fpage " + std::to_string(i + 1) + "\r\n";
       put(d + "/pages.txt", text);
       return "pages.txt";
     },
     0, "", "pages.pdf", 50001},
};

TEST(Robustness, BadInputAndFaultsLoseNothing) {
  for (const BadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The sanitizers' own checks need descriptors of their own.
    if (kAddressSanitizer && c.before.find("ulimit -n") != std::string::npos) continue;
    TempDir dir;
    put(dir.file("unrelated.txt"), "a file nobody asked to touch");
    const std::string arguments = c.setup(dir.path);
    const Tree before = snapshot(dir.path);
    const Entry devfull = entryof("/dev/full");

    const RunResult run = tavlo(dir.path, arguments, c.before);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");

    Tree after = snapshot(dir.path);
    if (!c.output.empty()) {
      ASSERT_EQ(after.count(c.output), 1u) << "no output written";
      EXPECT_EQ(before.count(c.output), 0u);
      const CheckedPdf pdf = checkpdf(after[c.output].content);
      EXPECT_EQ(pdf.error, "");
      if (c.pages != 0) {
        EXPECT_EQ(pdf.pages.size(), c.pages);
      }
      after.erase(c.output);
    }
    EXPECT_TRUE(after == before) << "a file changed, appeared or went";
    EXPECT_TRUE(entryof("/dev/full") == devfull);
    EXPECT_TRUE(S_ISCHR(entryof("/dev/full").mode)) << "/dev/full is gone";
  }
}

// An input that grows while it is read is read to its end at that moment:
// the program stops at some end, never hangs, and the document is complete.
TEST(Robustness, InputGrowingWhileRead) {
  TempDir dir;
  const std::string input = dir.file("growing.txt");
  put(input, std::string(4 << 20, 'a') + "\r\n");
  std::atomic<bool> stop = false;
  const auto startsize = std::filesystem::file_size(input);
  std::thread grower([&] {
    std::ofstream out(input, std::ios::binary | std::ios::app);
    for (int i = 0; i < 200000 && !stop; ++i) {
      out << "more text " << i << "\r\n";
      out.flush();
    }
  });
  // The program starts once the file has begun to grow.
  while (std::filesystem::file_size(input) < startsize + 1000) std::this_thread::yield();
  const RunResult run = tavlo(dir.path, "growing.txt");
  stop = true;
  grower.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const CheckedPdf pdf = checkpdf(readfile(dir.file("growing.pdf")));
  ASSERT_EQ(pdf.error, "");
  // At least what was there at the start came through.
  size_t letters = 0;
  for (const CheckedPage& page : pdf.pages) {
    for (const std::string& line : page.lines) {
      letters += static_cast<size_t>(std::count(line.begin(), line.end(), 'a'));
    }
  }
  EXPECT_GE(letters, size_t{4} << 20);
}

// Two conversions to one output at once: each writes a file of its own and
// the last rename wins, so the output is always one whole document.
TEST(Robustness, ParallelRunsToOneOutput) {
  TempDir dir;
  put(dir.file("a.txt"), kLongText);
  put(dir.file("b.txt"), "Another text\n");
  for (int round = 0; round < 20; ++round) {
    const RunResult run =
        runcommand("cd " + shellquote(dir.path) + " && (" + shellquote(tavlobinary()) +
                   " --title A -o out.pdf a.txt & " + shellquote(tavlobinary()) +
                   " --title B -o out.pdf b.txt & wait) && ls -A");
    ASSERT_EQ(run.err, "");
    EXPECT_EQ(run.out, "a.txt\nb.txt\nout.pdf\n");
    const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
    ASSERT_EQ(pdf.error, "") << "round " << round;
    const std::string title = pdf.info.at("/Title");
    ASSERT_TRUE(title == "(A)" || title == "(B)") << title;
    EXPECT_EQ(pdf.pages.size(), title == "(A)" ? 7u : 1u);
  }
}

// A link put at the output path while the input is read does not lead the
// document into another file: the link is replaced, its target untouched.
TEST(Robustness, LinkPlantedDuringTheConversion) {
  TempDir dir;
  put(dir.file("victim.txt"), "precious");
  put(dir.file("out.pdf"), "an older document");
  const std::string fifo = dir.file("feed");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread planter([&] {
    std::ofstream feed(fifo, std::ios::binary);
    // More than a pipe holds: once written, the program is reading, past
    // its checks of the output path. Then the link goes in.
    for (int i = 0; i < 100; ++i) feed << kLongText;
    feed.flush();
    std::filesystem::remove(dir.file("out.pdf"));
    std::filesystem::create_symlink("victim.txt", dir.file("out.pdf"));
    feed << kText;
  });
  const RunResult run = tavlo(dir.path, "-o out.pdf - < feed");
  planter.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(dir.file("victim.txt")), "precious");
  EXPECT_TRUE(S_ISREG(entryof(dir.file("out.pdf")).mode));
  EXPECT_EQ(checkpdf(readfile(dir.file("out.pdf"))).error, "");
}

// A line with no end grows until memory runs out: a message, status 1, the
// old output kept, no abort.
TEST(Robustness, MemoryRunsOutOnALineWithoutEnd) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  }
  TempDir dir;
  put(dir.file("out.pdf"), "an older document");
  const RunResult run = tavlo(dir.path, "-o out.pdf - < /dev/zero", "ulimit -v 1000000 &&");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("tavlo-pdf: Not enough memory for a line of ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - 8), " bytes.\n") << run.err;
  EXPECT_EQ(readfile(dir.file("out.pdf")), "an older document");
  EXPECT_EQ(folderentries(dir.path), std::vector<std::string>{"out.pdf"});
}

// A fontconfig configuration of the test's own (FONTCONFIG_FILE): the
// system's fonts, and with `copy` first a folder with a copy of Liberation
// Serif that wins the match for its family. fontconfig writes the caches
// it makes in the test's folder, never the system's.
struct FontFolder {
  TempDir dir;
  std::string font;  // the copy's path
  bool ready = false;
  std::string environment() const {
    return "export FONTCONFIG_FILE=" + shellquote(dir.file("fonts.conf")) + " &&";
  }
  explicit FontFolder(bool copy) {
    mkdir(dir.file("fonts").c_str(), 0755);
    mkdir(dir.file("cache").c_str(), 0755);
    put(dir.file("fonts.conf"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n  <dir>" +
            dir.file("fonts") +
            "</dir>\n  <dir>/usr/share/fonts</dir>\n"
            "  <cachedir>" +
            dir.file("cache") +
            "</cachedir>\n"
            "  <cachedir>/var/cache/fontconfig</cachedir>\n</fontconfig>\n");
    ready = !copy;
    const std::string installed =
        runcommand("fc-match -f '%{file}' 'Liberation Serif:style=Regular'").out;
    if (!copy || installed.find("LiberationSerif-Regular") == std::string::npos) return;
    font = dir.file("fonts/LiberationSerif-Regular.ttf");
    put(font, readfile(installed));
    // fontconfig reads the copy now, while it is whole, and keeps what it
    // found in its cache: the faults below come after, as they would to
    // an installed font.
    ready = runcommand(environment() + " fc-match -f '%{file}' 'Liberation Serif'").out == font;
  }
};

// The offset and length of a table of a TrueType font.
std::pair<size_t, size_t> fonttable(const std::string& font, const char* name) {
  const auto number = [&](size_t at, size_t bytes) {
    size_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
      value = value << 8 | static_cast<unsigned char>(font[at + i]);
    return value;
  };
  for (size_t i = 0; i < number(4, 2); ++i) {
    const size_t record = 12 + 16 * i;
    if (font.compare(record, 4, name) == 0) return {number(record + 8, 4), number(record + 12, 4)};
  }
  return {0, 0};
}

void fill(std::string& font, const char* table, bool zeros) {
  const auto [offset, length] = fonttable(font, table);
  uint32_t state = 12345;
  for (size_t i = offset; i < offset + length; ++i) {
    state = state * 1103515245 + 12345;
    font[i] = zeros ? '\0' : static_cast<char>(state >> 16);
  }
}

struct FontDamage {
  const char* name;
  std::function<void(std::string& font)> damage;
};

const FontDamage kDamages[] = {
    {"glyph index (loca) of zeros", [](std::string& f) { fill(f, "loca", true); }},
    {"head.indexToLocFormat flipped",
     [](std::string& f) { f[fonttable(f, "head").first + 51] ^= 1; }},
    {"outlines (glyf) of garbage", [](std::string& f) { fill(f, "glyf", false); }},
    {"head.unitsPerEm 0",
     [](std::string& f) {
       const size_t head = fonttable(f, "head").first;
       f[head + 18] = f[head + 19] = '\0';
     }},
    {"post table of garbage", [](std::string& f) { fill(f, "post", false); }},
    {"name table of garbage", [](std::string& f) { fill(f, "name", false); }},
};

// The dark pixels in the upper half of a page rendered at 50 dots per
// inch: where the text is, above the page number.
size_t inkabove(const std::string& pdf) {
  const RunResult render = runcommand("pdftoppm -r 50 -gray -f 1 -l 1 " + shellquote(pdf));
  std::istringstream in(render.out);
  std::string magic;
  size_t width = 0;
  size_t height = 0;
  int maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  const std::string pixels = render.out.substr(static_cast<size_t>(in.tellg()));
  size_t dark = 0;
  for (size_t i = 0; i < std::min(pixels.size(), width * (height / 2)); ++i) {
    if (static_cast<unsigned char>(pixels[i]) < 128) ++dark;
  }
  return dark;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A Polish line: it needs the font module.
const std::string kPolish = "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig.\n";

// A damaged font first in the chain is skipped, with one warning naming its
// file: the text is drawn, and can be copied, with the next font.
TEST(Robustness, DamagedFontsAreSkipped) {
  if (runcommand("pdftoppm -v && pdftotext -v").status != 0) GTEST_SKIP() << "no poppler-utils";
  for (const FontDamage& c : kDamages) {
    SCOPED_TRACE(c.name);
    FontFolder fonts(true);
    if (!fonts.ready) GTEST_SKIP() << "Liberation Serif is not installed";
    std::string bytes = readfile(fonts.font);
    c.damage(bytes);
    put(fonts.font, bytes);
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20; ++i) text += kPolish;
    put(dir.file("in.txt"), text);
    const RunResult run = tavlo(dir.path, "in.txt", fonts.environment());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        occurrences(run.err, "tavlo-pdf: The font file '" + fonts.font + "' cannot be used ("), 1u)
        << run.err;
    EXPECT_EQ(occurrences(run.err, "\n"), 1u) << run.err;
    const std::string pdf = readfile(dir.file("in.pdf"));
    EXPECT_EQ(checkpdf(pdf).error, "");
    EXPECT_EQ(pdf.find("+LiberationSerif"), std::string::npos);
    EXPECT_NE(pdf.find("+DejaVuSans"), std::string::npos);
    const RunResult copied =
        runcommand("pdftotext -enc UTF-8 " + shellquote(dir.file("in.pdf")) + " -");
    EXPECT_NE(copied.out.find(kPolish), std::string::npos) << copied.out;
    EXPECT_GT(inkabove(dir.file("in.pdf")), 1000u);
  }
}

// A font cut short while a conversion uses it (a copy over it, an upgrade)
// cannot stop the conversion: the program read it whole when it opened it.
TEST(Robustness, FontTruncatedDuringTheConversion) {
  FontFolder fonts(true);
  if (!fonts.ready) GTEST_SKIP() << "Liberation Serif is not installed";
  TempDir dir;
  std::string text;
  while (text.size() < (size_t{20} << 20)) text += kPolish;
  put(dir.file("in.txt"), text);
  std::atomic<bool> done = false;
  RunResult run;
  std::thread conversion([&] {
    run = tavlo(dir.path, "in.txt", fonts.environment());
    done = true;
  });
  // Pages drawn with the font are being written.
  const auto writing = [&] {
    for (const std::string& name : folderentries(dir.path)) {
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
        std::error_code error;
        return std::filesystem::file_size(dir.file(name), error) > (size_t{256} << 10);
      }
    }
    return false;
  };
  while (!done && !writing()) std::this_thread::yield();
  EXPECT_FALSE(done) << "the conversion ended before the font could be cut";
  EXPECT_EQ(truncate(fonts.font.c_str(), 0), 0);
  conversion.join();
  EXPECT_EQ(run.status, 0) << run.err;  // -1 for a signal
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(folderentries(dir.path), (std::vector<std::string>{"in.pdf", "in.txt"}));
  const std::string pdf = readfile(dir.file("in.pdf"));
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
  EXPECT_NE(pdf.find("+LiberationSerif"), std::string::npos);
}

// Memory running out while the fonts load (the module, fontconfig, a face)
// fails the conversion and keeps the old output; it never gives a document
// of "?" or of boxes, nor a crash. Over a range of address-space limits,
// from the least the program starts with to where Chinese text converts.
TEST(Robustness, MemoryRunsOutWhileFontsLoad) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  }
  // Were fontconfig to make caches of fewer fonts for want of memory, they
  // would be the test's.
  FontFolder fonts(false);
  TempDir dir;
  const std::string line = "天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳";
  std::string text;
  for (int i = 0; i < 100; ++i) text += line + "\n";
  put(dir.file("in.txt"), text);
  const auto limit = [&](size_t kib) {
    return fonts.environment() + " ulimit -v " + std::to_string(kib) + " &&";
  };
  constexpr size_t kStep = 128;
  size_t kib = 2048;
  while (kib < 65536 && tavlo(dir.path, "--version", limit(kib)).status != 0) kib += kStep;
  ASSERT_LT(kib, 65536u) << "the program does not start";
  size_t failed = 0;
  size_t succeeded = 0;
  for (; succeeded < 8 && kib < (size_t{512} << 10); kib += kStep) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    put(dir.file("in.pdf"), "an older document");
    const RunResult run = tavlo(dir.path, "in.txt", limit(kib));
    // fontconfig says on its own when its configuration cannot be read.
    std::string said;
    std::istringstream lines(run.err);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("Fontconfig ", 0) != 0) said += l + "\n";
    }
    EXPECT_EQ(folderentries(dir.path), (std::vector<std::string>{"in.pdf", "in.txt"}));
    if (run.status == 1) {
      ++failed;
      succeeded = 0;
      EXPECT_EQ(said, "tavlo-pdf: Not enough memory.\n");
      EXPECT_EQ(readfile(dir.file("in.pdf")), "an older document");
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    ++succeeded;
    EXPECT_EQ(said, "");
    const RunResult copied =
        runcommand("pdftotext -enc UTF-8 " + shellquote(dir.file("in.pdf")) + " -");
    EXPECT_NE(copied.out.find(line), std::string::npos) << copied.out;
  }
  EXPECT_GT(failed, 0u);
  EXPECT_EQ(succeeded, 8u);
}

// As root, /dev/stdout is written through, never replaced: in a private
// mount namespace with a /dev of its own, so that a fault could not touch
// the machine's.
TEST(Robustness, DevStdoutAsRootStaysALink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (runcommand("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespace here";
  TempDir dir;
  put(dir.file("in.txt"), kText);
  // Standard output appends to a file that already holds something.
  put(dir.file("log"), "earlier\n");
  const RunResult run =
      runcommand("cd " + shellquote(dir.path) + " && unshare -m sh -c " +
                 shellquote("mount -t tmpfs tmpfs /dev && ln -s /proc/self/fd/1 /dev/stdout && " +
                            shellquote(tavlobinary()) + " -o /dev/stdout in.txt >> log; echo $?; " +
                            "readlink /dev/stdout"));
  EXPECT_EQ(run.out, "0\n/proc/self/fd/1\n") << run.err;
  const std::string log = readfile(dir.file("log"));
  ASSERT_EQ(log.rfind("earlier\n%PDF-1.2\r", 0), 0u);
  EXPECT_EQ(checkpdf(log.substr(8)).error, "");
}

// Whether `pdf` is a whole document whose text was drawn with an embedded
// font, as only the font module gives.
void expectembedded(const std::string& pdf) {
  const CheckedPdf checked = checkpdf(pdf);
  EXPECT_EQ(checked.error, "");
  EXPECT_FALSE(fontnames(checked).empty()) << "no font embedded: the module was not loaded";
}

// Puts a copy of the library whose loading creates the file named by
// TAVLO_PLANTED_MARKER at `path`.
void plantmodule(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::copy_file(TAVLO_PLANTED_MODULE, path);
}

// Without /proc (a container, a chroot, early boot) the program cannot read
// its own path from /proc/self/exe. It still loads its font module and
// starts its window program only from where they were installed, never from
// the current folder: each run is in a private mount namespace with an empty
// /proc, from a folder that holds a module at ./tavlo-fonts.so and a module
// and a window program at ../libexec/tavlo-pdf/, any of which leaves a
// marker when it runs.
TEST(Robustness, WithoutProcOnlyInstalledCodeRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  // The sanitizers' run time reads the program's name and threads in /proc.
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs /proc";
  if (runcommand("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespace here";
  struct Case {
    const char* name;
    std::string program;  // as started from the current folder
    std::string arguments;
    std::string display;  // DISPLAY, or "" for none
    int status;
    std::string message;
    std::string output;  // the document written, or "" for none
  };
  TempDir dir;
  const std::string work = dir.file("work");
  std::filesystem::create_directories(work);
  const std::vector<Case> cases = {
      {"the program by its full path", tavlobinary(), "polish.txt", "", 0, "", "polish.pdf"},
      // The kernel was given a path relative to the current folder.
      {"the program by a relative path", std::filesystem::relative(tavlobinary(), work).string(),
       "polish.txt", "", 0, "", "polish.pdf"},
      // A path that is no file starts the window program where a display is
      // named; this one cannot be reached, so the start goes on without it.
      {"the window program started", tavlobinary(), "missing.txt", ":9999", 1,
       "tavlo-pdf: File 'missing.txt' does not exist.\n", ""},
#ifdef TAVLO_WINDOW_BINARY
      // Without a display the window program converts as tavlo-pdf does,
      // with the module from its own folder.
      {"the window program converting", TAVLO_WINDOW_BINARY, "--open polish.txt", "", 0, "",
       "polish.pdf"},
#endif
  };
  const std::string marker = dir.file("planted-code-ran");
  plantmodule(work + "/tavlo-fonts.so");
  plantmodule(dir.file("libexec/tavlo-pdf/tavlo-fonts.so"));
  put(dir.file("libexec/tavlo-pdf/tavlo-pdf-window"), "#!/bin/sh\n: > \"$TAVLO_PLANTED_MARKER\"\n");
  chmod(dir.file("libexec/tavlo-pdf/tavlo-pdf-window").c_str(), 0755);
  // Runs `start` (shell words) from the work folder with /proc hidden.
  const auto withoutproc = [&](const std::string& start) {
    return runcommand("cd " + shellquote(work) + " && unshare -m sh -c " +
                      shellquote("mount -t tmpfs tmpfs /proc && test ! -e /proc/self/exe && "
                                 "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                 "TAVLO_PLANTED_MARKER=" +
                                 shellquote(marker) + " " + start));
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(work + "/polish.txt", kPolish);
    std::filesystem::remove(work + "/polish.pdf");
    const std::string display = c.display.empty() ? "" : "DISPLAY=" + c.display + " ";
    const RunResult run = withoutproc(display + shellquote(c.program) + " " + c.arguments);
    EXPECT_FALSE(pathexists(marker)) << "code from the current folder ran";
    std::filesystem::remove(marker);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.message);
    if (!c.output.empty()) expectembedded(readfile(work + "/" + c.output));
  }

  // Started from an open file, the program has neither /proc nor a path
  // that leads to it (AT_EXECFN is /dev/fd/N, itself a link into /proc): it
  // looks where it was built to be installed, nowhere else.
  if (runcommand("command -v python3").status != 0)
    GTEST_SKIP() << "no python3 to start from a file";
  if (pathexists(TAVLO_INSTALLED_MODULE)) GTEST_SKIP() << "the program is installed here";
  put(work + "/polish.txt", kPolish);
  std::filesystem::remove(work + "/polish.pdf");
  const RunResult run = withoutproc(
      "python3 -c 'import os, sys; "
      "os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)' " +
      shellquote(tavlobinary()) + " polish.txt");
  EXPECT_FALSE(pathexists(marker)) << "code from the current folder ran";
  EXPECT_EQ(run.status, 0);
  const std::string first = run.err.substr(0, run.err.find('\n') + 1);
  EXPECT_EQ(first,
            std::string("tavlo-pdf: Cannot load the fonts for text outside Windows-1252: '") +
                TAVLO_INSTALLED_MODULE +
                "': cannot open shared object file: No such file or directory\n");
  EXPECT_EQ(checkpdf(readfile(work + "/polish.pdf")).error, "");
}

// The font module belongs in libexec/tavlo-pdf/ beside the program's bin/;
// one beside the program itself is never loaded. When the module cannot be
// loaded from its place, or is of another version than the program, the
// one warning line names that place and why, and the text converts with
// "?". A copy of the program in a folder of its own, with a module beside
// it, and each kind of trouble at its place.
TEST(Robustness, ModuleLoadsOnlyFromItsPlace) {
  struct Case {
    const char* name;
    std::function<void(const std::string& place)> setup;
    std::string reason;  // after the path; "" for the loader's own words
    bool loaded;         // whether what is at the place was loaded
  };
  const Case cases[] = {
      {"no module", [](const std::string&) {},
       "cannot open shared object file: No such file or directory", false},
      {"not a library", [](const std::string& place) { put(place, std::string(200, 'x')); }, "",
       false},
      {"a library without the services", [](const std::string& place) { plantmodule(place); },
       "not a font services module", true},
      {"a module of another version",
       [](const std::string& place) {
         std::filesystem::copy_file(TAVLO_FOREIGN_VERSION_MODULE, place);
       },
       "a font services module of another version", true},
      {"a module whose table is of another size",
       [](const std::string& place) {
         std::filesystem::copy_file(TAVLO_FOREIGN_SIZE_MODULE, place);
       },
       "a font services module of another version", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::create_directories(dir.file("libexec/tavlo-pdf"));
    std::filesystem::copy_file(tavlobinary(), dir.file("bin/tavlo-pdf"));
    plantmodule(dir.file("bin/tavlo-fonts.so"));
    // The program names its real place, whatever links lead to the folder.
    const std::string place =
        std::filesystem::canonical(dir.file("libexec/tavlo-pdf")).string() + "/tavlo-fonts.so";
    c.setup(place);
    put(dir.file("polish.txt"), kPolish);
    const std::string marker = dir.file("planted-code-ran");

    const RunResult run =
        runcommand("cd " + shellquote(dir.path) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                   "TAVLO_PLANTED_MARKER=" + shellquote(marker) + " bin/tavlo-pdf polish.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(pathexists(marker), c.loaded);
    const std::string first = run.err.substr(0, run.err.find('\n') + 1);
    const std::string start =
        "tavlo-pdf: Cannot load the fonts for text outside Windows-1252: '" + place + "': ";
    EXPECT_EQ(first.rfind(start, 0), 0u) << run.err;
    if (!c.reason.empty()) {
      EXPECT_EQ(first, start + c.reason + "\n");
    }
    EXPECT_GT(first.size(), start.size() + 1) << "no reason given";
    // The second and last line: the characters drawn as "?".
    const std::string rest = run.err.substr(first.size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << run.err;
    EXPECT_NE(rest.find(" characters not in Windows-1252 were replaced by '?'.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(checkpdf(readfile(dir.file("polish.pdf"))).error, "");
  }
}

// Every name the file system takes for the output can be written, whether
// the file is there or not: the new document's temporary name is short
// whatever the output's, and is made relative to the output's folder.
TEST(Robustness, LongestOutputNames) {
  TempDir dir;
  put(dir.file("in.txt"), kText);
  const std::string longest = std::string(251, 'n') + ".pdf";
  ASSERT_EQ(longest.size(), 255u);
  // Folders of up to 200-byte names down to a path of about 4080 bytes,
  // near the system's limit of 4095.
  std::string deep = dir.path;
  // The room left for one more folder's name, with its slash and the
  // output's own.
  const auto room = [&] { return 4080 - static_cast<long>(deep.size() + 1 + 1 + longest.size()); };
  while (room() > 0) {
    deep.append(1, '/').append(static_cast<size_t>(std::min(room(), 200L)), 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  const std::string deepoutput = deep + "/" + longest;
  ASSERT_GE(deepoutput.size(), 4000u);
  ASSERT_LE(deepoutput.size(), 4080u);

  // The one-file start names its output after the input: 251 bytes and .txt.
  const std::string namedinput = std::string(251, 'n') + ".txt";
  put(dir.file(namedinput), kText);
  const struct {
    const char* name;
    std::string arguments;
    std::string output;
  } cases[] = {
      {"a 255-byte name", "-o " + shellquote(longest) + " in.txt", dir.file(longest)},
      {"a 255-byte name from the input's", shellquote(namedinput), dir.file(longest)},
      {"a path of about 4000 bytes", "-o " + shellquote(deepoutput) + " in.txt", deepoutput},
  };
  for (const auto& c : cases) {
    for (const bool exists : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (exists ? ", existing" : ", new"));
      std::remove(c.output.c_str());
      if (exists) put(c.output, "an older document");
      const RunResult run = tavlo(dir.path, c.arguments);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(checkpdf(readfile(c.output)).error, "");
      const std::string folder = c.output.substr(0, c.output.rfind('/'));
      for (const std::string& name : folderentries(folder)) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
      }
    }
  }
}

// A program started through the shell in `folder` (with no core file on a
// crash), reading the returned pipe when `withpipe` is set. Its process is
// the shell's, which becomes it.
struct Started {
  pid_t pid = -1;
  int input = -1;  // the pipe to its standard input, or -1
};

Started start(const std::string& folder, const std::string& command, bool withpipe) {
  Started started;
  int pipefd[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withpipe) {
    if (pipe(pipefd) != 0) return started;
    posix_spawn_file_actions_adddup2(&actions, pipefd[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  }
  std::string shell = "/bin/sh";
  std::string dashc = "-c";
  std::string script = "cd " + shellquote(folder) + " && ulimit -c 0 && exec " + command;
  char* argv[] = {shell.data(), dashc.data(), script.data(), nullptr};
  if (posix_spawn(&started.pid, shell.c_str(), &actions, nullptr, argv, environ) != 0) {
    started.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (withpipe) {
    close(pipefd[0]);
    started.input = pipefd[1];
  }
  return started;
}

std::string programcommand(const std::string& arguments) {
  return "env -u DISPLAY -u WAYLAND_DISPLAY " + shellquote(tavlobinary()) + " " + arguments;
}

// Waits for `done` for up to a minute, looking every millisecond.
bool waitfor(const std::function<bool()>& done) {
  for (int i = 0; i < 60000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The names in a folder that end in ".part".
std::vector<std::string> partfiles(const std::string& folder) {
  std::vector<std::string> parts;
  for (const std::string& name : folderentries(folder)) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) parts.push_back(name);
  }
  return parts;
}

// A crash in the middle of a conversion removes the new document's
// temporary file, and the process still dies by the signal that crashed it.
TEST(Robustness, CrashLeavesNoPartialFile) {
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    put(dir.file("out.pdf"), "an older document");
    const Started program = start(dir.path, programcommand("-o out.pdf -"), true);
    ASSERT_GT(program.pid, 0);
    std::string text;
    while (text.size() < 200000) text += "a line of text\n";
    ASSERT_EQ(write(program.input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The new document's file is there: the conversion is writing it.
    EXPECT_TRUE(waitfor([&] { return partfiles(dir.path).size() == 1; }));
    kill(program.pid, signal);
    int status = 0;
    waitpid(program.pid, &status, 0);
    close(program.input);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(readfile(dir.file("out.pdf")), "an older document");
    EXPECT_EQ(folderentries(dir.path), std::vector<std::string>{"out.pdf"});
  }
}

// The number of the system call the process `pid` is in, from /proc (-1 when it
// runs or is gone).
long currentsyscall(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(file >> number)) return -1;
  return number;
}

// The child of a process (the program strace runs), or -1 before it has one.
pid_t childof(pid_t parent) {
  std::ifstream file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
  pid_t child = -1;
  if (!(file >> child)) return -1;
  return child;
}

// System calls that strace holds the program in for three seconds, on the
// way in or on the way out, the first time it makes one of them; and their
// numbers, to see from /proc that the program is there.
struct HeldCalls {
  const char* names;
  const char* delay;  // "delay_enter" or "delay_exit"
  std::vector<long> numbers;
};

// Runs the program with `arguments` in `folder` under strace, held in the
// first of the calls `held`, and sends it `signal` there. Returns its exit
// status (-1 when it did not exit) and what it printed on standard error.
RunResult runheld(const std::string& folder, const HeldCalls& held, const std::string& arguments,
                  int signal) {
  TempDir logs;
  // LeakSanitizer's check at the end cannot run under strace.
  const Started tracer = start(
      folder,
      "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o /dev/null -e "
      "trace=" +
          std::string(held.names) + " -e inject=" + held.names + ":" + held.delay +
          "=3000000:when=1 " + programcommand(arguments) + " 2>" + shellquote(logs.file("err")),
      false);
  RunResult result;
  if (tracer.pid <= 0) return result;
  pid_t program = -1;
  const bool reached = waitfor([&] {
    program = childof(tracer.pid);
    const long number = program > 0 ? currentsyscall(program) : -1;
    return std::find(held.numbers.begin(), held.numbers.end(), number) != held.numbers.end();
  });
  EXPECT_TRUE(reached) << "the program never reached " << held.names;
  if (reached) kill(program, signal);
  int status = 0;
  waitpid(tracer.pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.err = readfile(logs.file("err"));
  return result;
}

// A signal while the new document is flushed to disk, or while it is
// renamed over the old one: before the rename the old output stays and the
// status tells the signal; once the document is in place the conversion has
// completed, and in a batch converted one input at a time the next input is
// not started. (strace holds the program's first thread, where -j 1 runs the
// conversions.)
TEST(Robustness, SignalAtTheEndOfAConversion) {
  if (runcommand("strace -V").status != 0) GTEST_SKIP() << "needs strace";
  const HeldCalls flush = {"fsync,fdatasync", "delay_enter", {SYS_fsync, SYS_fdatasync}};
  const HeldCalls rename = {"renameat,renameat2", "delay_enter", {SYS_renameat, SYS_renameat2}};
  const struct {
    const char* name;
    const HeldCalls& held;
    int signal;
    const char* inputs;
    int status;
    bool replaced;  // a.pdf is the new document
  } cases[] = {
      {"SIGTERM in the flush", flush, SIGTERM, "a.txt", 128 + SIGTERM, false},
      {"SIGINT in the flush", flush, SIGINT, "a.txt", 128 + SIGINT, false},
      {"SIGTERM in the rename", rename, SIGTERM, "a.txt", 0, true},
      {"SIGHUP in the rename of a batch's first", rename, SIGHUP, "-j 1 a.txt b.txt", 128 + SIGHUP,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    put(dir.file("a.txt"), kLongText);
    put(dir.file("b.txt"), kText);
    put(dir.file("a.pdf"), "an older document");
    const RunResult run =
        runheld(dir.path, c.held, std::string("--output-dir . ") + c.inputs, c.signal);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.replaced) {
      EXPECT_EQ(checkpdf(readfile(dir.file("a.pdf"))).error, "");
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(readfile(dir.file("a.pdf")), "an older document");
      EXPECT_EQ(run.err, "tavlo-pdf: Interrupted.\n");
    }
    // Not a file more: no temporary, and no b.pdf after the signal.
    EXPECT_EQ(folderentries(dir.path), (std::vector<std::string>{"a.pdf", "a.txt", "b.txt"}));
  }
}

// Standard output takes the whole document in one write; a signal that
// comes as that write returns still fails the conversion, as the signal
// flag is looked at once more before it is declared done.
TEST(Robustness, SignalAfterTheLastWriteToAStream) {
  if (runcommand("strace -V").status != 0) GTEST_SKIP() << "needs strace";
  const HeldCalls write = {"write", "delay_exit", {SYS_write}};
  TempDir dir;
  put(dir.file("a.txt"), kLongText);
  const RunResult run = runheld(dir.path, write, "-o - a.txt > a.pdf", SIGTERM);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.err, "tavlo-pdf: Interrupted.\n");
  // The document had gone out whole; the status says it was not declared
  // done.
  EXPECT_EQ(checkpdf(readfile(dir.file("a.pdf"))).error, "");
}

// The font services module cut to nothing under a running conversion that
// needs it: the program completes or dies of the fault, and in every case
// leaves no temporary file, and the old output or a whole new document.
TEST(Robustness, FontModuleTruncatedDuringAConversion) {
  TempDir dir;
  // The program and its module laid out as installed, so that the build's
  // own module stays whole.
  const std::string bin = dir.file("bin");
  const std::string module = bin + "/" + TAVLO_MODULE_FOLDER + "/tavlo-fonts.so";
  std::filesystem::create_directories(std::filesystem::path(module).parent_path());
  std::filesystem::copy_file(tavlobinary(), bin + "/tavlo-pdf");
  std::filesystem::copy_file(TAVLO_FONTS_MODULE_FILE, module);
  const std::string work = dir.file("work");
  mkdir(work.c_str(), 0755);
  // About 40 MB of Arabic, which is shaped and read right to left.
  std::string text;
  const std::string line =
      "\xD9\x81\xD9\x8A \xD8\xA7\xD9\x84\xD8\xA8\xD8\xAF\xD8\xA1 \xD9\x83\xD8\xA7\xD9\x86 "
      "\xD8\xA7\xD9\x84\xD9\x83\xD9\x84\xD9\x85\xD8\xA9 \xD9\x88\xD8\xA7\xD9\x84\xD9\x83\xD9\x84"
      "\xD9\x85\xD8\xA9 \xD9\x83\xD8\xA7\xD9\x86\xD8\xAA \xD8\xB9\xD9\x86\xD8\xAF "
      "\xD8\xA7\xD9\x84\xD9\x84\xD9\x87 123\n";
  text.reserve(40u << 20);
  while (text.size() < (40u << 20)) text += line;
  put(work + "/in.txt", text);
  put(work + "/in.pdf", "an older document");
  const Started program =
      start(work,
            "env -u DISPLAY -u WAYLAND_DISPLAY " + shellquote(bin + "/tavlo-pdf") +
                " -o in.pdf in.txt 2>/dev/null",
            false);
  ASSERT_GT(program.pid, 0);
  // The module is loaded and the document well begun.
  const bool running = waitfor([&] {
    std::ifstream maps("/proc/" + std::to_string(program.pid) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)),
                             std::istreambuf_iterator<char>());
    const std::vector<std::string> parts = partfiles(work);
    struct stat info {};
    return mapped.find("tavlo-fonts.so") != std::string::npos && parts.size() == 1 &&
           stat((work + "/" + parts[0]).c_str(), &info) == 0 && info.st_size > (1 << 16);
  });
  EXPECT_TRUE(running);
  EXPECT_EQ(truncate(module.c_str(), 0), 0);
  int status = 0;
  waitpid(program.pid, &status, 0);
  const bool died =
      WIFSIGNALED(status) && (WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGSEGV);
  const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(died || completed) << status;
  RecordProperty("outcome", died ? strsignal(WTERMSIG(status)) : "completed");
  if (completed) {
    EXPECT_EQ(checkpdf(readfile(work + "/in.pdf")).error, "");
  } else {
    EXPECT_EQ(readfile(work + "/in.pdf"), "an older document");
  }
  EXPECT_EQ(folderentries(work), (std::vector<std::string>{"in.pdf", "in.txt"}));
}

// What an ordinary user may and may not do. The test command makes the
// user; elsewhere these cases are skipped.
struct AsUser : ::testing::Test {
  static constexpr const char* kUser = "tavlo-tester";
  TempDir dir;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as " << kUser;
    if (runcommand(std::string("id -u ") + kUser).status != 0) {
      GTEST_SKIP() << "no user " << kUser << " (bash build.sh test makes one)";
    }
    chmod(dir.path.c_str(), 0777);
    if (run("--version").status != 0) {
      GTEST_SKIP() << kUser << " cannot run " << tavlobinary();
    }
  }

  // Runs the program as the user, in a shell of the user's, so that the
  // user's own redirections (in `arguments`) open the files.
  RunResult run(const std::string& arguments) const {
    return runcommand("cd " + shellquote(dir.path) + " && runuser -u " + kUser + " -- sh -c " +
                      shellquote("exec env -u DISPLAY -u WAYLAND_DISPLAY " +
                                 shellquote(tavlobinary()) + " " + arguments));
  }
};

TEST_F(AsUser, StreamsAndPermissions) {
  put(dir.file("in.txt"), kText);
  chmod(dir.file("in.txt").c_str(), 0644);
  // A file of root's in the user's folder is read-only to the user.
  put(dir.file("rootsfile.pdf"), "root's document");
  chmod(dir.file("rootsfile.pdf").c_str(), 0644);
  const RunResult readonly = run("-o rootsfile.pdf in.txt");
  EXPECT_EQ(readonly.status, 1);
  EXPECT_EQ(readonly.err, "tavlo-pdf: 'rootsfile.pdf' is read-only.\n");
  EXPECT_EQ(readfile(dir.file("rootsfile.pdf")), "root's document");

  // Standard output by the names of its descriptor, a file of the user's.
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const RunResult streamed = run(std::string("-o ") + name + " in.txt > streamed.pdf");
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(checkpdf(readfile(dir.file("streamed.pdf"))).error, "");
  }

  // Inputs the user may not read.
  put(dir.file("secret.txt"), kText);
  chmod(dir.file("secret.txt").c_str(), 0600);
  const RunResult secret = run("-o out.pdf secret.txt");
  EXPECT_EQ(secret.err, "tavlo-pdf: Cannot read 'secret.txt': Permission denied\n");
  mkdir(dir.file("closed").c_str(), 0700);
  put(dir.file("closed/in.txt"), kText);
  const RunResult closed = run("-o out.pdf closed/in.txt");
  EXPECT_EQ(closed.err, "tavlo-pdf: Cannot read 'closed/in.txt': Permission denied\n");
  EXPECT_FALSE(pathexists(dir.file("out.pdf")));

  // A folder that takes no new file from the user, holding a file the user
  // may write: that file is written in place.
  mkdir(dir.file("fixed").c_str(), 0755);
  put(dir.file("fixed/out.pdf"), "an older document");
  ASSERT_EQ(runcommand(std::string("chown ") + kUser + " " + shellquote(dir.file("fixed/out.pdf")))
                .status,
            0);
  const RunResult inplace = run("-o fixed/out.pdf in.txt");
  EXPECT_EQ(inplace.status, 0) << inplace.err;
  EXPECT_EQ(checkpdf(readfile(dir.file("fixed/out.pdf"))).error, "");
  EXPECT_EQ(folderentries(dir.file("fixed")), std::vector<std::string>{"out.pdf"});
}

}  // namespace
