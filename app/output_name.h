// How a command line becomes an input path, and an input path an output name.
#pragma once

#include <string>
#include <vector>

// The arguments joined with single spaces, as a whole command line reads,
// with one pair of enclosing double quotes removed.
std::string CommandLinePath(const std::vector<std::string>& arguments);

// The input path with the extension of its last component replaced by
// ".pdf": notes.txt gives notes.pdf, readme gives readme.pdf, /data/a.c gives
// /data/a.pdf, .profile gives .profile.pdf.
std::string DefaultOutputName(const std::string& inputpath);
