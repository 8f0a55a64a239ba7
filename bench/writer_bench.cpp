// Measures conversion speed and peak memory on generated inputs:
//   writer_bench [folder]
// Each conversion runs in a new process so its peak resident memory is its
// own. Prints input MB/s (wall clock, best of three) and peak RSS per input.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "convert_to_pdf.h"

namespace {

const char* const kWords[] = {
    "the",         "converter",    "writes",  "a",       "page",    "of",    "text",
    "and",         "every",        "line",    "is",      "wrapped", "(see",  "below)",
    "quickly",     "while",        "numbers", "like",    "3.14",    "or",    "42",
    "appear",      "in",           "prose;",  "reports", "logs",    "notes", "letters,",
    "caf\xC3\xA9", "na\xC3\xAFve", "end.",    "with"};

std::string prose(size_t bytes, bool oneline) {
  std::string text;
  text.reserve(bytes + 200);
  unsigned state = 12345;
  size_t linestart = 0;
  while (text.size() < bytes) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % (sizeof kWords / sizeof *kWords)];
    if (!oneline && text.size() - linestart > 60 + (state >> 8) % 40) {
      text += '\n';
      linestart = text.size();
    } else {
      text += ' ';
    }
  }
  return text;
}

struct Measured {
  double seconds = 0;
  long peakkib = 0;
  bool ok = false;
};

Measured convertinchild(const std::string& input, const std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // A fresh image of this program, so no memory of the parent counts.
    execl("/proc/self/exe", "writer_bench", "--convert", input.c_str(), output.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakkib = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--convert") {
    PdfWriterState state;
    ConversionSettings settings;
    settings.TextCreator = "bench";
    return ConvertToPDF(state, argv[2], argv[3], settings) ? 0 : 1;
  }
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const struct {
    const char* name;
    size_t bytes;
    bool oneline;
  } inputs[] = {{"10 MB of prose lines", 10u << 20, false},
                {"10 MB as one line", 10u << 20, true},
                {"100 MB of prose lines", 100u << 20, false}};
  std::printf("%-24s %10s %12s\n", "input", "MB/s", "peak RSS");
  for (const auto& in : inputs) {
    const std::string input = folder + "/tavlo-bench-input.txt";
    const std::string output = folder + "/tavlo-bench-output.pdf";
    {
      std::ofstream out(input, std::ios::binary | std::ios::trunc);
      out << prose(in.bytes, in.oneline);
    }
    // Best of three runs, so a busy moment of the machine does not count.
    Measured best;
    for (int run = 0; run < 3; ++run) {
      Measured m = convertinchild(input, output);
      if (!m.ok) {
        std::fprintf(stderr, "conversion failed for %s\n", in.name);
        return 1;
      }
      if (run == 0 || m.seconds < best.seconds) best = m;
    }
    std::printf("%-24s %10.1f %9.1f MiB\n", in.name,
                static_cast<double>(in.bytes) / (1 << 20) / best.seconds,
                static_cast<double>(best.peakkib) / 1024);
    std::remove(input.c_str());
    std::remove(output.c_str());
  }
  return 0;
}
