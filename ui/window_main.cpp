// tavlo-pdf-window: the window and the message boxes of tavlo-pdf, in a
// program of its own so that only these starts load the window toolkit.
// tavlo-pdf starts it as
//   tavlo-pdf-window                        the window
//   tavlo-pdf-window --open PATH            the window for a start with a path
//                                           that names no file with text
//   tavlo-pdf-window --show-messages MSG... a failed start's messages
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_line_start.h"
#include "display_probe.h"
#include "form_convert_to_pdf.h"
#include "installed_files.h"
#include "interruptible_conversion.h"
#include "message_box_reporter.h"
#include "stderr_reporter.h"
#include "toolkit_translations.h"
#include "window_program.h"

namespace {

// Starts the window toolkit, the same way for the window and for the boxes
// of a start with a path: the program's name for the desktop, and the
// toolkit's own texts (buttons, file dialogs) in the user's language. The
// toolkit sees the program's name only.
std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("tavlo-pdf"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tavlo-pdf"));
  auto application = std::make_unique<QApplication>(argc, argv);
  LoadToolkitTranslations(*application);
  return application;
}

int RunWindow(char* program, const std::string& cmdfile) {
  int argc = 1;
  char* argv[] = {program, nullptr};
  const std::unique_ptr<QApplication> application = StartToolkit(argc, argv);
  formConvertToPDF window;
  window.cmdfile = cmdfile;
  window.show();
  return QApplication::exec();
}

void ShowMessages(char* program, const std::vector<std::string>& messages) {
  int argc = 1;
  char* argv[] = {program, nullptr};
  const std::unique_ptr<QApplication> application = StartToolkit(argc, argv);
  for (const std::string& message : messages) {
    ShowMessage(nullptr, QString::fromStdString(message));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // This program lives in the private folder, with the font module.
  setexecutableplace(ExecutablePlace::privatefolder);
  OpenStandardDescriptors();
  InstallInterruptHandlers();
  InstallCrashHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  char* const program = argv[0];
  // The toolkit sees the program's name only.
  char* probeargv[] = {program, nullptr};
  const bool usable = DisplayUsable(1, probeargv);

  if (!arguments.empty() && arguments[0] == kShowMessages) {
    if (usable) ShowMessages(program, {arguments.begin() + 1, arguments.end()});
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == kOpenWithFile) {
    if (usable) return RunWindow(program, arguments[1]);
    // No display after all: the start with a path goes on as without one.
    StderrReporter reporter;
    return RunCommandLineStart(arguments[1], reporter);
  }
  if (!arguments.empty()) {
    std::fputs("usage: tavlo-pdf-window is started by tavlo-pdf\n", stderr);
    return 2;
  }
  if (!usable) {
    std::fputs("tavlo-pdf: no display for the window; to convert without one: tavlo-pdf FILE\n",
               stderr);
    return 2;
  }
  return RunWindow(program, std::string());
}
