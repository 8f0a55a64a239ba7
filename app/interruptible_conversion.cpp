#include "interruptible_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number is this one, as the ones below are open.
      const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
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
