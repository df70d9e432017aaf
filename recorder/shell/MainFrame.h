#pragma once

#include "recorder/recording/Mp3Conversion.h"
#include "recorder/recording/VoxRecorder.h"
#include "recorder/shell/Heartbeat.h"
#include "recorder/shell/RecordingStore.h"
#include "recorder/store/RecordData.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/ChannelInfo.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CFormInfo;
class CRFMainView;
class CSystemTray;
class QMenu;
class QSplitter;
class RecStopEvent;

namespace platform {
class Clock;
class SingleInstanceServer;
class WaveInput;
} // namespace platform

// Where the main window finds its world. The real program leaves everything at its
// default; tests point it at a temporary program folder, a private socket and a fake box.
struct MainFrameSettings {
    // Database, event log and disk scan. Empty: the executable's folder.
    QString programFolder;
    // The single-instance socket the window serves.
    QString pipeName = QStringLiteral("\\\\.\\Pipe\\DOraSystemPipe");
    platform::WaveInput* waveInput = nullptr; // null: the PulseAudio input
    platform::Clock* clock = nullptr; // null: the system clock
    Heartbeat::Timing heartbeat;
};

// The program's one top-level window and the owner of its run-time state: the recorder,
// the record database, the channel table, the record lists and the conversions. It turns
// the recorder's events into stored recordings, notices a lost box and reconnects, and
// closes only after every recording has been stored.
//
// Relative names ("RecData", "auto_notice.wav") are resolved against the working
// directory, which the program never changes and expects to be its own folder.
//
// Threads: the GUI thread owns the window and calls every public function. The recorder's
// callback thread only logs and posts messages (OnRecorderEvent); the heartbeat thread may
// close the recorder; the totals loader and the conversion threads post messages. Recorder
// calls are serialised by one gate, which the GUI thread takes while still answering
// message boxes, so a callback waiting on a box never deadlocks it.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kRecentLimit = 32;
    static constexpr int kMaxChannels = 17;
    static constexpr int kReconnectMs = 1500;
    static constexpr int kMinWidth = 1050;
    static constexpr int kMinHeight = 600;
    // Commands of the View menu.
    static constexpr int kCmdHideToTray = 32781;
    static constexpr int kCmdExit = 57665;
    static constexpr int kCmdAbout = 57664;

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

    // The announcement player's operations (filled in with the announcement player).
    bool InitNotice();
    void PlayNotice();
    void StopNotice();
    void LoadNoticeList();
    int PlayNoticeFile(int index);
    void SetNoticeOption(int kind, int value);

    // For the application object and tests.
    QString programFolder() const { return m_programFolder; }
    const ChannelTable& channels() const { return m_channels; }
    const QList<CRecordData>& recentRecords() const { return m_recent; }
    const QList<CRecordData>& searchResults() const { return m_searchResults; }
    int recordingsInProgress() const { return m_recordingsInProgress; }
    bool isQuitting() const { return m_quitting.load(); }
    bool isReconnecting() const { return m_reconnectTimer != 0; }
    int totalCount() const;
    std::int64_t totalSeconds() const;
    std::int64_t usedBytes() const { return m_usedBytes.load(); }
    int channelState() const { return m_channelState; }
    CRecordDatabase& database() { return m_database; }
    CFormInfo* formInfo() const { return m_formInfo; }
    CRFMainView* mainView() const { return m_mainView; }
    CSystemTray* tray() const { return m_tray.get(); }
    QSplitter* outerSplitter() const { return m_outerSplitter; }
    QSplitter* innerSplitter() const { return m_innerSplitter; }
    QWidget* playbackBar() const { return m_playbackBar; }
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
    void timerEvent(QTimerEvent* event) override;

private:
    // The two halves of the start-up.
    bool createClient();
    bool createBars();
    bool createLayout();
    void buildViewMenu();
    void startTotalsLoader();
    void loadTotals();
    void stopTotalsLoader();

    bool dispatchMessage(QEvent* event);
    int OnRecorderEvent(RecorderEvent code);
    void onRecOpened();
    void onRecStart();
    void StoreRecording(const RecStopEvent& event);
    void onMp3Done(int nID, bool failed);
    void onRecStored();
    void onUpdateTotals();
    void onDeviceLost();
    void onPipeWake();
    void onAppQuit();
    void onPlaySelected();
    void onReconnectTimer();
    void startReconnectTimer();
    void setChannelState(int state);
    void addTotals(int count, std::int64_t seconds);
    void recordFinishedFile(const RecordingStore::Finished& finished);
    void layoutRows();
    bool GetSelectedRecord();
    void setTrayMenuTexts(QMenu* menu);
    void onTrayCommand(int command);

    // The notice steps the main window runs at fixed points (announcement player).
    void closeNoticeOutput();
    void playDefaultNotice();

    DORA_CHANNEL_INFO_TAG* channel1();
    QString fullRecordPath(const QString& relative) const;
    std::unique_lock<std::mutex> lockRecorder();

    MainFrameSettings m_settings;
    platform::Clock& m_clock;

    std::unique_ptr<CSystemTray> m_tray;
    QList<DORA_INFO_TAG> m_doraConfig;
    ChannelTable m_channels;
    CRecordDatabase m_database;
    QList<CRecordData> m_recent;
    QList<CRecordData> m_searchResults;
    SEARCH_CRITERIA_TAG m_searchCriteria;
    CRecordData m_currentRecord;
    QList<CRecordData> m_selectedRecords;

    // Storage counters shared with the disk-status worker.
    std::atomic<std::int64_t> m_usedBytes { 0 };
    int m_recordingsInProgress = 0;
    std::unique_ptr<platform::SingleInstanceServer> m_pipeServer;
    QString m_programFolder;

    QSplitter* m_outerSplitter = nullptr;
    QSplitter* m_innerSplitter = nullptr;
    CFormInfo* m_formInfo = nullptr;
    CRFMainView* m_mainView = nullptr;
    QWidget* m_playbackBar = nullptr;
    QMenu* m_viewMenu = nullptr;

    std::atomic<bool> m_quitting { false };
    bool m_recentAppended = false;
    std::uint32_t m_quotaMB = 10;
    bool m_popUpOnStart = false;
    int m_channelState = 0;

    Mp3ConversionSlots m_conversions;
    RecordingStore m_store;

    std::mutex m_recorderGate;
    CVoxRecorder m_recorder;

    // Written by the totals loader once and by each stored recording.
    mutable std::mutex m_totalsLock;
    int m_totalCount = 0;
    std::int64_t m_totalSeconds = 0;
    std::thread m_totalsLoader;
    std::mutex m_loaderLock;
    std::condition_variable m_loaderWake;
    bool m_loaderCancelled = false;
    std::atomic<bool> m_loaderDone { true };

    int m_playTab = -1;
    std::int64_t m_playingId = -1;
    bool m_sortDescending = true;

    // Announcement state (announcement player).
    bool m_noticeReady = false;
    int m_noticeAutoplay = 0; // 0 off, 1 on, 2 default file missing
    int m_noticeVolume = 0;
    int m_storedNoticeAutoplay = 0;
    int m_storedNoticeVolume = 0;
    int m_noticeChannelId = 0;

    int m_reconnectTimer = 0;
    bool m_closing = false;
    bool m_quitHandled = false;

    // Last: stopped first on destruction, before the recorder it may close.
    Heartbeat m_heartbeat { m_settings.heartbeat };
};
