#pragma once

#include "recorder/shell/DesktopIntegration.h"
#include "recorder/shell/MainFrame.h"
#include "recorder/station/StationSettings.h"

#include <QObject>

#include <memory>

class Station;

namespace platform {
class InstanceLock;
class ProcessSignals;
} // namespace platform

// Everything the recorder program is given: the station's world and its window's.
struct ProgramSettings {
    StationSettings station;
    MainFrameSettings window;
    // The installed resources (its shipped languages complete an older lang.ini); empty: none.
    QString resourceFolder {};
};

// The recorder program's application object: runs one copy per desktop, loads the
// language table and brings up the station and the main window that shows it. It works beside the QApplication that
// main() (or a test) created.
//
// Threads: GUI thread only.
class CQuorvanUIApp : public QObject {
    Q_OBJECT
public:
    // The application's title (message-box captions, About).
    static inline const QString kTitle = QStringLiteral("QuorvanUI");

    explicit CQuorvanUIApp(ProgramSettings settings = {}, QObject* parent = nullptr);
    ~CQuorvanUIApp() override;

    // True to run the event loop. False to end at once: another copy was asked to show
    // itself (or could not be reached), or the main window could not come up.
    bool InitInstance();
    // Help > About (command 57664): the About box, modal.
    void OnAppAbout();

    CMainFrame* mainFrame() const { return m_mainFrame.get(); }

private:
    void finishBeforeQuit();

    ProgramSettings m_settings;
    bool m_frameClosed = false;
    // Held while this copy runs: a later start ends even when it cannot reach the socket.
    std::unique_ptr<platform::InstanceLock> m_instanceLock;
    // A logout, shutdown or service manager ends the program through its own exit, without
    // the confirmation box, so the call being recorded is stored first.
    std::unique_ptr<platform::ProcessSignals> m_processSignals;
    // The station's desktop settings unless the settings name others; made at InitInstance,
    // in the working directory then.
    std::unique_ptr<DesktopIntegration> m_desktop;
    std::unique_ptr<Station> m_station;
    // After the station: the window goes first.
    std::unique_ptr<CMainFrame> m_mainFrame;
};
