// The options of the scripting interface, tavlo-pdf [OPTIONS] [--] INPUT...:
// their table, how they are read, and the text --help prints.
#pragma once

#include <string>
#include <vector>

#include "conversion_settings.h"

// The most inputs converted at a time that -j takes; more are as many.
inline constexpr unsigned kMaxJobs = 4096;

struct ToolOptions {
  std::vector<std::string> inputs;  // "-" is standard input
  bool hasoutput = false;
  std::string output;  // with hasoutput; "-" is standard output
  std::string outputdir;
  unsigned jobs = 0;  // inputs converted at a time; 0 for the default (DefaultJobs)
  ConversionSettings settings;
  bool margins = false;  // --margins was given
  bool combine = false;  // all inputs in one document, the output's
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// Reads the arguments (without the program's name). Returns the empty text,
// or a usage error that names the option and what it accepts.
std::string ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions& options);

// The text --help prints.
std::string ToolUsage();
