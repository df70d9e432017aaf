#include "recorder/shell/MainFrame.h"

#include "platform/MediaPlayer.h"
#include "platform/MessageBoxService.h"
#include "platform/SingleInstance.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/Guarded.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/station/Station.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/ViewIcons.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QMenu>

CMainFrame::CMainFrame(Station& station, MainFrameSettings settings, QWidget* parent)
    : QMainWindow(parent)
    , m_station(station)
    , m_settings(std::move(settings))
    , m_archiveSearch(station)
    , m_playback(m_lists, station, &m_archiveSearch)
    , m_listening(m_settings.media ? *m_settings.media : platform::systemMediaPlayer(), m_playback)
{
    setObjectName(QStringLiteral("mainFrame"));
    connect(&m_archiveSearch, &ArchiveSearch::found, this, guarded([this](const QList<CRecordData>& records) {
        m_sortDescending = true; // the archive gives the newest first
        m_mainView->RunSearch(records, -1, true);
        updateCommandStates();
    }));
    connect(&m_archiveSearch, &ArchiveSearch::failed, this, guarded([this](const QString& text) {
        platform::showMessageBox(text, {}, platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
    }));
}

CMainFrame::~CMainFrame()
{
    // Nothing may play on behind a window that is gone.
    m_listening.close();
    m_pipeServer.reset();
}

bool CMainFrame::Create()
{
    try {
        if (!m_station.open())
            return false;
        m_pipeServer = std::make_unique<platform::SingleInstanceServer>(m_settings.pipeName);
        connect(m_pipeServer.get(), &platform::SingleInstanceServer::messageReceived, this,
            guarded([this](const QByteArray&) { onPipeWake(); }));
        connect(m_pipeServer.get(), &platform::SingleInstanceServer::readFailed, this,
            guarded([] { platform::showMessageBox(QStringLiteral("Srv:Read data failed!")); }));
        connect(m_pipeServer.get(), &platform::SingleInstanceServer::readFailedAgain, this,
            [] { WriteLog("Srv:Read data failed again while its box is shown"); });
        // A server that cannot listen ends silently: later starts are then not detected.
        m_pipeServer->listen();

        createLayout();
        showChannels();
        m_lists.setRecent(m_station.recentRecords());
        m_mainView->livePage()->FillList();
        createBars();
        connectStation();
        m_station.start();
        return true;
    } catch (const std::exception& error) {
        WriteLog("MAIN_MSG: start-up failed: %s", error.what());
        return false;
    }
}

void CMainFrame::createBars()
{
    buildCommands();
    m_statusBar.create(this);

    m_tray = std::make_unique<CSystemTray>();
    connect(m_tray.get(), &CSystemTray::menuAboutToShow, this, guarded([this](QMenu* menu) {
        m_commands.applyTexts(menu);
        updateTrayChannels();
    }));
    connect(m_tray.get(), &CSystemTray::commandChosen, this, [this](int command) { m_commands.run(command); });
    m_tray->CreateTrayIcon(this, views::programIcon());
    updateMinimumSize();
}

void CMainFrame::updateMinimumSize()
{
    // Never smaller than what it shows needs (several tiles, long texts): cut off, a control
    // could not be used.
    QSize content;
    if (QLayout* rows = layout()) {
        rows->invalidate();
        content = rows->minimumSize();
    }
    setMinimumSize(QSize(kMinWidth, kMinHeight).expandedTo(content));
}

void CMainFrame::connectStation()
{
    Station* station = &m_station;
    connect(station, &Station::channelsChanged, this, guarded([this] { showChannels(); }));
    connect(station, &Station::channelStateChanged, this,
        guarded([this](int channel, ChannelState state) { showChannelState(channel, state); }));
    connect(station, &Station::recordingStarted, this,
        guarded([this](int channel, const QString& caller) { onRecordingStarted(channel, caller); }));
    connect(station, &Station::recordingStored, this,
        guarded([this](const CRecordData& record) { m_lists.addRecording(record); }));
    connect(station, &Station::recordingFileChanged, this,
        guarded([this](int nID, const QString& file) { m_lists.setFile(nID, file); }));
    connect(station, &Station::recordingsRemoved, this, guarded([this] { reloadListsKeepingTab(); }));
    connect(station, &Station::totalsChanged, this,
        guarded([this](int count, std::int64_t seconds) { showTotals(count, seconds); }));
    connect(station, &Station::diskStatusChanged, this,
        guarded([this](const DiskStatusView& view) { m_statusBar.showDiskStatus(view); }));
    connect(station, &Station::recyclingStarted, this, guarded([this] { m_statusBar.showRecyclingStarted(); }));
    connect(station, &Station::recycleStepped, this, guarded([this] { m_statusBar.stepRecycling(); }));
    connect(station, &Station::recyclingFinished, this, guarded([this] { onRecyclingFinished(); }));
    connect(station, &Station::archiveStatusChanged, this, guarded([this](const ArchiveStatus& status) {
        m_statusBar.showArchiveStatus(status, m_station.clock().now());
        updateCommandStates();
    }));
    connect(station, &Station::failure, this, guarded([this](const QString& text) { ShowTimedEvent(text); }));
    connect(station, &Station::notice, this, guarded([this](const QString& text) { ShowTimedEvent(text); }));
    connect(station, &Station::storingChanged, this,
        guarded([this](bool storing, const QString& why) { m_formInfo->SetStoring(storing, why); }));
    connect(station, &Station::noticeListLoaded, this, guarded([this](int channel) {
        if (channel == m_shownChannel)
            showNoticeControls(channel);
    }));
    connect(station, &Station::exitStarted, this, guarded([this] { m_listening.close(); }));
    connect(station, &Station::quitReady, this, guarded([this] { onQuitReady(); }));
    connectEvidence();
}

void CMainFrame::showChannels()
{
    const ChannelTable table = m_station.channels();
    m_formInfo->setChannels(table);
    if (!table.isEmpty() && !std::any_of(table.begin(), table.end(), [this](const DORA_CHANNEL_INFO_TAG& c) {
            return c.nIndex == m_shownChannel;
        }))
        m_shownChannel = table.first().nIndex;
    showTrayState();
    if (m_tray)
        updateMinimumSize();
}

void CMainFrame::showTrayState()
{
    if (!m_tray)
        return;
    // With several boxes the tooltip also says which of them record.
    const ChannelTable table = m_station.channels();
    QStringList recording;
    for (const DORA_CHANNEL_INFO_TAG& channel : table) {
        if (channel.nState == ChannelState::Recording)
            recording << channel.strName;
    }
    const QString detail = table.size() > 1 && !recording.isEmpty()
        ? GetLangText(QStringLiteral("TRAY_RECORDING_ON"))
              .arg(recording.join(GetLangText(QStringLiteral("TRAY_NAME_SEPARATOR"))))
        : QString();
    m_tray->setState(m_station.worstState(), detail);
}

void CMainFrame::showChannelState(int channel, ChannelState state)
{
    m_formInfo->SetChannelState(channel, state);
    // A call split into a further file goes on paused.
    if (state == ChannelState::Recording && m_station.isChannelPaused(channel))
        m_formInfo->SetPaused(channel, true);
    updateCommandStates();
    showTrayState();
}

void CMainFrame::showTotals(int count, std::int64_t seconds)
{
    m_formInfo->SetTotals(QStringLiteral("%1 %2").arg(count).arg(GetLangText(QStringLiteral("INFO_UNIT_COUNT"))),
        FormatDuration(seconds, true));
}

void CMainFrame::showNoticeControls(int channel)
{
    m_formInfo->FillNoticeControls(
        m_station.noticeNames(channel), m_station.noticeVolume(channel), m_station.noticeAutoplay(channel));
    updateMinimumSize();
}

void CMainFrame::onRecordingStarted(int channel, const QString& caller)
{
    m_formInfo->SetCaller(channel, caller);
    if (!m_station.systemSettings().popUpOnStart)
        return;
    // The pop-up names the caller when the line told who calls.
    const QString title = GetLangText(QStringLiteral("MAIN_TITLE"));
    setWindowTitle(caller.isEmpty() ? title : QStringLiteral("%1 - %2").arg(title, caller));
    // Back as it was before it was hidden or minimised, not maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool CMainFrame::event(QEvent* event)
{
    // Every handler of the window (timers, close, resize) runs below this point: nothing may
    // leave it as an exception.
    const int type = int(event->type());
    try {
        return QMainWindow::event(event);
    } catch (const std::exception& error) {
        WriteLog("MAIN_MSG: event %d failed: %s", type, error.what());
    } catch (...) {
        WriteLog("MAIN_MSG: event %d failed", type);
    }
    return true;
}

void CMainFrame::RequestExit()
{
    m_station.requestExit();
}

void CMainFrame::ExitWithoutConfirmation(const char* reason)
{
    if (m_station.isQuitting())
        return;
    // Nobody is there to answer a box: each is closed as if cancelled, the confirmation too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    m_station.exitWithoutConfirmation(reason);
}

void CMainFrame::onQuitReady()
{
    if (!m_station.finishExit())
        return;
    m_closing = true;
    if (m_tray)
        m_tray->DeleteTrayIcon();
    close();
    emit frameClosed();
}
