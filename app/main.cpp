// tavlo-pdf: converts the text file named on the command line into a PDF.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line_start.h"
#include "output_name.h"
#include "stderr_reporter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: tavlo-pdf FILE (writes FILE's name with .pdf in place of its extension)\n",
               stderr);
    return 2;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  StderrReporter reporter;
  return RunCommandLineStart(CommandLinePath(arguments), reporter);
}
