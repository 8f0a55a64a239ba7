// The program's picture: a sheet of paper with a folded corner, a few lines
// of text and a red band. The window icon, the header picture and the icons
// installed for desktop menus are all drawn by this code.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

// The picture drawn to fill `size` (stretched when the size is not square).
QImage DrawPagePicture(QSize size);

// The window icon: the picture at 32 x 32 pixels and at a few other sizes.
QIcon PageIcon();
