#include "interruptible_conversion.h"

#include <unistd.h>

volatile std::sig_atomic_t gInterruptSignal = 0;

namespace {

volatile std::sig_atomic_t gConversionRunning = 0;

void oninterrupt(int signal) {
  gInterruptSignal = signal;
  if (gConversionRunning == 0) _exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = oninterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int InterruptedExitStatus() { return gInterruptSignal == 0 ? 0 : 128 + gInterruptSignal; }

bool RunConversion(PdfWriterState& s, Reporter& reporter, const std::string& filename,
                   const std::string& outputfile, const ConversionSettings& settings,
                   const Converter& convert) {
  s.reporter = &reporter;
  s.interrupted = &gInterruptSignal;
  gConversionRunning = 1;
  const bool completed = convert(s, filename, outputfile, settings);
  gConversionRunning = 0;
  s.reporter = nullptr;
  return completed;
}
