// What a screen reader is told about the window's drop-down lists.
#pragma once

// On Linux the toolkit names a drop-down list by its current entry, so a
// screen reader would announce the font list as "Times-Roman". From this call
// on, a list that is not editable and has an accessible name of its own is
// announced by that name, its current entry as its value. Calling it again
// changes nothing.
void AnnounceListsByName();
