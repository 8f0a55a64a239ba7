#include "command_line_start.h"

#include "interruptible_conversion.h"
#include "output_name.h"

int RunCommandLineStart(const std::string& path, Reporter& reporter) {
  ConversionRequest request;
  request.input = path;
  request.output = DefaultOutputName(path);
  request.reporter = &reporter;
  const bool completed = RunConversion(request);
  // A signal that came once the document was in place changes nothing.
  if (completed) return 0;
  return InterruptedExitStatus() != 0 ? InterruptedExitStatus() : 1;
}
