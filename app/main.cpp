// tavlo-pdf: converts the text file named on the command line into a PDF, or,
// started without one, opens the window.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line_start.h"
#include "command_line_tool.h"
#include "interruptible_conversion.h"
#include "output_name.h"
#include "start_mode.h"
#include "stderr_reporter.h"

#ifdef TAVLO_WITH_WINDOW
#include <QApplication>

#include "display_probe.h"
#include "form_convert_to_pdf.h"
#include "message_box_reporter.h"
#include "toolkit_translations.h"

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

// Starts the window toolkit, the same way for the window and for the boxes
// of a command-line start: the program's name for the desktop, and the
// toolkit's own texts (buttons, file dialogs) in the user's language.
std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("tavlo-pdf"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tavlo-pdf"));
  auto application = std::make_unique<QApplication>(argc, argv);
  LoadToolkitTranslations(*application);
  return application;
}

int RunWindow(int& argc, char** argv, const std::string& cmdfile) {
  const std::unique_ptr<QApplication> application = StartToolkit(argc, argv);
  formConvertToPDF window;
  window.cmdfile = cmdfile;
  window.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  InstallInterruptHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const StartMode mode = ChooseStartMode(arguments);
  if (mode == StartMode::tool) {
    StderrReporter reporter;
    return RunToolCommand(arguments, reporter);
  }
  if (mode == StartMode::window) {
    if (!DisplayUsable(argc, argv)) {
      std::fputs("tavlo-pdf: no display for the window; to convert without one: tavlo-pdf FILE\n",
                 stderr);
      return 2;
    }
    return RunWindow(argc, argv, std::string());
  }
  const std::string path = CommandLinePath(arguments);
  // The display is probed at most once, and only when it matters.
  std::optional<bool> usable;
  const auto displayUsable = [&] {
    if (!usable) usable = DisplayUsable(argc, argv);
    return *usable;
  };
  // A path that names no file with text to convert opens the window when it
  // can.
  const bool convertible = FileExists(path);
  if (!convertible && displayUsable()) return RunWindow(argc, argv, path);

  CommandLineReporter reporter;
  const int status = RunCommandLineStart(path, reporter);
  // The toolkit starts only when there is a failure to show.
  if (!reporter.failures.empty() && displayUsable()) {
    const std::unique_ptr<QApplication> application = StartToolkit(argc, argv);
    for (const std::string& message : reporter.failures) {
      ShowMessage(nullptr, QString::fromStdString(message));
    }
  }
  return status;
}

#else

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  InstallInterruptHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  StderrReporter reporter;
  switch (ChooseStartMode(arguments)) {
    case StartMode::window:
      std::fputs("usage: tavlo-pdf FILE, or tavlo-pdf --help for the options\n", stderr);
      return 2;
    case StartMode::tool: return RunToolCommand(arguments, reporter);
    case StartMode::commandlinestart: break;
  }
  return RunCommandLineStart(CommandLinePath(arguments), reporter);
}

#endif
