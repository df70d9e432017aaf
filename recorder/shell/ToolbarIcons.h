#pragma once

#include <QIcon>

// The toolbar's 24 x 24 pictures, drawn here so the program carries no image files for them.
// Threads: GUI thread only.
QIcon toolbarIcon(int command);
