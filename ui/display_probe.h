// Whether the window toolkit can start on this session's display.
#pragma once

// True when DISPLAY or WAYLAND_DISPLAY is set and the toolkit starts there.
// The toolkit ends a program that it cannot start, so the attempt is made in
// a child process (quietly, and given at most a few seconds); this process
// has not started the toolkit when the answer comes.
bool DisplayUsable(int argc, char** argv);
