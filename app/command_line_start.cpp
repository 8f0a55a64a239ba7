#include "command_line_start.h"

#include "interruptible_conversion.h"
#include "output_name.h"

int RunCommandLineStart(const std::string& path, Reporter& reporter) {
  PdfWriterState state;
  const bool completed =
      RunConversion(state, reporter, path, DefaultOutputName(path), ConversionSettings{});
  // A signal that came once the document was in place changes nothing.
  if (completed) return 0;
  return InterruptedExitStatus() != 0 ? InterruptedExitStatus() : 1;
}
