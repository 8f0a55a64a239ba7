// The scripting interface: tavlo-pdf [OPTIONS] [--] INPUT...
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "reporter.h"
#include "tool_options.h"

// How many inputs are converted at a time without -j: one more than the
// processor cores (2 where their number is not known).
unsigned DefaultJobs();

// Converts every input, also after one failed, up to options.jobs at a
// time (DefaultJobs() for 0), each on a thread of its own; the
// messages of each input are passed to `reporter` together, in the order of
// the inputs, and the --verbose lines go to `log` among them. Returns 0 when
// all were completed and 1 otherwise. After SIGINT, SIGTERM or SIGHUP no
// further input is started: the status is 128 + the signal when a
// conversion it stopped or an input not started was left, and as without
// it when every conversion had put its document in place.
int RunTool(const ToolOptions& options, Reporter& reporter, std::FILE* log);

// Parses and runs; prints usage errors, --help and --version. Returns the
// exit status (2 for a usage error).
int RunToolCommand(const std::vector<std::string>& arguments, Reporter& reporter);
