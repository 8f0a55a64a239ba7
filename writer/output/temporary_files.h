// The temporary files of the conversions now running, in a fixed table that
// a handler of a fatal signal (a crash) can read, so that it can remove them
// before the process dies. Each entry is a folder's descriptor and a short
// name in it: removing one is an unlinkat(), which a signal handler may call.
// Several conversions on several threads may each hold an entry at once.
#pragma once

#include <cstddef>

// The longest name an entry holds, without its terminating NUL.
inline constexpr size_t kTemporaryNameMax = 31;

// Enters the file `name` (at most kTemporaryNameMax bytes) in the folder
// open as `folder`, which must stay open until the entry is dropped.
// Returns the entry's number, or -1 when the table is full or the name too
// long: that file is then left behind by a crash.
int registertemporary(int folder, const char* name);

// Drops an entry (nothing for -1), once its file is renamed or removed.
void unregistertemporary(int entry);

// Removes every entered file. Safe in a signal handler.
void removetemporaries();
