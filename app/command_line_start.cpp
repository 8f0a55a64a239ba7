#include "command_line_start.h"

#include "convert_to_pdf.h"
#include "interrupt.h"
#include "output_name.h"
#include "version.h"

int RunCommandLineStart(const std::string& path, Reporter& reporter) {
  if (FolderExists(path)) {
    reporter.failure("'" + path + "' is a folder.");
    return 1;
  }
  if (!FileExists(path)) {
    reporter.failure("File '" + path + "' does not exist.");
    return 1;
  }
  PdfWriterState state;
  state.reporter = &reporter;
  state.interrupted = &gInterruptSignal;
  BeginConversion();
  const bool completed = ConvertToPDF(state, path, DefaultOutputName(path), "", ProductText(), "",
                                      "", "", kDefaultFont, kDefaultFontSize, kDefaultRotation,
                                      kDefaultPageWidth, kDefaultPageHeight);
  EndConversion();
  if (InterruptedExitStatus() != 0) return InterruptedExitStatus();
  return completed ? 0 : 1;
}
