// The window lives in a program of its own, tavlo-pdf-window, with the
// window toolkit; tavlo-pdf starts it only when a window or a message box is
// to be shown, so that conversions from the command line never load the
// toolkit. It is installed in the program's private folder, with the font
// module (installed_files.h).
#pragma once

#include <string>
#include <vector>

// Whether DISPLAY or WAYLAND_DISPLAY is set: a window may be possible. Only
// the window program can tell whether the toolkit really starts there.
bool DisplayNamed();

// The window program's path, in the private folder of this program's
// installed place.
std::string WindowProgramPath();

// Replaces this process with the window program and `arguments`. Returns
// only when it could not be started, with the reason.
std::string ExecWindowProgram(const std::vector<std::string>& arguments);

// Runs the window program with `arguments` and waits for it. Returns false
// when it could not be started.
bool RunWindowProgram(const std::vector<std::string>& arguments);

// What the window program takes: no argument opens the window; these ask
// for the rest.
inline constexpr const char* kOpenWithFile = "--open";           // PATH
inline constexpr const char* kShowMessages = "--show-messages";  // MESSAGE...
