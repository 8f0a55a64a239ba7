// Which way a start of the program goes, from its arguments alone.
#pragma once

#include <string>
#include <vector>

enum class StartMode {
  window,            // no argument
  commandlinestart,  // one path: convert it with the defaults
  tool,              // options or several inputs: the scripting interface
};

// The arguments joined with single spaces (one pair of enclosing quotes
// removed) that name an existing file or folder, even an empty file, always
// give the command-line start. Otherwise two or more arguments, or any
// argument beginning with "-", give the tool; a single other argument gives
// the command-line start, which reports what is wrong with it.
StartMode ChooseStartMode(const std::vector<std::string>& arguments);
