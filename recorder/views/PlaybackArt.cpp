/*
 * Paints the playback bar's pictures with QPainter, so each call returns a freshly drawn image and
 * nothing is cached. playbackIcon picks the edge length, takes a transparent image from the blank
 * helper and passes a painter to one drawing helper. The helpers place their shapes as fractions
 * of the edge s, so a shape scales with the icon while the pen widths stay fixed. They share that
 * painter, and each sets its own pen and brush before it draws. playbackBackgroundTile works
 * alone, in whole pixels.
 */
#include "recorder/views/PlaybackArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace views {

namespace {

constexpr int kButtonIconSize = 20;
constexpr int kMarkIconSize = 16;
constexpr int kTileWidth = 16;
constexpr int kTileHeight = 64;

// A new QImage holds uninitialised pixels; without the fill, garbage would show around the
// drawing.
QImage blank(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A round face with a dark rim, the common ground of the transport buttons.
void drawFace(QPainter& p, qreal s, const QColor& colour)
{
    QLinearGradient shade(0, 0, 0, s);
    shade.setColorAt(0, colour.lighter(140));
    shade.setColorAt(1, colour.darker(130));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(shade);
    // The inset leaves room for the rim, which is centred on the ellipse's edge: at s = 20 the
    // ellipse spans 1 to 19 and the rim reaches 0.5 and 19.5, so nothing is clipped.
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
}

void drawPlay(QPainter& p, qreal s)
{
    drawFace(p, s, QColor(40, 150, 60));
    // drawFace leaves its rim pen and gradient brush set; kept, they would outline and shade the
    // white symbol.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The corners' x values average 0.5, which centres the triangle by its centroid, not by its
    // bounding box.
    const QPointF triangle[] = { { 0.38 * s, 0.28 * s }, { 0.74 * s, 0.5 * s }, { 0.38 * s, 0.72 * s } };
    p.drawPolygon(triangle, 3);
}

void drawPause(QPainter& p, qreal s)
{
    drawFace(p, s, QColor(210, 150, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The bars span 0.32 to 0.45 and 0.55 to 0.68, symmetrical about the middle; at s = 20 the gap
    // is 2 pixels.
    p.drawRect(QRectF(0.32 * s, 0.28 * s, 0.13 * s, 0.44 * s));
    p.drawRect(QRectF(0.55 * s, 0.28 * s, 0.13 * s, 0.44 * s));
}

void drawStop(QPainter& p, qreal s)
{
    drawFace(p, s, QColor(190, 40, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.32 * s, 0.32 * s, 0.36 * s, 0.36 * s));
}

// A flag on a pole: raised and red when marked, a hollow outline when not.
void drawFlag(QPainter& p, qreal s, bool marked)
{
    p.setPen(QPen(QColor(230, 230, 230), 1.5));
    p.drawLine(QPointF(0.2 * s, 0.1 * s), QPointF(0.2 * s, 0.92 * s));
    QPainterPath flag;
    flag.moveTo(0.22 * s, 0.12 * s);
    flag.lineTo(0.88 * s, 0.3 * s);
    flag.lineTo(0.22 * s, 0.5 * s);
    flag.closeSubpath();
    if (marked) {
        p.setPen(QPen(QColor(120, 10, 10), 1));
        p.setBrush(QColor(230, 40, 40));
    } else {
        p.setPen(QPen(QColor(200, 200, 200), 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(flag);
}

void drawFolder(QPainter& p, qreal s)
{
    p.setPen(QPen(QColor(120, 80, 10), 1));
    p.setBrush(QColor(240, 190, 70));
    QPainterPath folder;
    folder.moveTo(0.08 * s, 0.25 * s);
    folder.lineTo(0.4 * s, 0.25 * s);
    folder.lineTo(0.48 * s, 0.35 * s);
    folder.lineTo(0.92 * s, 0.35 * s);
    folder.lineTo(0.92 * s, 0.85 * s);
    folder.lineTo(0.08 * s, 0.85 * s);
    folder.closeSubpath();
    p.drawPath(folder);
}

void drawSaveAs(QPainter& p, qreal s)
{
    // A sheet with a downward arrow: a copy goes elsewhere.
    p.setPen(QPen(QColor(40, 40, 60), 1));
    p.setBrush(QColor(235, 240, 250));
    p.drawRect(QRectF(0.2 * s, 0.08 * s, 0.6 * s, 0.84 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 100, 200));
    // The shaft ends at 0.52 and the head starts at 0.5, so they overlap and no antialiased seam
    // shows between them.
    p.drawRect(QRectF(0.44 * s, 0.22 * s, 0.12 * s, 0.3 * s));
    const QPointF head[] = { { 0.3 * s, 0.5 * s }, { 0.7 * s, 0.5 * s }, { 0.5 * s, 0.76 * s } };
    p.drawPolygon(head, 3);
}

} // namespace

QImage playbackIcon(PlaybackIcon which)
{
    const bool mark = which == PlaybackIcon::Marked || which == PlaybackIcon::Unmarked;
    const int size = mark ? kMarkIconSize : kButtonIconSize;
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (which) {
    case PlaybackIcon::Play:
        drawPlay(p, s);
        break;
    case PlaybackIcon::Pause:
        drawPause(p, s);
        break;
    case PlaybackIcon::Stop:
        drawStop(p, s);
        break;
    case PlaybackIcon::Marked:
        drawFlag(p, s, true);
        break;
    case PlaybackIcon::Unmarked:
        drawFlag(p, s, false);
        break;
    case PlaybackIcon::OpenFolder:
        drawFolder(p, s);
        break;
    case PlaybackIcon::SaveAs:
        drawSaveAs(p, s);
        break;
    }
    return image;
}

QPixmap playbackBackgroundTile()
{
    // Dark blue, lighter at the top edge, with a faint seam every tile so the
    // repetition reads as brushed panels rather than a flat fill.
    QPixmap tile(kTileWidth, kTileHeight);
    QPainter p(&tile);
    QLinearGradient shade(0, 0, 0, kTileHeight);
    shade.setColorAt(0, QColor(58, 84, 128));
    shade.setColorAt(0.5, QColor(30, 48, 82));
    shade.setColorAt(1, QColor(22, 34, 60));
    // Covers the whole tile, whose pixels are undefined until then.
    p.fillRect(tile.rect(), shade);
    p.setPen(QColor(90, 120, 170));
    p.drawLine(0, 0, kTileWidth - 1, 0);
    p.setPen(QColor(27, 42, 74));
    // Starts at row 1 to keep the light top line unbroken across tiles. The seam is darker than
    // the shade down to about row 44 and lighter below.
    p.drawLine(kTileWidth - 1, 1, kTileWidth - 1, kTileHeight - 1);
    return tile;
}

} // namespace views
