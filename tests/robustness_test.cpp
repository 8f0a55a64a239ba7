// Bad input and faults, run as a person runs the program: for each case the
// message, the exit status, and that nothing but the output it names changed
// (not the input, not another file in its folder, not /dev/full).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
     1, "tavlo-pdf: Cannot convert text: Too many open files\n", "", 0,
     "exec 3>&- 4>&- 5>&- && ulimit -n 5 &&"},
    {"standard output is the input",
     [](const std::string& d) {
       put(d + "/in.txt", kText);
       return "-o - in.txt >> in.txt";
     },
     1, "tavlo-pdf: Input and output are the same file: 'standard output'.\n"},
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
