// Ctrl-C (SIGINT) and SIGTERM. Outside a conversion they end the program at
// once, as usual. During one they only set a flag: the writer stops, removes
// its partial output, and the program then ends with 128 + the signal.
#pragma once

#include <csignal>

// The number of the signal that arrived, 0 before any.
extern volatile std::sig_atomic_t gInterruptSignal;

// Installs the handlers for SIGINT and SIGTERM. Reads are not restarted, so
// a conversion waiting for input notices the signal at once.
void InstallInterruptHandlers();

// Marks the span of a conversion; a signal within it is left to the writer.
void BeginConversion();
void EndConversion();

// 128 + the signal's number after a signal, 0 before any.
int InterruptedExitStatus();
