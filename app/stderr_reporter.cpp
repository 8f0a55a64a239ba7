/*
 * Sends failures and warnings the same way: prefix, message and newline go out in a single write,
 * then a flush.
 */
#include "stderr_reporter.h"

#include <cstdio>

namespace {

void print(const std::string& message) {
  std::string line = "tavlo-pdf: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void StderrReporter::failure(const std::string& message) { print(message); }
void StderrReporter::warning(const std::string& message) { print(message); }
