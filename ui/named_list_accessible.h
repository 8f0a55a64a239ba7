// What a screen reader is told about the window's drop-down lists.
#pragma once

// On Linux the toolkit names a drop-down list by its current entry, so a
// screen reader would announce the font list as "Times-Roman". A list made
// after this call that is not editable is announced by its accessible name
// (by its entry while it has none), its current entry as its value: call it
// before the lists are made, since the screen reader's bridge meets each one
// as it is made. Calling it again changes nothing.
void AnnounceListsByName();
