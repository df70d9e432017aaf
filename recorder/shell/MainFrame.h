#pragma once

#include "recorder/shell/ArchiveSearch.h"
#include "recorder/shell/CommandTable.h"
#include "recorder/shell/MainStatusBar.h"
#include "recorder/shell/PlaybackCoordinator.h"
#include "recorder/station/ChannelInfo.h"
#include "recorder/store/RecordData.h"
#include "recorder/views/PlaybackController.h"
#include "recorder/views/RecordListController.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CFormInfo;
class CFormPlayback;
class CRFMainView;
class CSystemTray;
class QAction;
class QSplitter;
class Station;

namespace platform {
class MediaPlayer;
class SingleInstanceServer;
} // namespace platform

// What the window needs besides its station. The real program leaves everything at its
// default; tests name a private socket and a player of their own.
struct MainFrameSettings {
    // The single-instance socket the window serves.
    QString pipeName = QStringLiteral("\\\\.\\Pipe\\DOraSystemPipe");
    // The level meter, started from the working directory.
    QString levelMeterProgram = QStringLiteral("./sonalux");
    // What plays the recordings. Null: the media player on the default output.
    platform::MediaPlayer* media = nullptr;
    // The user guide's pages (guide_<language>.html). Empty: "guide" in the working directory.
    QString guideFolder;
    // Opens a document with the desktop's viewer; false when none took it. Empty: the desktop's.
    std::function<bool(const QString& path)> openDocument;
    // Whether a notification area takes the window when it is hidden. Empty: as the desktop says.
    std::optional<bool> trayAvailable;
    // Asks where exported recordings go, with the dialog's title (empty text: cancelled).
    // Empty: the desktop's folder dialog, starting in the user's documents.
    std::function<QString(const QString& title)> askFolder;
};

// The program's one top-level window: it shows a Station (its channels, recordings, totals,
// disk and quota) and forwards the operator's commands to it. It owns the views, the record
// lists (RecordListController), the playback (PlaybackController, joined to the lists and the
// station by PlaybackCoordinator), the commands (CommandTable), the status bar, the tray icon
// and the single-instance socket.
//
// Threads: GUI thread only. The station's signals arrive on it.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // At least; more when what it shows needs more.
    static constexpr int kMinWidth = 1050;
    static constexpr int kMinHeight = 600;
    // Commands of the View menu.
    static constexpr int kCmdHideToTray = 32781;
    static constexpr int kCmdExit = 57665;
    static constexpr int kCmdAbout = 57664;
    static constexpr int kCmdSearch = 32783;
    static constexpr int kCmdSortNewest = 32804;
    static constexpr int kCmdSortOldest = 32805;
    static constexpr int kCmdDeviceSettings = 32793;
    static constexpr int kCmdSystemSettings = 32794;
    static constexpr int kCmdLevelMeter = 32808;
    static constexpr int kCmdDeleteSelected = 32797;
    static constexpr int kCmdExport = 32809;
    // Evidence: the export with proof, the legal hold and its release, the pause of the shown
    // channel's recording, and a new database after a damaged one (MainFrameEvidence.cpp).
    static constexpr int kCmdExportWithProof = 32850;
    static constexpr int kCmdHold = 32851;
    static constexpr int kCmdRelease = 32852;
    static constexpr int kCmdPauseRecording = 32853;
    static constexpr int kCmdFreshDatabase = 32854;
    // The tray's pause and resume of one channel: this number plus the channel's.
    static constexpr int kCmdPauseChannel = 32860;
    // Sends what waits for the central archive now, also while it is away.
    static constexpr int kCmdArchiveSendNow = 32830;
    // Help > User guide.
    static constexpr int kCmdUserGuide = 32831;

    explicit CMainFrame(Station& station, MainFrameSettings settings = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Runs the whole start-up, the station's included. False when the window cannot come up
    // (neither the database nor its template exists; the box saying so has been shown): the
    // caller ends the program.
    bool Create();

    // A time-stamped event report as a tray balloon.
    void ShowTimedEvent(const QString& text);

    // The exit command: asks the operator, and on OK starts the exit.
    void ConfirmExit();
    // The exit itself: the window closes once the boxes are closed and every recording stored.
    void RequestExit();
    void HideToTray();
    // The exit asked for from outside (a signal, the session's end): no confirmation box, and
    // whatever box is open is closed as if cancelled.
    void ExitWithoutConfirmation(const char* reason);

    // The commands on records and settings.
    void OnSearch();
    // Searches again with the stored criteria and shows the search tab.
    void RunSearch();
    void SortResults(bool newestFirst);
    void EditDeviceSettings();
    void EditSystemSettings();
    void StartLevelMeter();
    void DeleteSelected();
    // The selected recordings (or, with none selected on the search tab, the search's results)
    // copied to a folder the operator picks, with a CSV call log.
    void ExportRecordings();
    // The same with the proof beside them: what another machine checks them with.
    void ExportRecordingsWithProof();
    // The selected recordings put on legal hold, or (asked again) released from it.
    void HoldSelected();
    void ReleaseSelected();
    // Pauses the channel's recording in progress, or lets it go on.
    void TogglePause(int channel);
    // Keeps the damaged database aside and starts a new one (asked first).
    void StartFreshDatabase();
    // Opens the user guide in the language of the window (English when it has none).
    void OpenUserGuide();
    bool isCommandEnabled(int id) const;
    // The tray icon (null before Create).
    CSystemTray* tray() const { return m_tray.get(); }

signals:
    // The window has quit and closed for good: the program may end.
    void frameClosed();
    // An event report went to the tray (as ShowTimedEvent shows it).
    void eventReported(const QString& text);
    // Help > About: handled by the application object.
    void aboutRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool createLayout();
    void createBars();
    void connectStation();
    void buildCommands();
    // The station's commands, menus, toolbar and list actions.
    void buildStationCommands();
    void updateCommandStates();
    void reloadListsKeepingTab();
    void buildEvidenceCommands();
    void connectEvidence();
    void exportChosen(bool withProof);
    void showPaused(int channel, bool paused);
    void showDatabaseState();
    // The tray menu's pause and resume of each channel recording now.
    void updateTrayChannels();

    void showChannels();
    void showChannelState(int channel, ChannelState state);
    void showTotals(int count, std::int64_t seconds);
    void showNoticeControls(int channel);
    void onRecordingStarted(int channel, const QString& caller);
    void onRecyclingFinished();
    void onPipeWake();
    void onQuitReady();
    void layoutRows();
    void updateMinimumSize();
    void showTrayState();

    Station& m_station;
    MainFrameSettings m_settings;

    std::unique_ptr<CSystemTray> m_tray;
    RecordListController m_lists;
    SEARCH_CRITERIA_TAG m_criteria;
    // The operator chose the From of that search (the dialog offers it again).
    bool m_searchFromChosen = false;
    bool m_sortDescending = true;
    // The channel whose announcements and settings the panel shows.
    int m_shownChannel = 1;
    QToolBar* m_toolBar = nullptr;
    QAction* m_deleteAction = nullptr;
    bool m_databaseBrokenShown = false;

    std::unique_ptr<platform::SingleInstanceServer> m_pipeServer;

    QSplitter* m_outerSplitter = nullptr;
    QSplitter* m_innerSplitter = nullptr;
    CFormInfo* m_formInfo = nullptr;
    CRFMainView* m_mainView = nullptr;
    CFormPlayback* m_playbackBar = nullptr;
    MainStatusBar m_statusBar;
    bool m_closing = false;
    // Whether closing the window said once that recording goes on in the tray.
    bool m_toldKeepsRecording = false;

    CommandTable m_commands;
    ArchiveSearch m_archiveSearch;
    PlaybackCoordinator m_playback;
    views::PlaybackController m_listening;
};
