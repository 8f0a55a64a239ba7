/*
 * Paints one vector picture back to front, sheet, fold, text lines, then band, at whatever size is
 * asked; PageIcon repaints it for each size instead of scaling one bitmap.
 */
#include "page_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QImage DrawPagePicture(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, and the area outside the sheet is not painted below.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 32 x 32 grid; lines sit on half pixels so that they are
  // sharp at the grid's own size.
  painter.scale(size.width() / 32.0, size.height() / 32.0);

  QPainterPath page;
  page.moveTo(5.5, 1.5);
  page.lineTo(20.5, 1.5);
  page.lineTo(26.5, 7.5);
  page.lineTo(26.5, 30.5);
  page.lineTo(5.5, 30.5);
  page.closeSubpath();
  painter.setPen(QPen(QColor(0x4a, 0x55, 0x63), 1.0));
  painter.setBrush(Qt::white);
  painter.drawPath(page);

  QPainterPath fold;
  fold.moveTo(20.5, 1.5);
  fold.lineTo(20.5, 7.5);
  fold.lineTo(26.5, 7.5);
  fold.closeSubpath();
  painter.setBrush(QColor(0xd5, 0xdc, 0xe4));
  painter.drawPath(fold);

  // Flat caps stop each line at its end points; the default square caps would overshoot them.
  painter.setPen(QPen(QColor(0x7d, 0x93, 0xab), 1.0, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(9, 6.5), QPointF(17, 6.5));
  for (const double y : {10.5, 13.5, 16.5}) {
    painter.drawLine(QPointF(9, y), QPointF(23, y));
  }
  painter.drawLine(QPointF(9, 19.5), QPointF(18, 19.5));

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xc8, 0x2a, 0x22));
  painter.drawRect(QRectF(9, 23, 14, 4));
  return image;
}

QIcon PageIcon() {
  QIcon icon;
  for (const int side : {16, 24, 32, 48, 64}) {
    // QPixmap needs a QGuiApplication to exist first; DrawPagePicture alone, painting on a QImage,
    // does not.
    icon.addPixmap(QPixmap::fromImage(DrawPagePicture(QSize(side, side))));
  }
  return icon;
}
