/*
 * Paints a toolbar picture from strokes and fills, chosen by command number. toolbarIcon sets up a
 * transparent pixmap and an antialiased painter, and draw picks the shape; an unknown number
 * yields a blank transparent icon, not a null one.
 */
#include "recorder/shell/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The coordinates below are written for a 24-unit square and do not scale with this value.
constexpr int kSize = 24;
const QColor kInk { 44, 90, 160 };

void arrow(QPainter& p, bool down)
{
    QPainterPath path;
    // Head and shaft meet at the base: pointing down, the shaft fills y 3 to 11 and the head 11 to
    // 20; pointing up, the head fills 4 to 13 and the shaft 13 to 21.
    const qreal tip = down ? 20 : 4;
    const qreal base = down ? 11 : 13;
    path.moveTo(12, tip);
    path.lineTo(4, base);
    path.lineTo(20, base);
    path.closeSubpath();
    p.fillPath(path, kInk);
    p.fillRect(down ? QRectF(9, 3, 6, 8) : QRectF(9, 13, 6, 8), kInk);
}

void draw(QPainter& p, int command)
{
    p.setPen(QPen(kInk, 2.5));
    switch (command) {
    case 32783: // search: a magnifier
        p.drawEllipse(QRectF(3, 3, 12, 12));
        p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 14), QPointF(21, 21));
        break;
    case 32804:
        arrow(p, true);
        break;
    case 32805:
        arrow(p, false);
        break;
    case 32797: // delete: a waste bin
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(9.5, 6), QPointF(10, 3));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
        p.drawLine(QPointF(14, 3), QPointF(14.5, 6));
        p.drawRect(QRectF(6, 8, 12, 13));
        p.drawLine(QPointF(10, 11), QPointF(10, 18));
        p.drawLine(QPointF(14, 11), QPointF(14, 18));
        break;
    case 32794: // settings: a toothed wheel
        for (int i = 0; i < 8; ++i) {
            // Saving and restoring keeps the rotations from adding up. With the origin at the
            // centre, a tooth reaches from radius 11 in to 6, where the wheel's circle runs.
            p.save();
            p.translate(12, 12);
            p.rotate(45.0 * i);
            p.fillRect(QRectF(-2, -11, 4, 5), kInk);
            p.restore();
        }
        p.drawEllipse(QRectF(6, 6, 12, 12));
        break;
    case 32808: // level meter: rising bars
        // Top and height change together so the bars share the bottom line y = 21: 19 + 2 for the
        // first, 4 + 17 for the last.
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(3 + i * 5, 19 - i * 5, 3.5, 2 + i * 5), i < 3 ? QColor(0, 153, 0) : QColor(255, 51, 0));
        break;
    case 57664: { // about: an i in a circle
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.fillRect(QRectF(10.75, 10, 2.5, 8), kInk);
        p.fillRect(QRectF(10.75, 6, 2.5, 2.5), kInk);
        break;
    }
    case 57665: // exit: a door with an arrow leaving it
        p.drawRect(QRectF(3, 3, 10, 18));
        p.drawLine(QPointF(10, 12), QPointF(21, 12));
        p.drawLine(QPointF(17, 8), QPointF(21, 12));
        p.drawLine(QPointF(17, 16), QPointF(21, 12));
        break;
    default:
        break;
    }
}

} // namespace

QIcon toolbarIcon(int command)
{
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, command);
    painter.end();
    return QIcon(picture);
}
