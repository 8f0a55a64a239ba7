// Writes the program's icon as tavlo-pdf-<size>.png into the given folder,
// for the desktop menus. Run by the build.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "page_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tavlo_make_icons FOLDER\n", stderr);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
    const QString name = folder.filePath(QStringLiteral("tavlo-pdf-%1.png").arg(side));
    if (!DrawPagePicture(QSize(side, side)).save(name, "PNG")) {
      std::fprintf(stderr, "tavlo_make_icons: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}
