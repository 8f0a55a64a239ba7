#include "command_line_start.h"

#include "interruptible_conversion.h"
#include "output_name.h"

int RunCommandLineStart(const std::string& path, Reporter& reporter) {
  PdfWriterState state;
  const bool completed =
      RunConversion(state, reporter, path, DefaultOutputName(path), ConversionSettings{});
  if (InterruptedExitStatus() != 0) return InterruptedExitStatus();
  return completed ? 0 : 1;
}
