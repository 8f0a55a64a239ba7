// How the writer tells the person what went wrong. The command line prints
// these messages, the window shows them in message boxes.
#pragma once

#include <string>

struct Reporter {
  virtual ~Reporter() = default;
  // The conversion could not be completed. UTF-8, English, one sentence.
  virtual void failure(const std::string& message) = 0;
  // The document is complete, but the person should know something.
  virtual void warning(const std::string& message) = 0;
};
