#pragma once

#include <QIcon>
#include <QPixmap>

// The recorder's own pictures, painted at run time (no image files to ship).
// Threads: GUI thread only (pixmaps).
namespace views {

enum class StatePicture { Recording, Idle, Disconnected };

// The status panel's state pictures.
QPixmap statePicture(StatePicture which);
// 16 x 16: the mark of the row being played.
QIcon playingRowIcon();
// 16 x 16: a padlock, the mark of a recording on legal hold.
QIcon holdIcon();
// The program's icon, for the main window and the tray.
QIcon programIcon();

} // namespace views
