#pragma once

class QMainWindow;
class QStatusBar;

// The main window's status bar. The panes for the disk status and the recycling runs
// are added here as those jobs arrive; for now it is the bar alone.
//
// Threads: GUI thread only; owned by the main window (the bar itself by the window).
class MainStatusBar {
public:
    static constexpr int kMinHeight = 19;

    void create(QMainWindow* window);
    QStatusBar* bar() const { return m_bar; }

private:
    QStatusBar* m_bar = nullptr;
};
