// Where the program's own code is: the font services module and the window
// program live in its private folder, libexec/tavlo-pdf, and are loaded or
// started from there only, found from the running executable's real place,
// never from the current folder.
#pragma once

#include <string>

// The running executable's real folder, absolute and ending in '/': from
// /proc/self/exe, else from the path the executable was started by
// (AT_EXECFN), resolved as the program starts, before anything could change
// the current folder. Empty when neither tells.
const std::string& executablefolder();

// Where the running executable lives: beside the private folder, in bin/
// (tavlo-pdf, and in the build tree the programs of app/, tests/ and
// bench/), or in the private folder itself (the window program).
enum class ExecutablePlace { bin, privatefolder };

// Says where the running executable lives, before anything is loaded or
// started; bin/ until then. Called once by main before any thread starts:
// conversions on several threads read it without a lock.
void setexecutableplace(ExecutablePlace place);

// The absolute path of `name` in the private folder: from the executable's
// real folder, or, when that is unknown, the folder the program was built
// to be installed in.
std::string installedfile(const std::string& name);
