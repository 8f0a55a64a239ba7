// Starting with a file's path converts it at once with the default settings.
#pragma once

#include <string>

#include "reporter.h"

// The settings of a conversion started with a file's path.
inline constexpr const char* kDefaultFont = "Times-Roman";
inline constexpr int kDefaultFontSize = 10;
inline constexpr int kDefaultRotation = 0;
inline constexpr float kDefaultPageWidth = 8.5F;
inline constexpr float kDefaultPageHeight = 11.0F;

// Converts `path` into DefaultOutputName(path). Returns the exit status: 0
// when the document was completed, 1 otherwise (after reporting why).
int RunCommandLineStart(const std::string& path, Reporter& reporter);
