// What a front end asks of the writer: one input, one output, the settings,
// where the messages go and the flag a signal sets (convert_to_pdf.h).
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "conversion_settings.h"
#include "reporter.h"

struct ConversionRequest {
  // The text file's path; with `fromstdin`, the name messages give it.
  std::string input;
  bool fromstdin = false;  // read standard input instead
  // When not empty, the inputs of one combined document in their order, in
  // place of `input` ("-" for standard input): each begins on a page of its
  // own and has a bookmark that bears its name as given here.
  std::vector<std::string> inputs;
  // The PDF's path; with `tostdout`, the name messages give it.
  std::string output;
  bool tostdout = false;  // write standard output instead
  ConversionSettings settings;
  // Where failures and warnings go; nothing is reported when it is null.
  Reporter* reporter = nullptr;
  // Set from a signal handler: the conversion stops, fails, and leaves the
  // old output as it was.
  const volatile std::sig_atomic_t* interrupted = nullptr;
};
