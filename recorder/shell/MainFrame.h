#pragma once

#include "recorder/recording/Mp3Conversion.h"
#include "recorder/recording/VoxRecorder.h"
#include "recorder/shell/CommandTable.h"
#include "recorder/shell/ExitSequence.h"
#include "recorder/shell/Heartbeat.h"
#include "recorder/shell/MainStatusBar.h"
#include "recorder/shell/NoticeController.h"
#include "recorder/shell/PlaybackCoordinator.h"
#include "recorder/shell/RecordingStore.h"
#include "recorder/shell/StationReliability.h"
#include "recorder/shell/TotalsLoader.h"
#include "recorder/store/BusyRecordings.h"
#include "recorder/store/DiskQuota.h"
#include "recorder/store/RecordData.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/ChannelInfo.h"
#include "recorder/views/RecordListController.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CFormInfo;
class CFormPlayback;
class CRFMainView;
class CSystemTray;
class QMenu;
class QAction;
class QSplitter;
class QToolBar;
class RecorderSession;
class WindowMessageEvent;
struct FinishedRecording;

namespace platform {
class Clock;
class SingleInstanceServer;
class WaveInput;
} // namespace platform

// Where the main window finds its world. The real program leaves everything at its
// default; tests point it at a temporary program folder, a private socket and a fake box,
// and shorten the periods.
struct MainFrameSettings {
    // Database, event log and disk scan. Empty: the executable's folder.
    QString programFolder;
    // The single-instance socket the window serves.
    QString pipeName = QStringLiteral("\\\\.\\Pipe\\DOraSystemPipe");
    platform::WaveInput* waveInput = nullptr; // null: the PulseAudio input
    platform::Clock* clock = nullptr; // null: the system clock
    Heartbeat::Timing heartbeat;
    // How often a missing box is looked for.
    std::chrono::milliseconds reconnectPeriod { 1500 };
    // Sizes of the recording files (header refresh, split before the 32-bit limit).
    RecordingLimits recordingLimits;
    // How long after start-up the recordings already stored are counted.
    std::chrono::milliseconds totalsDelay { 1000 };
    StationReliability::Timing reliability;
    // Between two disk-status reports.
    std::chrono::milliseconds diskPeriod { 10000 };
    // The level meter, started from the working directory.
    QString levelMeterProgram = QStringLiteral("./sonalux");
    // The recordings' player. Null: the media player on the default output.
    views::PlaybackPlayer* player = nullptr;
};

// The program's one top-level window. It composes the jobs of the running station and
// forwards its operations and messages to them: the recorder box (RecorderSession), the
// storing of recordings (RecordingStore), the record lists (RecordListController), the
// totals (TotalsLoader), the exit (ExitSequence), the commands (CommandTable) and the
// announcements (NoticeController). It owns the channel table.
//
// Relative names ("RecData", "auto_notice.wav") are resolved against the working
// directory, which the program never changes and expects to be its own folder.
//
// Threads: the GUI thread owns the window and calls every public function. Worker threads
// (the recorder's callback, the heartbeat, the totals loader, conversions) reach it only
// by posted messages; see the classes above for who runs where.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMaxChannels = 17;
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

    explicit CMainFrame(MainFrameSettings settings = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Runs the whole start-up. False when the window cannot come up (neither the database
    // nor its template exists; the box saying so has been shown): the caller ends the program.
    bool Create();

    bool StartRecorder();
    void BuildChannelTable();
    void RefreshRecentList();
    QString RenameWithRecordId(const QString& path, std::int64_t nID);
    // A time-stamped event report as a tray balloon.
    void ShowTimedEvent(const QString& text);

    // The exit command: asks the operator, and on OK starts the exit.
    void ConfirmExit();
    // The exit itself: the window closes once the box is closed and every recording stored.
    void RequestExit();
    void HideToTray();
    // The exit asked for from outside (a signal, the session's end): no confirmation box.
    void ExitWithoutConfirmation(const char* reason) { m_reliability.exitWithoutConfirmation(reason); }
    StationReliability& reliability() { return m_reliability; }

    // The commands on records and settings.
    void OnSearch();
    // Searches again with the stored criteria and shows the search tab.
    void RunSearch();
    void SortResults(bool newestFirst);
    void EditDeviceSettings();
    void EditSystemSettings();
    void StartLevelMeter();
    void DeleteSelected();
    bool isCommandEnabled(int id) const;
    // The playback bar's hooks: stop before a deletion, and the id playing (-1: none).
    void setPlaybackHooks(std::function<void()> stop, std::function<std::int64_t()> playingId);

    // The announcement player's operations.
    bool InitNotice() { return m_notice.InitNotice(); }
    void PlayNotice() { m_notice.PlayNotice(); }
    void StopNotice() { m_notice.StopNotice(); }
    void LoadNoticeList() { m_notice.LoadNoticeList(); }
    int PlayNoticeFile(int index) { return m_notice.PlayNoticeFile(index); }
    void SetNoticeOption(int kind, int value) { m_notice.SetNoticeOption(kind, value); }

    // For the application object and tests.
    QString programFolder() const { return m_programFolder; }
    const ChannelTable& channels() const { return m_channels; }
    RecordListController& lists() { return m_lists; }
    const QList<CRecordData>& recentRecords() const { return m_lists.recent()->records(); }
    const QList<CRecordData>& searchResults() const { return m_lists.searchResults()->records(); }
    int recordingsInProgress() const { return m_exit.inFlight(ExitSequence::Work::Recording); }
    ExitSequence& exitSequence() { return m_exit; }
    bool isQuitting() const { return m_exit.isQuitting(); }
    bool isReconnecting() const;
    int totalCount() const { return m_totalCount; }
    std::int64_t totalSeconds() const { return m_totalSeconds; }
    std::int64_t usedBytes() const { return m_quota ? m_quota->counters().usedBytes() : 0; }
    DiskQuota* diskQuota() const { return m_quota.get(); }
    BusyRecordings& busyRecordings() { return m_busy; }
    MainStatusBar& mainStatusBar() { return m_statusBar; }
    QToolBar* toolBar() const { return m_toolBar; }
    bool sortDescending() const { return m_sortDescending; }
    const SEARCH_CRITERIA_TAG& searchCriteria() const { return m_criteria; }
    std::uint32_t quotaMB() const { return m_quotaMB; }
    bool popUpOnStart() const { return m_popUpOnStart; }
    ChannelState channelState() const { return m_channelState; }
    CRecordDatabase& database() { return m_database; }
    CFormInfo* formInfo() const { return m_formInfo; }
    CRFMainView* mainView() const { return m_mainView; }
    CSystemTray* tray() const { return m_tray.get(); }
    QSplitter* outerSplitter() const { return m_outerSplitter; }
    QSplitter* innerSplitter() const { return m_innerSplitter; }
    CFormPlayback* playbackBar() const { return m_playbackBar; }
    PlaybackCoordinator& playback() { return m_playback; }
    // For the delete command and recycling: the record playing (-1: none), and stopping it.
    std::int64_t playingRecordId() const { return m_playback.playingRecordId(); }
    void stopPlaybackForDelete() { m_playback.stopPlaybackForDelete(); }
    QMenu* viewMenu() const { return m_viewMenu; }

signals:
    // The window has handled WM_APP_QUIT and closed for good: the program may end.
    void frameClosed();
    // Help > About: handled by the application object.
    void aboutRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class StationReliability;
    void retryRefusedRows();

    // The two halves of the start-up.
    bool createClient();
    bool createBars();
    bool createLayout();
    // The playback bar with its player, for the lower row (MainFramePlayback.cpp).
    CFormPlayback* createPlaybackBar(QWidget* parent);
    void buildCommands();
    // The station's commands, menus, toolbar and list actions.
    void buildStationCommands();
    void applyListLook();
    void startDiskQuota();
    void onRecyclingFinished();
    void updateCommandStates();
    void reloadListsKeepingTab();
    bool isRecordingBusy(int nID, const QString& path) const;
    void startTotalsLoader();

    bool dispatchMessage(QEvent* event);
    void onRecOpened();
    void onRecStart();
    void StoreRecording(const std::optional<FinishedRecording>& recording);
    void onMp3Done(int nID, bool failed);
    void onRecStored();
    void onUpdateTotals(const WindowMessageEvent& message);
    void onDeviceLost();
    void onPipeWake();
    void onAppQuit();
    void onPlaySelected();
    void setChannelState(ChannelState state);
    void layoutRows();

    DORA_CHANNEL_INFO_TAG* channel1();
    QString fullRecordPath(const QString& relative) const;

    MainFrameSettings m_settings;
    platform::Clock& m_clock;

    std::unique_ptr<CSystemTray> m_tray;
    QList<DORA_INFO_TAG> m_doraConfig;
    ChannelTable m_channels;
    ChannelState m_channelState = ChannelState::Disconnected;
    CRecordDatabase m_database;
    RecordListController m_lists;

    // The quota keeper; its counters hold the bytes taken by recordings.
    std::unique_ptr<DiskQuota> m_quota;
    BusyRecordings m_busy;
    SEARCH_CRITERIA_TAG m_criteria;
    bool m_sortDescending = true;
    std::function<void()> m_stopPlayback;
    std::function<std::int64_t()> m_playingId;
    QToolBar* m_toolBar = nullptr;
    QAction* m_deleteAction = nullptr;
    // The totals shown: the loader's count up to the row noted at start-up plus every
    // recording stored since. GUI thread only.
    int m_totalCount = 0;
    std::int64_t m_totalSeconds = 0;

    std::unique_ptr<platform::SingleInstanceServer> m_pipeServer;
    QString m_programFolder;

    QSplitter* m_outerSplitter = nullptr;
    QSplitter* m_innerSplitter = nullptr;
    CFormInfo* m_formInfo = nullptr;
    CRFMainView* m_mainView = nullptr;
    CFormPlayback* m_playbackBar = nullptr;
    QMenu* m_viewMenu = nullptr;
    MainStatusBar m_statusBar;

    std::uint32_t m_quotaMB = 10;
    bool m_popUpOnStart = false;
    bool m_closing = false;

    CommandTable m_commands;
    NoticeController m_notice;
    ExitSequence m_exit;
    PlaybackCoordinator m_playback;
    std::unique_ptr<views::PlaybackPlayer> m_ownPlayer;
    Mp3ConversionSlots m_conversions;
    RecordingStore m_store;
    TotalsLoader m_totalsLoader;
    StationReliability m_reliability;
    // Last: closed first on destruction, while everything its events reach still exists.
    std::unique_ptr<RecorderSession> m_session;
};
