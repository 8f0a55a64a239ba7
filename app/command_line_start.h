// Starting with a file's path converts it at once with the default settings.
#pragma once

#include <string>

#include "reporter.h"

// Converts `path` into DefaultOutputName(path). Returns the exit status: 0
// when the document was completed, 1 otherwise (after reporting why).
int RunCommandLineStart(const std::string& path, Reporter& reporter);
