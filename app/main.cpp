// tavlo-pdf: converts the text file named on the command line into a PDF, or,
// started without one, opens the window (through the window program).
#include <cstdio>
#include <string>
#include <vector>

#include "command_line_start.h"
#include "command_line_tool.h"
#include "interruptible_conversion.h"
#include "output_name.h"
#include "start_mode.h"
#include "stderr_reporter.h"
#include "window_program.h"

namespace {

// Prints every message on standard error and keeps the failures, which are
// also shown in message boxes when there is a display to show them on.
struct CommandLineReporter : Reporter {
  StderrReporter printer;
  std::vector<std::string> failures;

  void failure(const std::string& message) override {
    printer.failure(message);
    failures.push_back(message);
  }
  void warning(const std::string& message) override { printer.warning(message); }
};

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  InstallInterruptHandlers();
  InstallCrashHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const StartMode mode = ChooseStartMode(arguments);
  if (mode == StartMode::tool) {
    StderrReporter reporter;
    return RunToolCommand(arguments, reporter);
  }
  if (mode == StartMode::window) {
    if (!DisplayNamed()) {
      std::fputs("tavlo-pdf: no display for the window; to convert without one: tavlo-pdf FILE\n",
                 stderr);
      return 2;
    }
    // The window program tells whether the display is usable, and says so.
    const std::string problem = ExecWindowProgram({});
    std::fprintf(stderr, "tavlo-pdf: the window is not installed: %s\n", problem.c_str());
    return 1;
  }
  const std::string path = CommandLinePath(arguments);
  // A path that names no file with text to convert opens the window when a
  // display can show it; the window program converts as below when none can.
  // Without the window program the start goes on here.
  const bool convertible = FileExists(path);
  if (!convertible && DisplayNamed()) ExecWindowProgram({kOpenWithFile, path});

  CommandLineReporter reporter;
  const int status = RunCommandLineStart(path, reporter);
  // Failures are shown in message boxes too where there is a display.
  if (!reporter.failures.empty() && DisplayNamed()) {
    std::vector<std::string> request = {kShowMessages};
    request.insert(request.end(), reporter.failures.begin(), reporter.failures.end());
    RunWindowProgram(request);
  }
  return status;
}
