#pragma once

#include "recorder/station/StationArchive.h"
#include "recorder/store/DiskStatusRule.h"
#include "recorder/views/StationStatusPanes.h"

#include <QString>

class CExtStatusControlBar;
class QMainWindow;

// The main window's status bar: the station's panes and what the disk-status and recycling
// reports show in them.
//
// Threads: GUI thread only; owned by the main window (the bar itself by the window).
class MainStatusBar {
public:
    static constexpr int kMinHeight = kStatusBarMinHeight;
    static constexpr int kArchivePaneIndex = 0;
    static constexpr int kRecyclePaneIndex = 1;
    static constexpr int kDiskPaneIndex = 3;

    void create(QMainWindow* window);
    CExtStatusControlBar* bar() const { return m_bar; }
    CExtStatusBarProgressCtrl* recycleBar() const { return m_bars.recycle; }
    CExtStatusBarProgressCtrl* diskBar() const { return m_bars.disk; }
    QString paneText(int index) const;

    // A report within the quota: the disk bar's range, position and colours and pane 3.
    void showDiskStatus(const DiskStatusView& view);
    void showRecyclingStarted();
    void stepRecycling();
    void showRecyclingFinished();
    // Recordings waiting for the central archive; -1 (no archive) leaves the pane blank.
    void showArchiveWaiting(int recordings);
    // The same, and when the archive takes no calls, since when (today: the time alone; now:
    // the station's clock) with why as the pane's tooltip.
    void showArchiveStatus(const ArchiveStatus& status, std::int64_t now);

private:
    static constexpr int kRecyclePaneWidth = 100;
    void showRecycleText(const QString& text);

    CExtStatusControlBar* m_bar = nullptr;
    StationStatusBars m_bars;
};
