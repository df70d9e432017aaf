#include "recorder/shell/MainFrame.h"

#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/SingleInstance.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/RecordFiles.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/shell/WindowMessages.h"
#include "recorder/store/DatabaseSetup.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/ViewIcons.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimerEvent>

#include <algorithm>

namespace {

// What the window's client area keeps for the bars and the playback row: the upper row
// gets the client height less this.
constexpr int kLowerRowsHeight = 109;
constexpr int kUpperRowMin = 100;
constexpr int kPlaybackRowMin = 35;
constexpr int kStatusPanelHeight = 140;
constexpr auto kTotalsDelay = std::chrono::milliseconds(1000);

// The leading decimal number of a text, as the C library reads one: 0 when there is none.
int leadingInt(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9' && value < 10'000'000'000LL)
        value = value * 10 + (*p++ - '0');
    value = negative ? -value : value;
    return int(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A handle that is lost while its callback waits on a message box must still close: lock
// gates on the GUI thread by polling and answering boxes meanwhile.
std::unique_lock<std::mutex> lockServicing(std::mutex& mutex)
{
    std::unique_lock lock(mutex, std::defer_lock);
    platform::serviceWhileWaiting([&lock] { return lock.try_lock(); });
    return lock;
}

// Slots run inside other objects' event handlers: nothing may leave them as an exception.
template <typename F> auto guarded(F function)
{
    return [function](auto&&... arguments) {
        try {
            function(std::forward<decltype(arguments)>(arguments)...);
        } catch (const std::exception& error) {
            WriteLog("MAIN_MSG: command failed: %s", error.what());
        } catch (...) {
            WriteLog("MAIN_MSG: command failed");
        }
    };
}

QString applicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace

CMainFrame::CMainFrame(MainFrameSettings settings, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(std::move(settings))
    , m_clock(m_settings.clock ? *m_settings.clock : platform::systemClock())
    , m_store(m_database, m_conversions)
    , m_recorder(m_settings.waveInput ? *m_settings.waveInput : platform::systemWaveInput(), m_clock)
{
    setObjectName(QStringLiteral("mainFrame"));
    m_store.setConversionNotifier(this, [this](int nID, bool failed) {
        try {
            PostWindowMessage(this, WM_MP3_DONE, nID, failed ? 1 : 0);
        } catch (...) {
            WriteLog("MAIN_MSG: conversion of record %d could not report back", nID);
        }
    });
}

CMainFrame::~CMainFrame()
{
    m_heartbeat.stop();
    {
        auto gate = lockRecorder();
        m_recorder.CloseDevice();
    }
    stopTotalsLoader();
    // No conversion thread may outlive the window it reports to.
    m_conversions.waitAll();
    m_pipeServer.reset();
}

std::unique_lock<std::mutex> CMainFrame::lockRecorder()
{
    return lockServicing(m_recorderGate);
}

bool CMainFrame::Create()
{
    try {
        if (!createClient())
            return false;
        return createBars();
    } catch (const std::exception& error) {
        WriteLog("MAIN_MSG: start-up failed: %s", error.what());
        return false;
    }
}

// The first half of the start-up: database, pipe, layout, lists and the recorder.
bool CMainFrame::createClient()
{
    m_programFolder = m_settings.programFolder.isEmpty() ? applicationFolder() : m_settings.programFolder;
    SetLogPath(m_programFolder + QStringLiteral("/recsys.log"));

    if (!PrepareDatabaseFile(m_programFolder))
        return false;
    OpenDatabaseFile(m_database, m_programFolder);

    m_doraConfig.clear();
    m_database.LoadDeviceConfig(m_doraConfig);

    m_pipeServer = std::make_unique<platform::SingleInstanceServer>(m_settings.pipeName);
    connect(m_pipeServer.get(), &platform::SingleInstanceServer::messageReceived, this,
        guarded([this](const QByteArray&) { onPipeWake(); }));
    connect(m_pipeServer.get(), &platform::SingleInstanceServer::readFailed, this,
        guarded([] { platform::showMessageBox(QStringLiteral("Srv:Read data failed!")); }));
    // A server that cannot listen ends silently: later starts are then not detected.
    m_pipeServer->listen();

    if (!createLayout())
        return false;
    BuildChannelTable();
    RefreshRecentList();
    startTotalsLoader();

    if (!QFile::exists(QStringLiteral("auto_notice.wav"))) {
        WriteLog("[Notice] missing Default notice wave file");
        m_noticeAutoplay = 2;
    }
    if (!StartRecorder())
        startReconnectTimer();
    LoadNoticeList();
    return true;
}

// The second half: bars, tray icon, menu texts and the system settings.
bool CMainFrame::createBars()
{
    setMinimumSize(kMinWidth, kMinHeight);
    buildViewMenu();

    m_tray = std::make_unique<CSystemTray>();
    connect(
        m_tray.get(), &CSystemTray::menuAboutToShow, this, guarded([this](QMenu* menu) { setTrayMenuTexts(menu); }));
    connect(m_tray.get(), &CSystemTray::commandChosen, this, guarded([this](int command) { onTrayCommand(command); }));
    m_tray->CreateTrayIcon(this, views::programIcon());

    bool numeric = false;
    const int quota = m_database.GetSystemValue(QStringLiteral("Threshold")).toInt(&numeric);
    m_quotaMB = numeric && quota > 0 ? std::uint32_t(quota) : 0;
    const QString autoOnTop = m_database.GetSystemValue(QStringLiteral("AutoOnTop"));
    m_popUpOnStart = !autoOnTop.isEmpty() && autoOnTop != QStringLiteral("0");
    return true;
}

void CMainFrame::buildViewMenu()
{
    m_viewMenu = menuBar()->addMenu(GetLangText(QStringLiteral("MENU_VIEW")));
    m_viewMenu->setObjectName(QStringLiteral("menuView"));
    QAction* hide = m_viewMenu->addAction(GetLangText(QStringLiteral("MENU_VIEW_MINISIZE")));
    hide->setData(kCmdHideToTray);
    hide->setObjectName(QStringLiteral("command%1").arg(kCmdHideToTray));
    connect(hide, &QAction::triggered, this, guarded([this](bool) { HideToTray(); }));
    QAction* exit = m_viewMenu->addAction(GetLangText(QStringLiteral("MENU_VIEW_EXIT")));
    exit->setData(kCmdExit);
    exit->setObjectName(QStringLiteral("command%1").arg(kCmdExit));
    connect(exit, &QAction::triggered, this, guarded([this](bool) { ConfirmExit(); }));
}

bool CMainFrame::createLayout()
{
    m_outerSplitter = new QSplitter(Qt::Vertical, this);
    m_outerSplitter->setObjectName(QStringLiteral("outerSplitter"));
    m_innerSplitter = new QSplitter(Qt::Vertical, m_outerSplitter);
    m_innerSplitter->setObjectName(QStringLiteral("innerSplitter"));
    m_innerSplitter->setMinimumHeight(kUpperRowMin);

    m_formInfo = new CFormInfo(m_clock, m_innerSplitter);
    m_formInfo->setObjectName(QStringLiteral("formInfo"));
    m_mainView = new CRFMainView(m_innerSplitter);
    m_mainView->setObjectName(QStringLiteral("mainView"));
    m_innerSplitter->addWidget(m_formInfo);
    m_innerSplitter->addWidget(m_mainView);
    m_innerSplitter->setStretchFactor(0, 0);
    m_innerSplitter->setStretchFactor(1, 1);
    m_innerSplitter->setSizes({ kStatusPanelHeight, height() });

    // The playback bar's row, filled by the playback bar.
    m_playbackBar = new QWidget(m_outerSplitter);
    m_playbackBar->setObjectName(QStringLiteral("playbackBar"));
    m_playbackBar->setMinimumHeight(kPlaybackRowMin);
    m_outerSplitter->addWidget(m_innerSplitter);
    m_outerSplitter->addWidget(m_playbackBar);
    m_outerSplitter->setStretchFactor(0, 1);
    m_outerSplitter->setStretchFactor(1, 0);

    // The rows are the window's to size: the operator cannot drag them.
    for (QSplitter* splitter : { m_outerSplitter, m_innerSplitter }) {
        splitter->setChildrenCollapsible(false);
        for (int i = 0; i < splitter->count(); ++i)
            splitter->handle(i)->setEnabled(false);
    }
    setCentralWidget(m_outerSplitter);

    connect(m_formInfo, &CFormInfo::playNoticeRequested, this,
        guarded([this](int index) { PostWindowMessage(this, WM_PLAY_NOTICE_FILE, index, 0); }));
    connect(m_formInfo, &CFormInfo::noticeOptionChanged, this,
        guarded([this](int kind, int value) { SetNoticeOption(kind, value); }));
    connect(m_mainView, &CRFMainView::playSelected, this, guarded([this] { onPlaySelected(); }));
    return true;
}

void CMainFrame::BuildChannelTable()
{
    m_channels.clear();
    for (const DORA_INFO_TAG& row : std::as_const(m_doraConfig)) {
        DORA_CHANNEL_INFO_TAG channel;
        channel.nID = row.nID;
        channel.nIndex = int(m_channels.size()) + 1;
        channel.nState = 0;
        channel.strDOraIP = row.strDOraIP;
        channel.nDOraType = row.nDOraType;
        channel.nChannel = row.nChannel;
        channel.strExt = row.strExt;
        channel.strName = row.strName;
        channel.nRecordMode = row.nRecordMode;
        channel.nRecStopDelaySec = row.nRecStopDelaySec;
        channel.nFileFormat = row.nFileFormat;
        channel.nNoticeEnable = row.nNoticeEnable;
        channel.nNoticeVolume = row.nNoticeVolume;
        m_channels.append(channel);
        if (m_channels.size() >= kMaxChannels)
            break;
    }
    m_formInfo->setChannels(m_channels);
    const DORA_CHANNEL_INFO_TAG* first = channel1();
    m_formInfo->setDeviceName(first ? first->strName : QString());
}

DORA_CHANNEL_INFO_TAG* CMainFrame::channel1()
{
    for (DORA_CHANNEL_INFO_TAG& channel : m_channels) {
        if (channel.nIndex == 1)
            return &channel;
    }
    return nullptr;
}

QString CMainFrame::fullRecordPath(const QString& relative) const
{
    // The lists hold full paths, as rows read back from the database do.
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative == QStringLiteral("tmp"))
        return relative;
    return m_programFolder + QLatin1Char('/') + relative;
}

void CMainFrame::RefreshRecentList()
{
    if (m_recentAppended) {
        while (m_recent.size() > kRecentLimit)
            m_recent.removeLast();
        m_recentAppended = false;
    } else {
        m_recent.clear();
        m_database.GetRecentRecords(m_recent);
    }
    m_mainView->livePage()->setRecords(m_recent);
    m_mainView->livePage()->FillList();
}

void CMainFrame::startTotalsLoader()
{
    {
        std::lock_guard lock(m_loaderLock);
        m_loaderCancelled = false;
    }
    m_loaderDone = false;
    try {
        m_totalsLoader = std::thread([this] { loadTotals(); });
    } catch (const std::exception& error) {
        m_loaderDone = true;
        WriteLog("MAIN_MSG: totals loader not started: %s", error.what());
    }
}

void CMainFrame::loadTotals()
{
    try {
        {
            std::unique_lock lock(m_loaderLock);
            if (m_loaderWake.wait_for(lock, kTotalsDelay, [this] { return m_loaderCancelled; })) {
                m_loaderDone = true;
                return;
            }
        }
        {
            // Held across the read, so a recording stored meanwhile is counted exactly once.
            std::lock_guard totals(m_totalsLock);
            int count = 0;
            std::int64_t seconds = 0;
            if (m_database.GetTotals(count, seconds)) {
                m_totalCount = count;
                m_totalSeconds = seconds;
            }
        }
        PostWindowMessage(this, WM_UPDATE_TOTALS);
    } catch (...) {
        WriteLog("MAIN_MSG: totals could not be loaded");
    }
    m_loaderDone = true;
}

void CMainFrame::stopTotalsLoader()
{
    if (!m_totalsLoader.joinable())
        return;
    {
        std::lock_guard lock(m_loaderLock);
        m_loaderCancelled = true;
    }
    m_loaderWake.notify_all();
    platform::serviceWhileWaiting([this] { return m_loaderDone.load(); });
    m_totalsLoader.join();
}

int CMainFrame::totalCount() const
{
    std::lock_guard lock(m_totalsLock);
    return m_totalCount;
}

std::int64_t CMainFrame::totalSeconds() const
{
    std::lock_guard lock(m_totalsLock);
    return m_totalSeconds;
}

void CMainFrame::addTotals(int count, std::int64_t seconds)
{
    auto lock = lockServicing(m_totalsLock);
    m_totalCount += count;
    m_totalSeconds += seconds;
}

bool CMainFrame::StartRecorder()
{
    int stopDelay = 1;
    for (const DORA_CHANNEL_INFO_TAG& channel : std::as_const(m_channels)) {
        if (channel.nID != 1)
            continue;
        stopDelay = channel.nRecStopDelaySec;
        m_noticeChannelId = 1;
        if (m_noticeAutoplay != 2) {
            m_noticeAutoplay = channel.nNoticeEnable;
            m_storedNoticeAutoplay = channel.nNoticeEnable;
        }
        m_noticeVolume = channel.nNoticeVolume;
        m_storedNoticeVolume = channel.nNoticeVolume;
    }

    {
        auto gate = lockRecorder();
        m_recorder.sink = [this](RecorderEvent code) { return OnRecorderEvent(code); };
        if (m_recorder.OpenDevice() < 0) {
            gate.unlock();
            setChannelState(0);
            return false;
        }
    }
    InitNotice();
    const int level = leadingInt(GetLangText(QStringLiteral("VL")));
    {
        auto gate = lockRecorder();
        m_recorder.StartCapture(QStringLiteral("RecData"), stopDelay, level);
    }
    m_heartbeat.start([this](std::int64_t) {
        // The heartbeat's thread: a plain lock, the GUI thread never waits on this one blindly.
        std::lock_guard gate(m_recorderGate);
        m_recorder.CloseDevice();
    });
    return true;
}

int CMainFrame::OnRecorderEvent(RecorderEvent code)
{
    // The capture thread's callback: it only logs and posts, and lets nothing escape.
    try {
        switch (code) {
        case REC_EVENT_OPENED:
            PostWindowMessage(this, WM_REC_OPENED);
            break;
        case REC_EVENT_STARTED:
            PostWindowMessage(this, WM_REC_START);
            break;
        case REC_EVENT_STOPPED:
            WriteLog("MAIN_MSG: ZEV REC STOP");
            QCoreApplication::postEvent(this, new RecStopEvent(m_recorder.takeFinishedRecording()));
            break;
        case REC_EVENT_CLOSED:
            PostWindowMessage(this, WM_REC_CLOSED);
            break;
        case REC_EVENT_LEVEL:
            // Stamped here rather than when the GUI thread gets to it: a busy window is no lost box.
            // The heartbeat is all the level event is for, so it wakes the GUI thread no more.
            m_heartbeat.beat();
            break;
        default:
            break;
        }
    } catch (...) {
        WriteLog("MAIN_MSG: recorder event %d could not be passed on", static_cast<int>(code));
    }
    return 0;
}

bool CMainFrame::event(QEvent* event)
{
    // Every handler of the window (messages, timers, close, resize) runs below this point:
    // nothing may leave it as an exception.
    const int type = int(event->type());
    try {
        if (type >= WM_PLAY_SELECTED && type <= WM_DEVICE_LOST && dispatchMessage(event))
            return true;
        return QMainWindow::event(event);
    } catch (const std::exception& error) {
        WriteLog("MAIN_MSG: event %d failed: %s", type, error.what());
    } catch (...) {
        WriteLog("MAIN_MSG: event %d failed", type);
    }
    return true;
}

bool CMainFrame::dispatchMessage(QEvent* event)
{
    const auto* message = dynamic_cast<const WindowMessageEvent*>(event);
    if (!message)
        return false;
    switch (message->message()) {
    case WM_PLAY_SELECTED:
        onPlaySelected();
        return true;
    case WM_PIPE_WAKE:
        onPipeWake();
        return true;
    case WM_UPDATE_TOTALS:
        onUpdateTotals();
        return true;
    case WM_REC_STOP:
        StoreRecording(static_cast<const RecStopEvent&>(*message));
        return true;
    case WM_REC_START:
        onRecStart();
        return true;
    case WM_REC_OPENED:
        onRecOpened();
        return true;
    case WM_REC_CLOSED:
        PostWindowMessage(this, WM_DEVICE_LOST);
        return true;
    case WM_REC_LEVEL:
        return true;
    case WM_MP3_DONE:
        onMp3Done(int(message->wParam()), message->lParam() != 0);
        return true;
    case WM_REC_STORED:
        onRecStored();
        return true;
    case WM_PLAY_NOTICE_FILE:
        PlayNoticeFile(int(message->wParam()));
        return true;
    case WM_APP_QUIT:
        onAppQuit();
        return true;
    case WM_DEVICE_LOST:
        onDeviceLost();
        return true;
    default:
        return false;
    }
}

void CMainFrame::setChannelState(int state)
{
    m_channelState = state;
    m_formInfo->SetChannelState(state);
}

void CMainFrame::onRecOpened()
{
    if (DORA_CHANNEL_INFO_TAG* channel = channel1())
        channel->nState = 1;
    setChannelState(1);
}

void CMainFrame::onRecStart()
{
    if (DORA_CHANNEL_INFO_TAG* channel = channel1())
        channel->nState = 3;
    ++m_recordingsInProgress;
    setChannelState(3);
    WriteLog("MAIN_MSG: SYSTEM REC START");
    if (m_popUpOnStart) {
        if (!isVisible()) {
            CSystemTray::RestoreFromTray(this);
        } else {
            if (isMinimized())
                showNormal();
            raise();
            activateWindow();
        }
    }
    if (m_noticeReady && m_noticeAutoplay == 1)
        playDefaultNotice();
}

void CMainFrame::StoreRecording(const RecStopEvent& event)
{
    if (!event.recording()) {
        // Every stop carries its recording; without one there is nothing to store,
        // but the count of recordings in progress must still come down.
        WriteLog("MAIN_MSG: stop without a finished recording");
        PostWindowMessage(this, WM_REC_STORED);
        return;
    }
    DORA_CHANNEL_INFO_TAG* channel = channel1();
    const RecordingStore::Stored stored = m_store.store(*event.recording(), channel);
    if (!stored.converting) {
        m_usedBytes += stored.addedBytes;
        PostWindowMessage(this, WM_REC_STORED);
    }
    if (stored.inserted) {
        addTotals(1, stored.record.nTimeLength);
        PostWindowMessage(this, WM_UPDATE_TOTALS);

        CRecordData listed = stored.record;
        listed.strFile = fullRecordPath(listed.strFile);
        m_recentAppended = true;
        m_recent.prepend(listed);
        RefreshRecentList();
    }
    if (channel)
        channel->nState = 1;
    setChannelState(1);
    StopNotice();
}

QString CMainFrame::RenameWithRecordId(const QString& path, std::int64_t nID)
{
    return ::RenameWithRecordId(path, nID);
}

void CMainFrame::onMp3Done(int nID, bool failed)
{
    const std::optional<RecordingStore::Finished> finished = m_store.finishConversion(nID, failed);
    if (!finished)
        return;
    recordFinishedFile(*finished);
    m_usedBytes += finished->addedBytes;
    PostWindowMessage(this, WM_REC_STORED);
}

void CMainFrame::recordFinishedFile(const RecordingStore::Finished& finished)
{
    const QString path = fullRecordPath(finished.strFile);
    for (QList<CRecordData>* list : { &m_recent, &m_searchResults }) {
        for (CRecordData& record : *list) {
            if (record.nID == finished.nID)
                record.strFile = path;
        }
    }
    QList<CRFListPage*> pages { m_mainView->livePage() };
    if (m_mainView->isSearchPageMade())
        pages.append(m_mainView->searchPage());
    for (CRFListPage* page : pages) {
        if (finished.mp3) {
            page->UpdateItem(finished.nID, CRFListPage::kUpdateFile, false, path);
        } else {
            // The page's own update names the file "mp3"; a WAV needs the row redrawn from the record.
            QList<CRecordData> records = page->records();
            bool listed = false;
            for (CRecordData& record : records) {
                if (record.nID == finished.nID) {
                    record.strFile = path;
                    listed = true;
                }
            }
            if (listed) {
                page->setRecords(records);
                page->FillList();
            }
        }
    }
}

void CMainFrame::onRecStored()
{
    if (m_recordingsInProgress > 0)
        --m_recordingsInProgress;
    WriteLog("MAIN_MSG: SYSTEM REC STOP");
    // With several recordings still being stored, the last of them closes the window.
    if (m_quitting && m_recordingsInProgress == 0)
        PostWindowMessage(this, WM_APP_QUIT);
}

void CMainFrame::onUpdateTotals()
{
    int count = 0;
    std::int64_t seconds = 0;
    {
        auto lock = lockServicing(m_totalsLock);
        count = m_totalCount;
        seconds = m_totalSeconds;
    }
    m_formInfo->SetTotals(QStringLiteral("%1 %2").arg(count).arg(GetLangText(QStringLiteral("INFO_UNIT_COUNT"))),
        FormatDuration(seconds, true));
}

void CMainFrame::onDeviceLost()
{
    setChannelState(0);
    WriteLog("MAIN_MSG: SYSTEM ZEV Disconnect");
    closeNoticeOutput();
    if (m_quitting) {
        if (m_recordingsInProgress == 0)
            PostWindowMessage(this, WM_APP_QUIT);
        return;
    }
    WriteLog("MAIN_MSG: Start Reconnect...");
    startReconnectTimer();
}

void CMainFrame::startReconnectTimer()
{
    if (m_reconnectTimer != 0)
        killTimer(m_reconnectTimer);
    m_reconnectTimer = startTimer(kReconnectMs);
}

void CMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_reconnectTimer && m_reconnectTimer != 0) {
        onReconnectTimer();
        return;
    }
    QMainWindow::timerEvent(event);
}

void CMainFrame::onReconnectTimer()
{
    WriteLog("Reconnect...");
    if (StartRecorder()) {
        killTimer(m_reconnectTimer);
        m_reconnectTimer = 0;
        WriteLog("Connected !");
    }
}

void CMainFrame::onPipeWake()
{
    CSystemTray::RestoreFromTray(this);
    showMaximized();
}

void CMainFrame::ConfirmExit()
{
    const platform::MessageBoxAnswer answer
        = platform::showMessageBox(GetLangText(QStringLiteral("EXIT_MSG")), GetLangText(QStringLiteral("EXIT_TITLE")),
            platform::MessageBoxButtons::OkCancel, platform::MessageBoxIcon::Question);
    if (answer == platform::MessageBoxAnswer::Ok)
        RequestExit();
}

void CMainFrame::RequestExit()
{
    if (m_quitting.exchange(true))
        return;
    m_heartbeat.requestStop();
    // No reconnection may reopen the box behind the exit.
    if (m_reconnectTimer != 0) {
        killTimer(m_reconnectTimer);
        m_reconnectTimer = 0;
    }
    auto gate = lockRecorder();
    if (m_recorder.isOpen) {
        // Its events lead, through the stored recording and the lost device, to WM_APP_QUIT.
        m_recorder.CloseDevice();
        return;
    }
    gate.unlock();
    if (m_recordingsInProgress == 0)
        PostWindowMessage(this, WM_APP_QUIT);
}

void CMainFrame::onAppQuit()
{
    if (m_quitHandled)
        return;
    m_quitHandled = true;
    if (m_noticeAutoplay != 2 && m_noticeAutoplay != m_storedNoticeAutoplay)
        m_database.UpdateDeviceConfig(
            m_noticeChannelId, QStringLiteral("nNoticeEnable"), QString::number(m_noticeAutoplay));
    if (m_noticeVolume != m_storedNoticeVolume)
        m_database.UpdateDeviceConfig(
            m_noticeChannelId, QStringLiteral("nNoticeVolume"), QString::number(m_noticeVolume));
    WriteLog("MAIN_MSG: SYSTEM --- QUIT ---");
    m_closing = true;
    if (m_tray)
        m_tray->DeleteTrayIcon();
    close();
    emit frameClosed();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The close box only hides the window: recording goes on.
    event->ignore();
    HideToTray();
}

void CMainFrame::HideToTray()
{
    CSystemTray::HideToTray(this);
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutRows();
}

void CMainFrame::layoutRows()
{
    if (!m_outerSplitter)
        return;
    // The upper row takes the client height (the window without its menu) less what the bars
    // and the playback row need; the playback row gets the rest.
    const int menu = menuBar()->isVisible() ? menuBar()->height() : 0;
    const int upper = std::max(kUpperRowMin, std::max(0, height() - menu - kLowerRowsHeight));
    const int available = m_outerSplitter->height() - m_outerSplitter->handleWidth();
    m_outerSplitter->setSizes({ upper, std::max(kPlaybackRowMin, available - upper) });
}

void CMainFrame::onPlaySelected()
{
    if (!GetSelectedRecord())
        return;
    // The playback bar's play command joins here.
}

bool CMainFrame::GetSelectedRecord()
{
    CRFListPage* page = m_mainView->activePage();
    if (!page)
        return false;
    const QList<CRecordData> selected = page->GetSelectedRecords();
    if (selected.isEmpty())
        return false;
    m_currentRecord = selected.first();
    return true;
}

void CMainFrame::setTrayMenuTexts(QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    if (actions.isEmpty() || actions.first()->data().toInt() != CSystemTray::kCmdRestore)
        return;
    actions.at(0)->setText(GetLangText(QStringLiteral("TRAY_MAXSIZE")));
    if (actions.size() > 1)
        actions.at(1)->setText(GetLangText(QStringLiteral("TRAY_MINISIZE")));
    if (actions.size() > 3)
        actions.at(3)->setText(GetLangText(QStringLiteral("TRAY_EXIT")));
}

void CMainFrame::onTrayCommand(int command)
{
    switch (command) {
    case CSystemTray::kCmdRestore:
        CSystemTray::RestoreFromTray(this);
        showMaximized();
        break;
    case CSystemTray::kCmdMinimise:
        HideToTray();
        break;
    case CSystemTray::kCmdExit:
        ConfirmExit();
        break;
    default:
        break;
    }
}

void CMainFrame::ShowTimedEvent(const QString& text)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(m_clock.now());
    const QDate d = now.date();
    const QTime t = now.time();
    const QString stamp = QStringLiteral("%1-%2-%3 %4:%5:%6 \r\n")
                              .arg(d.year())
                              .arg(d.month())
                              .arg(d.day())
                              .arg(t.hour())
                              .arg(t.minute())
                              .arg(t.second());
    if (m_tray)
        m_tray->ShowEventBalloon(stamp + text);
}
