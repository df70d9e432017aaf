// The main window's evidence commands: the export with proof, the legal hold and its release,
// the pause of a channel's recording (for a card number), a new database after a damaged one,
// and what the station says about them.
#include "recorder/shell/MainFrame.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/Guarded.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/station/Station.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFListPage.h"
#include "recorder/views/RFMainView.h"

#include <QKeySequence>
#include <QMenu>

#include <algorithm>

// Registers the evidence commands with m_commands; the menus, the tray and the panel reach them by
// id. The handlers capture this and run later, so nothing here touches the station or the lists
// yet.
void CMainFrame::buildEvidenceCommands()
{
    m_commands.add(
        { kCmdExportWithProof, QStringLiteral("MENU_MANI_EXPORT_PROOF"), {}, [this] { ExportRecordingsWithProof(); } });
    m_commands.add({ kCmdHold, QStringLiteral("MENU_MANI_HOLD"), {}, [this] { HoldSelected(); } });
    m_commands.add({ kCmdRelease, QStringLiteral("MENU_MANI_RELEASE"), {}, [this] { ReleaseSelected(); } });
    // The handler reads m_shownChannel when it runs, not when it is registered, so the shortcut
    // follows whichever channel the panel shows at that moment.
    m_commands.add({ kCmdPauseRecording, QStringLiteral("MENU_MANI_PAUSE"), {}, [this] { TogglePause(m_shownChannel); },
        QKeySequence(Qt::CTRL | Qt::Key_P) });
    m_commands.add({ kCmdFreshDatabase, QStringLiteral("MENU_OPT_FRESH_DB"), {}, [this] { StartFreshDatabase(); } });
    for (int channel = 1; channel <= Station::kMaxChannels; ++channel) {
        // Channel numbers start at 1, so channel 3 answers to kCmdPauseChannel + 3.
        // updateTrayChannels builds its ids by the same sum, and the two must stay in step; the
        // ids up to kCmdPauseChannel + kMaxChannels must not be used for other commands. The
        // channel is captured by value because the loop variable is gone when the handler runs.
        m_commands.add({ kCmdPauseChannel + channel, QStringLiteral("MENU_MANI_PAUSE"), {},
            [this, channel] { TogglePause(channel); } });
    }
}

// Ties the station's signals to the lists, the playback controller and the status panel, and the
// panel's requests back to the commands. It dereferences m_formInfo, so createLayout has to run
// first.
void CMainFrame::connectEvidence()
{
    Station* station = &m_station;
    // The lists learn of a hold here and not in HoldSelected or ReleaseSelected, so their marks
    // follow what the station reports, not what was asked for.
    connect(station, &Station::holdChanged, this, guarded([this](int nID, bool hold) { m_lists.setHold(nID, hold); }));
    connect(station, &Station::channelPausedChanged, this,
        guarded([this](int channel, bool paused) { showPaused(channel, paused); }));
    connect(station, &Station::recordingVerified, &m_listening, &views::PlaybackController::setIntegrity);
    connect(station, &Station::recordingDigested, &m_listening,
        [this](int nID, const QString&) { m_listening.recordDigested(nID); });
    // A database found unusable at any time: the panel offers the way back to work.
    for (auto signal : { &Station::failure, &Station::notice })
        connect(station, signal, this, guarded([this](const QString&) { showDatabaseState(); }));
    connect(station, &Station::recordingsRemoved, this, guarded([this] { showDatabaseState(); }));
    connect(m_formInfo, &CFormInfo::pauseToggled, this, guarded([this](int channel) { TogglePause(channel); }));
    // The panel's request goes through the command list, so it ends in the same StartFreshDatabase
    // handler as the menu command.
    connect(
        m_formInfo, &CFormInfo::freshDatabaseRequested, this, guarded([this] { m_commands.run(kCmdFreshDatabase); }));
    // Signals sent before these connections were made are lost; reading the state once catches a
    // database that was already broken by then.
    showDatabaseState();
}

void CMainFrame::ExportRecordingsWithProof()
{
    exportChosen(true);
}

// Passes the whole selection to the station, archive copies included. With no active page, or
// nothing selected, it returns without a message.
void CMainFrame::HoldSelected()
{
    CRFListPage* page = m_mainView->activePage();
    const QList<CRecordData> selected = page ? page->GetSelectedRecords() : QList<CRecordData>();
    if (selected.isEmpty())
        return;
    m_station.setHold(selected, true);
    // A supervisor holds the archive's copies; the operator learns that once.
    if (std::any_of(selected.begin(), selected.end(), [](const CRecordData& r) { return !r.strStation.isEmpty(); })) {
        platform::showMessageBox(GetLangText(QStringLiteral("LIST_HOLD_ARCHIVED")), QStringLiteral("Notice"),
            platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Information);
    }
    updateCommandStates();
}

// Releases the selected recordings that are both held and the station's own. A non-empty
// strStation marks an archive copy, which is left out. With five selected, two held here and one a
// held archive copy, the question names 2 and those two are released.
void CMainFrame::ReleaseSelected()
{
    CRFListPage* page = m_mainView->activePage();
    const QList<CRecordData> selected = page ? page->GetSelectedRecords() : QList<CRecordData>();
    QList<CRecordData> held;
    std::copy_if(selected.begin(), selected.end(), std::back_inserter(held),
        [](const CRecordData& r) { return r.bHold && r.strStation.isEmpty(); });
    if (held.isEmpty())
        return;
    // A release opens the way to deletion: asked again.
    const platform::MessageBoxAnswer answer
        = platform::showMessageBox(GetLangText(QStringLiteral("LIST_RELEASE_ASK")).arg(held.size()),
            QStringLiteral("Confirm"), platform::MessageBoxButtons::OkCancel, platform::MessageBoxIcon::Question);
    if (answer != platform::MessageBoxAnswer::Ok)
        return;
    // This is the list the question counted. It was copied before the message box opened, so a
    // selection that changes meanwhile does not alter what is released.
    m_station.setHold(held, false);
    updateCommandStates();
}

// The direction comes from the station's present state, not from the text the operator clicked. A
// channel that is not recording is ignored, so a shortcut or tray entry used too late does
// nothing. The display changes later, when channelPausedChanged reaches showPaused.
void CMainFrame::TogglePause(int channel)
{
    if (m_station.channelState(channel) != ChannelState::Recording)
        return;
    if (m_station.isChannelPaused(channel))
        m_station.resumeChannel(channel);
    else
        m_station.pauseChannel(channel);
}

void CMainFrame::showPaused(int channel, bool paused)
{
    m_formInfo->SetPaused(channel, paused);
    updateCommandStates();
}

// The result of the offer is not returned to this method, so the state is read again afterwards
// instead of being assumed repaired.
void CMainFrame::StartFreshDatabase()
{
    m_station.offerFreshDatabase();
    showDatabaseState();
}

// Runs after each failure, notice or removal, so it compares with the state last shown and touches
// the panel and the commands just when that has changed.
void CMainFrame::showDatabaseState()
{
    const bool broken = m_station.isDatabaseBroken();
    if (broken == m_databaseBrokenShown)
        return;
    m_databaseBrokenShown = broken;
    m_formInfo->SetDatabaseBroken(broken);
    updateCommandStates();
}

// Rebuilds the tray's channel entries from scratch: one for each recording channel, worded by
// whether it is paused. The list is handed over even when empty, so entries of channels that
// stopped recording do not linger.
void CMainFrame::updateTrayChannels()
{
    if (!m_tray)
        return;
    QList<CSystemTray::ChannelCommand> commands;
    for (const DORA_CHANNEL_INFO_TAG& channel : m_station.channels()) {
        if (channel.nState != ChannelState::Recording)
            continue;
        const bool paused = m_station.isChannelPaused(channel.nIndex);
        const QString text = GetLangText(paused ? QStringLiteral("TRAY_RESUME") : QStringLiteral("TRAY_PAUSE"));
        commands.append({ kCmdPauseChannel + channel.nIndex, text.arg(channel.strName) });
    }
    m_tray->setChannelCommands(commands);
}
