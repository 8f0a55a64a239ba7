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
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    tree[std::filesystem::relative(item.path(), root).string()] = entryof(item.path().string());
  }
  return tree;
}

RunResult tavlo(const std::string& folder, const std::string& arguments) {
  return runcommand("cd " + shellquote(folder) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                    shellquote(tavlobinary()) + " " + arguments);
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
};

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
     1, "tavlo-pdf: File 'empty.txt' does not exist.\n"},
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
    TempDir dir;
    put(dir.file("unrelated.txt"), "a file nobody asked to touch");
    const std::string arguments = c.setup(dir.path);
    const Tree before = snapshot(dir.path);
    const Entry devfull = entryof("/dev/full");

    const RunResult run = tavlo(dir.path, arguments);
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

}  // namespace
