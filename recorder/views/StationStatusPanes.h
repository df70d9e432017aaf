#pragma once

#include "recorder/store/DiskStatusRule.h"

#include <QColor>
#include <QString>

class CExtStatusBarProgressCtrl;
class CExtStatusControlBar;

// The main window's status panes, by identifier.
inline constexpr int kPaneBlank = 101;
inline constexpr int kPaneRecycleText = 103;
inline constexpr int kPaneRecycleBar = 102;
inline constexpr int kPaneDiskText = 105;
inline constexpr int kPaneDiskBar = 106;

inline constexpr int kStatusBarMinHeight = 19;

struct StationStatusBars {
    CExtStatusBarProgressCtrl* recycle = nullptr; // owned by the status bar
    CExtStatusBarProgressCtrl* disk = nullptr;
};

// Gives a freshly made bar (holding only the caps indicator) the station's panes, left
// to right: blank, recycling text, recycling bar (stretching), disk text, disk bar, caps.
// When the recycling or the disk bar's pane cannot be inserted, the failure box is shown
// and the rest is not built; the bars made so far are returned.
//
// Threads: GUI thread only.
StationStatusBars buildStationPanes(CExtStatusControlBar& bar);

// What the disk pane says until the first disk-status report, in the window's language.
QString stationDiskPaneTitle();

// The disk-usage bar's colours: its fill by how full it is, and the space left beside it.
QColor diskBarColour(DiskBarLevel level);
inline const QColor kDiskBarBackground { 255, 255, 255 };
