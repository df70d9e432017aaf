/*
 * Paints the recorder's small pictures with QPainter; nothing is cached, so each call builds its
 * picture again. The functions share one path: blank() gives a transparent square, an antialiased
 * painter lays shapes on it from back to front, and the pixmap is returned or put in an icon. The
 * state pictures and the program icon place shapes by fractions of the size, while the two
 * 16-pixel icons use fixed coordinates.
 */
#include "recorder/views/ViewIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace views {

namespace {

constexpr int kStateSize = 40;

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels, so without this fill leftovers could show around the
    // shapes.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A telephone handset lying across the picture, the common ground of the three states.
void drawHandset(QPainter& p, int size, const QColor& colour)
{
    const qreal s = size;
    QPainterPath path;
    path.moveTo(0.18 * s, 0.62 * s);
    // Both ends lie at 0.62 and both control points at 0.30, so the arch peaks at 0.25 * 0.62 +
    // 0.75 * 0.30 = 0.38 of the height.
    path.cubicTo(0.18 * s, 0.30 * s, 0.82 * s, 0.30 * s, 0.82 * s, 0.62 * s);
    p.setPen(QPen(colour, 0.10 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The end pieces are filled without an outline. The painter leaves here with no pen and this
    // brush, so a caller sets its own before drawing more.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0.08 * s, 0.58 * s, 0.24 * s, 0.14 * s), 0.04 * s, 0.04 * s);
    p.drawRoundedRect(QRectF(0.68 * s, 0.58 * s, 0.24 * s, 0.14 * s), 0.04 * s, 0.04 * s);
}

} // namespace

QPixmap statePicture(StatePicture which)
{
    QPixmap pixmap = blank(kStateSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = kStateSize;
    switch (which) {
    case StatePicture::Recording:
        drawHandset(p, kStateSize, QColor(40, 120, 40));
        p.setPen(QPen(Qt::white, 0.03 * s));
        p.setBrush(QColor(210, 30, 30));
        // At size 40 the dot is centred on (31.2, 8.8) with radius 6.8, so even its white outline
        // stays inside the picture.
        p.drawEllipse(QPointF(0.78 * s, 0.22 * s), 0.17 * s, 0.17 * s);
        break;
    case StatePicture::Idle:
        drawHandset(p, kStateSize, QColor(40, 120, 40));
        break;
    case StatePicture::Disconnected:
        drawHandset(p, kStateSize, QColor(128, 128, 128));
        p.setPen(QPen(QColor(200, 30, 30), 0.08 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0.15 * s, 0.15 * s), QPointF(0.85 * s, 0.85 * s));
        break;
    }
    return pixmap;
}

QIcon playingRowIcon()
{
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 90, 20), 1));
    p.setBrush(QColor(40, 170, 40));
    const QPointF triangle[] = { { 4, 2 }, { 14, 8 }, { 4, 14 } };
    p.drawPolygon(triangle, 3);
    return QIcon(pixmap);
}

QIcon holdIcon()
{
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 60, 10), 1.6));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this is
    // the upper half, ending at y = 6, where the two straight sides begin.
    p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
    p.setPen(QPen(QColor(90, 60, 10), 1));
    p.setBrush(QColor(220, 160, 30));
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.5, 1.5);
    return QIcon(pixmap);
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : { 16, 32, 64 }) {
        QPixmap pixmap = blank(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 80, 150));
        p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.18 * s, 0.18 * s);
        // A short level trace: the station listens to a line.
        p.setPen(QPen(Qt::white, std::max(1.0, 0.08 * s), Qt::SolidLine, Qt::RoundCap));
        const qreal heights[] = { 0.2, 0.45, 0.7, 0.35, 0.55, 0.25 };
        for (int i = 0; i < 6; ++i) {
            // Six bars run from 0.2 to 0.8 of the width. At size 32 the third stands at x = 14.08
            // and is 0.7 * 0.7 * 32 = 15.68 high, centred on the middle line.
            const qreal x = (0.2 + 0.12 * i) * s;
            const qreal h = heights[i] * 0.7 * s;
            p.drawLine(QPointF(x, 0.5 * s - h / 2), QPointF(x, 0.5 * s + h / 2));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace views
