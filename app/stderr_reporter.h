// Prints the writer's messages on standard error as "tavlo-pdf: <message>".
#pragma once

#include "reporter.h"

struct StderrReporter : Reporter {
  void failure(const std::string& message) override;
  void warning(const std::string& message) override;
};
