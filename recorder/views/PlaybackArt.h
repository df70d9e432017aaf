#pragma once

#include <QImage>
#include <QPixmap>

// The playback bar's pictures, painted at run time (no image files to ship).
// Threads: GUI thread only.
namespace views {

// The bar's icon resources by number.
enum class PlaybackIcon {
    Play = 152,
    Stop = 153,
    Pause = 163,
    Marked = 217,
    Unmarked = 218,
    OpenFolder = 220,
    SaveAs = 221,
};

// 32-bit ARGB (not premultiplied), transparent around the drawing.
QImage playbackIcon(PlaybackIcon which);

// The one tile the bar's background is filled with, repeated in both directions.
QPixmap playbackBackgroundTile();

} // namespace views
