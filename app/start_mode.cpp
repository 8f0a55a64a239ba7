/*
 * Sorts a start by tests in a fixed order, in which an existing path wins even when it begins with
 * a dash.
 */
#include "start_mode.h"

#include <sys/stat.h>

#include "output_name.h"

StartMode ChooseStartMode(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return StartMode::window;
  struct stat info {};
  if (stat(CommandLinePath(arguments).c_str(), &info) == 0) return StartMode::commandlinestart;
  if (arguments.size() >= 2) return StartMode::tool;
  for (const std::string& argument : arguments) {
    if (!argument.empty() && argument[0] == '-') return StartMode::tool;
  }
  return StartMode::commandlinestart;
}
