// Conversions that end cleanly on Ctrl-C (SIGINT), SIGTERM and SIGHUP (a
// closed terminal). Outside a conversion these signals end the program at
// once, as usual. During one
// they only set a flag: the writer stops, removes its partial output, and
// the program then ends with 128 + the signal.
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

// Opens /dev/null on standard input, output or error where a caller left
// one closed, so that no file the program opens takes its number.
void OpenStandardDescriptors();

// 128 + the signal's number after a signal, 0 before any.
int InterruptedExitStatus();

// The writer's entry point, or a stand-in that tests put in its place.
using Converter = std::function<decltype(ConvertToPDF)>;

// Runs one conversion with `reporter` and the interruption flag; returns
// whether the document was completed. After it, InterruptedExitStatus()
// tells whether a signal ended it.
bool RunConversion(PdfWriterState& s, Reporter& reporter, const std::string& filename,
                   const std::string& outputfile, const ConversionSettings& settings,
                   const Converter& convert = ConvertToPDF);
