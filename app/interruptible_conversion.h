// Conversions that end cleanly on Ctrl-C (SIGINT), SIGTERM and SIGHUP (a
// closed terminal), and crashes that leave no partial file behind.
//
// Outside a conversion these signals end the program at once, as usual.
// During one they only set a flag, and the conversion's document decides:
// one that has not yet taken the output's place is dropped (the writer
// stops, removes its partial output, and the program then ends with 128 +
// the signal); one that is in place has completed, and counts as done. A
// program that runs several conversions starts no other after the signal.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "convert_to_pdf.h"

// The number of the signal that arrived, 0 before any.
extern volatile std::sig_atomic_t gInterruptSignal;

// Installs the handlers. Reads are not restarted, so a conversion waiting
// for input notices the signal at once. SIGXFSZ is ignored, so a write past
// the file-size limit fails and is reported like a full disk.
void InstallInterruptHandlers();

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that
// remove the temporary files of the conversions running (RemoveUnfinishedOutputs),
// then let the signal end the process as it would have. For the program's
// entry only: tests keep the handlers their tools install.
void InstallCrashHandlers();

// Opens /dev/null on standard input, output or error where a caller left
// one closed, so that no file the program opens takes its number.
void OpenStandardDescriptors();

// Whether the standard descriptor `fd` was closed when
// OpenStandardDescriptors() found it (and now leads to /dev/null).
bool StandardDescriptorWasClosed(int fd);

// 128 + the signal's number after a signal, 0 before any.
int InterruptedExitStatus();

// While one lives, the signals only set the flag, and its owner looks at it
// between the steps of its work. RunConversion holds one; a program that
// runs several conversions holds one across them, so that a signal after
// the last one changes nothing. They may live on several threads at once.
class DeferredInterrupts {
 public:
  DeferredInterrupts();
  ~DeferredInterrupts();
  DeferredInterrupts(const DeferredInterrupts&) = delete;
  DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;
};

// A pipe made once for the process, both ends non-blocking. Once it is
// made, each of these signals that arrives while deferred writes a byte to
// it, so that a thread waiting on its read end learns of the signal at
// once; other threads may write to it to wake that thread too. Both ends
// are -1 where no pipe could be made.
struct WakePipe {
  int readend = -1;
  int writeend = -1;
};
WakePipe InterruptWakePipe();

// The writer's entry point, or a stand-in that tests put in its place.
using Converter = std::function<decltype(ConvertToPDF)>;

// Runs one conversion with the interruption flag; returns whether the
// document was completed. A signal that came before the document took its
// place makes it fail; InterruptedExitStatus() then gives the program's
// status. After a completed conversion the flag may be set too: the signal
// came once the document was in place.
bool RunConversion(ConversionRequest request, const Converter& convert = ConvertToPDF);
