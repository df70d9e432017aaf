#include "recorder/shell/MainFrame.h"

#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/SingleInstance.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/LeadingInt.h"
#include "recorder/shell/Guarded.h"
#include "recorder/shell/RecordFiles.h"
#include "recorder/shell/RecorderSession.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/shell/WindowMessages.h"
#include "recorder/store/DatabaseSetup.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/ViewIcons.h"

#include <QCoreApplication>
#include <QMenu>

#include <algorithm>

CMainFrame::CMainFrame(MainFrameSettings settings, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(std::move(settings))
    , m_clock(m_settings.clock ? *m_settings.clock : platform::systemClock())
    , m_exit(this)
    , m_playback(m_lists, m_database, m_exit)
    , m_store(m_database, m_conversions)
    , m_totalsLoader(m_database, m_settings.totalsDelay)
    , m_reliability(*this, m_settings.reliability)
    , m_session(std::make_unique<RecorderSession>(
          m_settings.waveInput ? *m_settings.waveInput : platform::systemWaveInput(), m_clock,
          RecorderSession::Timing { m_settings.heartbeat, m_settings.reconnectPeriod, m_settings.recordingLimits },
          this))
{
    setObjectName(QStringLiteral("mainFrame"));
    m_store.setConversionNotifier(this, [this](int nID, bool failed) {
        try {
            PostWindowMessage(this, WM_MP3_DONE, nID, failed ? 1 : 0);
        } catch (...) {
            WriteLog("MAIN_MSG: conversion of record %d could not report back", nID);
        }
    });
    RecorderSession* session = m_session.get();
    connect(session, &RecorderSession::opened, this, guarded([this] { onRecOpened(); }));
    connect(session, &RecorderSession::started, this, guarded([this] { onRecStart(); }));
    connect(session, &RecorderSession::stopped, this,
        guarded([this](const std::optional<FinishedRecording>& recording) { StoreRecording(recording); }));
    connect(session, &RecorderSession::lost, this, guarded([this] { onDeviceLost(); }));
    connect(
        session, &RecorderSession::fileFailed, this, guarded([this](const QString& text) { ShowTimedEvent(text); }));
    session->setReconnectHandler([this] { return StartRecorder(); });
    m_exit.setCloseSources([this] {
        // Recycling stops first: its thread may be waiting on the window.
        if (m_quota)
            m_quota->stop();
        while (m_exit.inFlight(ExitSequence::Work::Recycling) > 0)
            m_exit.end(ExitSequence::Work::Recycling);
        m_playback.stopForExit();
        m_reliability.onExitStarted();
        if (!m_session->closeForExit())
            return false;
        // Whatever else ends first, the quit waits for the box's closing events.
        m_exit.begin(ExitSequence::Work::Closing);
        return true;
    });
    connect(&m_reliability, &StationReliability::retryRowsRequested, this, guarded([this] { retryRefusedRows(); }));
}

CMainFrame::~CMainFrame()
{
    // The workers that reach the database and the busy list go first.
    if (m_quota)
        m_quota->stop();
    // The box first: its closing events must find everything else still in place. A quit
    // that skipped WM_APP_QUIT still stores the call the closing finishes.
    if (m_session && m_session->closeForExit())
        QCoreApplication::sendPostedEvents(this, int(WM_REC_STOP));
    m_session.reset();
    m_totalsLoader.stop();
    // No conversion thread may outlive the window it reports to.
    m_conversions.waitAll();
    QCoreApplication::sendPostedEvents(this, int(WM_MP3_DONE));
    m_pipeServer.reset();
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
    m_programFolder
        = m_settings.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_settings.programFolder;
    SetLogPath(m_programFolder + QStringLiteral("/recsys.log"));

    if (!PrepareDatabaseFile(m_programFolder))
        return false;
    OpenDatabaseFile(m_database, m_programFolder);
    m_quota = std::make_unique<DiskQuota>(
        m_database, DiskQuota::Settings { m_programFolder + QStringLiteral("/RecData"), m_settings.diskPeriod, true });

    m_doraConfig.clear();
    m_database.LoadDeviceConfig(m_doraConfig);

    m_pipeServer = std::make_unique<platform::SingleInstanceServer>(m_settings.pipeName);
    connect(m_pipeServer.get(), &platform::SingleInstanceServer::messageReceived, this,
        guarded([this](const QByteArray&) { onPipeWake(); }));
    connect(m_pipeServer.get(), &platform::SingleInstanceServer::readFailed, this,
        guarded([] { platform::showMessageBox(QStringLiteral("Srv:Read data failed!")); }));
    m_reliability.watchPipe(*m_pipeServer);
    // A server that cannot listen ends silently: later starts are then not detected.
    m_pipeServer->listen();

    if (!createLayout())
        return false;
    BuildChannelTable();
    RefreshRecentList();
    startTotalsLoader();
    m_reliability.startRecovery();

    m_notice.checkDefaultFile();
    if (!StartRecorder())
        m_session->startReconnecting();
    LoadNoticeList();
    return true;
}

// The second half: bars, tray icon, menu texts and the system settings.
bool CMainFrame::createBars()
{
    setMinimumSize(kMinWidth, kMinHeight);
    buildCommands();
    m_statusBar.create(this);

    m_tray = std::make_unique<CSystemTray>();
    connect(m_tray.get(), &CSystemTray::menuAboutToShow, this,
        guarded([this](QMenu* menu) { m_commands.applyTexts(menu); }));
    connect(m_tray.get(), &CSystemTray::commandChosen, this, [this](int command) { m_commands.run(command); });
    m_tray->CreateTrayIcon(this, views::programIcon());

    bool numeric = false;
    const int quota = m_database.GetSystemValue(QStringLiteral("Threshold")).toInt(&numeric);
    m_quotaMB = numeric && quota > 0 ? std::uint32_t(quota) : 0;
    const QString autoOnTop = m_database.GetSystemValue(QStringLiteral("AutoOnTop"));
    m_popUpOnStart = !autoOnTop.isEmpty() && autoOnTop != QStringLiteral("0");
    startDiskQuota();
    return true;
}

void CMainFrame::BuildChannelTable()
{
    m_channels.clear();
    for (const DORA_INFO_TAG& row : std::as_const(m_doraConfig)) {
        DORA_CHANNEL_INFO_TAG channel;
        channel.nID = row.nID;
        channel.nIndex = int(m_channels.size()) + 1;
        channel.nState = ChannelState::Disconnected;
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
    m_formInfo->setChannels(&m_channels);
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
    QList<CRecordData> recent;
    m_database.GetRecentRecords(recent);
    m_lists.setRecent(recent);
    m_mainView->livePage()->FillList();
}

void CMainFrame::startTotalsLoader()
{
    // Rows up to this one are the loader's to count; every later one is added as it is stored.
    int upToId = 0;
    if (!m_database.GetMaxRecordID(upToId))
        return;
    m_totalsLoader.start(upToId, [this](int count, std::int64_t seconds) {
        QCoreApplication::postEvent(this, new TotalsLoadedEvent(count, seconds));
    });
}

bool CMainFrame::StartRecorder()
{
    int stopDelay = 1;
    for (const DORA_CHANNEL_INFO_TAG& channel : std::as_const(m_channels)) {
        if (channel.nID != 1)
            continue;
        stopDelay = channel.nRecStopDelaySec;
        m_notice.configure(channel);
    }
    if (!m_session->openDevice()) {
        setChannelState(ChannelState::Disconnected);
        return false;
    }
    InitNotice();
    m_session->startCapture(QStringLiteral("RecData"), stopDelay, leadingInt(GetLangText(QStringLiteral("VL"))));
    return true;
}

bool CMainFrame::isReconnecting() const
{
    return m_session && m_session->isReconnecting();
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
    // The recorder's messages (WM_REC_*, WM_DEVICE_LOST) are the session's.
    if (m_session && m_session->handleMessage(*message))
        return true;
    switch (message->message()) {
    case WM_PLAY_SELECTED:
        onPlaySelected();
        return true;
    case WM_PIPE_WAKE:
        onPipeWake();
        return true;
    case WM_UPDATE_TOTALS:
        onUpdateTotals(*message);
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
    default:
        return false;
    }
}

void CMainFrame::setChannelState(ChannelState state)
{
    m_channelState = state;
    m_formInfo->SetChannelState(state);
}

void CMainFrame::onRecOpened()
{
    if (DORA_CHANNEL_INFO_TAG* channel = channel1())
        channel->nState = ChannelState::Idle;
    setChannelState(ChannelState::Idle);
}

void CMainFrame::onRecStart()
{
    if (DORA_CHANNEL_INFO_TAG* channel = channel1())
        channel->nState = ChannelState::Recording;
    m_exit.begin(ExitSequence::Work::Recording);
    setChannelState(ChannelState::Recording);
    WriteLog("MAIN_MSG: SYSTEM REC START");
    if (m_popUpOnStart) {
        // Back as it was before it was hidden or minimised, not maximised.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    }
    m_notice.onRecordingStarted();
}

void CMainFrame::StoreRecording(const std::optional<FinishedRecording>& recording)
{
    if (!recording) {
        // Every stop carries its recording; without one there is nothing to store,
        // but the count of recordings in progress must still come down.
        WriteLog("MAIN_MSG: stop without a finished recording");
        PostWindowMessage(this, WM_REC_STORED);
        return;
    }
    DORA_CHANNEL_INFO_TAG* channel = channel1();
    const RecordingStore::Stored stored = m_store.store(*recording, channel);
    if (stored.converting) {
        m_exit.begin(ExitSequence::Work::Conversion);
        m_busy.hold(int(stored.record.nID));
    } else {
        m_quota->counters().addUsedBytes(stored.addedBytes);
        PostWindowMessage(this, WM_REC_STORED);
    }
    if (!stored.inserted && !recording->currentFile.isEmpty())
        m_reliability.rowRefused(recording->currentFile);
    if (stored.inserted) {
        ++m_totalCount;
        m_totalSeconds += stored.record.nTimeLength;
        PostWindowMessage(this, WM_UPDATE_TOTALS);

        CRecordData listed = stored.record;
        listed.strFile = fullRecordPath(listed.strFile);
        m_lists.addRecording(listed);
    }
    if (channel)
        channel->nState = ChannelState::Idle;
    setChannelState(ChannelState::Idle);
    StopNotice();
    // The database took a row again: the calls kept as files get theirs now.
    if (stored.inserted && m_store.refusedCount() > 0)
        retryRefusedRows();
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
    m_busy.release(int(finished->nID));
    m_lists.setFile(finished->nID, fullRecordPath(finished->strFile));
    m_quota->counters().addUsedBytes(finished->addedBytes);
    m_exit.end(ExitSequence::Work::Conversion);
    PostWindowMessage(this, WM_REC_STORED);
}

void CMainFrame::onRecStored()
{
    WriteLog("MAIN_MSG: SYSTEM REC STOP");
    // With several recordings still being stored, the last of them closes the window.
    m_exit.end(ExitSequence::Work::Recording);
}

void CMainFrame::onUpdateTotals(const WindowMessageEvent& message)
{
    if (const auto* loaded = dynamic_cast<const TotalsLoadedEvent*>(&message)) {
        m_totalCount += loaded->count();
        m_totalSeconds += loaded->seconds();
    }
    m_formInfo->SetTotals(QStringLiteral("%1 %2").arg(m_totalCount).arg(GetLangText(QStringLiteral("INFO_UNIT_COUNT"))),
        FormatDuration(m_totalSeconds, true));
}

void CMainFrame::onDeviceLost()
{
    setChannelState(ChannelState::Disconnected);
    WriteLog("MAIN_MSG: SYSTEM ZEV Disconnect");
    m_notice.closeOutput();
    // During the exit the session does not reconnect: the exit may now be complete.
    m_exit.end(ExitSequence::Work::Closing);
}

void CMainFrame::RequestExit()
{
    m_exit.run();
}

void CMainFrame::onAppQuit()
{
    if (!m_exit.takeQuit())
        return;
    m_notice.storeChanges(m_database);
    WriteLog("MAIN_MSG: SYSTEM --- QUIT ---");
    m_closing = true;
    if (m_tray)
        m_tray->DeleteTrayIcon();
    close();
    emit frameClosed();
}

void CMainFrame::onPlaySelected()
{
    m_playbackBar->PlaySelected();
}
