// The station's start-up and its channels: one per recorder box.
#include "recorder/station/Station.h"

#include "platform/Clock.h"
#include "platform/DeviceLookup.h"
#include "platform/WaveInput.h"
#include "platform/WaveOutput.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/Guarded.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/VoxLevel.h"
#include "recorder/station/BoxAssignment.h"
#include "recorder/station/DesktopSettings.h"
#include "recorder/station/RecordFiles.h"
#include "recorder/store/DatabaseSetup.h"
#include "recorder/store/DiskSpace.h"
#include "recorder/store/DiskStatusRule.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

// A channel for a box seen for the first time: the first channel's ways, its own name.
DORA_INFO_TAG newChannelRow(const ChannelTable& table, const QString& identity)
{
    DORA_INFO_TAG row;
    row.nRecStopDelaySec = 5;
    row.nFileFormat = int(FileFormat::Mp3);
    row.nNoticeVolume = 3;
    if (!table.isEmpty()) {
        const DORA_CHANNEL_INFO_TAG& first = table.first();
        row.nRecStopDelaySec = first.nRecStopDelaySec;
        row.nFileFormat = first.nFileFormat;
        row.nNoticeEnable = first.nNoticeEnable;
        row.nNoticeVolume = first.nNoticeVolume;
    }
    row.strName = QStringLiteral("ZEV100-%1").arg(table.size() + 1);
    row.strDeviceId = identity;
    return row;
}

DORA_CHANNEL_INFO_TAG channelRow(const DORA_INFO_TAG& row, int index)
{
    DORA_CHANNEL_INFO_TAG channel;
    channel.nID = row.nID;
    channel.nIndex = index;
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
    channel.strDeviceId = row.strDeviceId;
    return channel;
}

} // namespace

Station::Station(StationSettings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_clock(m_settings.clock ? *m_settings.clock : platform::systemClock())
    , m_settingsStore(m_database, m_settings.langFile, m_settings.desktop)
    , m_exit([this] {
        // Handed to the event loop: the quit never runs inside the call that ended the last work.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_exit.isIdle())
                    emit quitReady();
            },
            Qt::QueuedConnection);
    })
    , m_store(m_database, m_conversions)
    , m_totalsLoader(m_database, m_settings.totalsDelay)
    , m_reliability(m_settings.reliability)
{
    m_store.setConversionNotifier(this, [this](int nID, bool failed) {
        // A conversion thread: the result is the GUI thread's to handle.
        QMetaObject::invokeMethod(
            this, [this, nID, failed] { onMp3Done(nID, failed); }, Qt::QueuedConnection);
    });
    m_exit.setCloseSources([this] { return closeSources(); });
    m_newBoxScan.setInterval(m_settings.newBoxScanPeriod);
    connect(&m_newBoxScan, &QTimer::timeout, this, [this] {
        if (!isQuitting())
            guarded([this] { scanBoxes(true); })();
    });
    // A plug-in tells of a source and its neighbours at once: one look for them all.
    m_boxesChanged.setSingleShot(true);
    m_boxesChanged.setInterval(0);
    connect(&m_boxesChanged, &QTimer::timeout, this, [this] {
        if (!isQuitting())
            guarded([this] { scanBoxes(true); })();
    });

    connect(&m_reliability, &StationReliability::recordRecovered, this, guarded([this](const CRecordData& record) {
        addToTotals(1, record.nTimeLength);
        if (m_quota)
            m_quota->counters().addUsedBytes(FileSizeOrZero(recordingPath(record.strFile)));
        emit recordingStored(record);
    }));
    connect(&m_reliability, &StationReliability::recordFileChanged, this, &Station::recordingFileChanged);
    connect(&m_reliability, &StationReliability::recoveryFinished, this,
        guarded([this] { m_exit.end(ExitSequence::Work::Recovery); }));
    connect(&m_reliability, &StationReliability::retryRowsRequested, this, guarded([this] { retryRefusedRows(); }));
    connect(
        &m_reliability, &StationReliability::conversionLimitReached, this, guarded([this] { onConversionLimit(); }));
    connect(&m_reliability, &StationReliability::failure, this, &Station::failure);
}

Station::~Station()
{
    // Its news must not outlive the station it is posted to.
    m_boxWatch.reset();
    // The archive's and the evidence's workers read the database and the files.
    if (m_archive)
        m_archive->stop();
    if (m_evidence)
        m_evidence->stop();
    // The workers that reach the database and the busy list go first.
    if (m_quota)
        m_quota->stop();
    // The boxes first: their closing signals must find everything else still in place. A quit
    // that skipped the exit still stores the calls the closing finishes.
    for (const auto& channel : m_channels) {
        if (channel->closeForExit())
            QCoreApplication::sendPostedEvents(channel.get(), QEvent::MetaCall);
    }
    m_channels.clear();
    m_totalsLoader.stop();
    // No conversion thread may outlive the station it reports to.
    m_conversions.waitAll();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool Station::open()
{
    m_programFolder
        = m_settings.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_settings.programFolder;
    SetLogPath(m_programFolder + QStringLiteral("/recsys.log"));
    if (!PrepareDatabaseFile(m_programFolder))
        return false;
    m_knownSettings = std::make_unique<KnownSettings>(m_programFolder);
    // A file found unusable now is told with what can be done about it, once the boxes record
    // (start): the template is there to begin anew from.
    const bool canStartAfresh = QFileInfo::exists(m_programFolder + u'/' + QLatin1String(kTemplateFileName));
    m_database.setFaultsTold(!canStartAfresh);
    OpenDatabaseFile(m_database, m_programFolder);
    m_system = m_settingsStore.loadSystemFromDatabase();
    DiskQuota::Settings quota { m_programFolder + QStringLiteral("/RecData"), m_settings.diskPeriod, true };
    quota.space = m_settings.space;
    m_quota = std::make_unique<DiskQuota>(m_database, quota);
    m_archive = std::make_unique<StationArchive>(m_database, m_settings.archive);
    m_access = std::make_unique<StationAccessLog>(m_database, [this] { m_archive->wake(); });
    connect(m_archive.get(), &StationArchive::waitingChanged, this, &Station::archiveWaitingChanged);
    m_archive->setClock(m_clock);
    connect(m_archive.get(), &StationArchive::statusChanged, this, &Station::archiveStatusChanged);
    // Said once per outage, with why, and once more when the archive takes calls again.
    connect(m_archive.get(), &StationArchive::outageBegan, this, [this](const ArchiveStatus& status) {
        WriteLog("[Archive] the archive takes no calls: %s", qUtf8Printable(status.problem));
        emit failure(
            GetLangText(status.refusing ? QStringLiteral("TRAY_ARCHIVE_REFUSING") : QStringLiteral("TRAY_ARCHIVE_LOST"))
                .arg(status.problem));
    });
    connect(m_archive.get(), &StationArchive::outageEnded, this,
        [this] { emit notice(GetLangText(QStringLiteral("TRAY_ARCHIVE_BACK"))); });
    // The spool fills in the statements that store a row or its final file: send at once.
    connect(this, &Station::recordingStored, m_archive.get(), &StationArchive::wake);
    connect(this, &Station::recordingFileChanged, m_archive.get(), &StationArchive::wake);
    connect(m_archive.get(), &StationArchive::digestMismatch, this, &Station::archiveDigestMismatch);
    m_evidence = std::make_unique<StationEvidence>(m_database, m_clock, m_settings.evidence);
    connect(m_evidence.get(), &StationEvidence::problem, this, &Station::evidenceProblem);
    m_evidence->open(m_programFolder);
    // A final file is digested and chained at once; what the chain gains travels to the archive.
    connect(this, &Station::recordingStored, m_evidence.get(), &StationEvidence::wake);
    connect(this, &Station::recordingFileChanged, m_evidence.get(), &StationEvidence::wake);
    connect(this, &Station::recordingsRemoved, m_evidence.get(), &StationEvidence::wake);
    connect(m_evidence.get(), &StationEvidence::chainChanged, m_archive.get(), &StationArchive::wake);
    connect(m_evidence.get(), &StationEvidence::recordingDigested, this, &Station::recordingDigested);
    connect(m_evidence.get(), &StationEvidence::recordingChecked, this, &Station::recordingVerified);
    m_earlier = std::make_unique<EarlierRecordings>(m_database);
    connect(m_archive.get(), &StationArchive::waitingChanged, m_earlier.get(), &EarlierRecordings::archiveWaiting);
    connect(m_earlier.get(), &EarlierRecordings::spooled, m_archive.get(), &StationArchive::wake);
    // A database that cannot be read still leaves the digits kept and the pause codes as the
    // operator set them: the settings last read from a usable one.
    if (m_database.IsBroken())
        m_system = m_settingsStore.loadSystemFrom(m_knownSettings->systemValues());
    loadChannels();
    m_database.setFaultsTold(true);
    m_offerFreshDatabase = canStartAfresh && m_database.IsBroken();
    rememberSettings();
    startStatusReports();
    return true;
}

void Station::start()
{
    if (m_started)
        return;
    m_started = true;
    // Rows up to here were stored before this run: the exit does not wait for their digests.
    int lastRowAtStart = 0;
    m_database.GetMaxRecordID(lastRowAtStart);
    m_evidence->start(lastRowAtStart, archiveTarget().station);
    applySystemSettings();
    m_startedAt = QDateTime::currentDateTime();
    startTotalsLoader(m_settings.totalsDelay);
    if (m_reliability.startRecovery(m_database, m_programFolder))
        m_exit.begin(ExitSequence::Work::Recovery);
    scanBoxes();
    for (const auto& channel : m_channels) {
        if (!channel->isOpen())
            channel->startReconnecting();
        channel->notices().LoadNoticeList();
    }
    watchBoxes();
    startDiskQuota();
    m_archive->restart();
    m_earlier->archiveWaiting(m_archive->waiting());
    // Asked once the start is done: the boxes record meanwhile, whatever the answer.
    if (m_offerFreshDatabase)
        QMetaObject::invokeMethod(this, guarded([this] { offerFreshDatabase(); }), Qt::QueuedConnection);
}

archive::ArchiveTarget Station::archiveTarget() const
{
    return m_archive ? m_archive->target() : archive::ArchiveTarget {};
}

int Station::archiveWaiting() const
{
    return m_archive ? m_archive->waiting() : -1;
}

ArchiveStatus Station::archiveStatus() const
{
    return m_archive ? m_archive->status() : ArchiveStatus {};
}

void Station::sendToArchiveNow()
{
    if (m_archive)
        m_archive->retryNow();
}

SystemSettings Station::storedSystemSettings()
{
    SystemSettings stored = m_settingsStore.loadSystem();
    // What the desktop keeps may have changed outside the program: read once per look.
    m_system.runAtLogin = stored.runAtLogin;
    m_system.language = stored.language;
    return stored;
}

SystemSettingsChoices Station::systemSettingsChoices() const
{
    SystemSettingsChoices choices;
    // Measured as the status bar measures it, on the recordings' drive.
    const std::int64_t free = GetDriveFreeMB(
        m_programFolder + QStringLiteral("/RecData"), m_settings.space ? *m_settings.space : systemDiskSpace());
    choices.largestQuotaMB
        = int(std::min<std::int64_t>(free + (std::max<std::int64_t>(usedBytes(), 0) >> 20), INT_MAX));
    if (m_settingsStore.desktop())
        choices.languages = m_settingsStore.desktop()->languages();
    choices.archiveFromEnvironment = archiveTarget().fromEnvironment;
    choices.keyId = evidenceKeyId();
    choices.keyFingerprint = evidenceFingerprint();
    return choices;
}

SettingsOutcome<SystemSettings> Station::changeSystemSettings(const SystemSettings& wanted)
{
    const SystemSettings before = m_system;
    SettingsOutcome<SystemSettings> outcome = m_settingsStore.storeSystem(m_system, wanted);
    m_system = outcome.stored;
    if (m_quota)
        m_quota->setQuotaMB(m_system.quotaMB);
    const bool archiveChanged
        = m_system.archiveConnection != before.archiveConnection || m_system.archiveStation != before.archiveStation;
    if (archiveChanged && m_started && m_archive)
        m_archive->restart();
    if (archiveChanged && m_evidence)
        m_evidence->setStationName(archiveTarget().station);
    // What is kept of a caller's digits matters to whoever later reads the calls: logged.
    if (m_system.digitsKept != before.digitsKept)
        WriteLog("MAIN_MSG: digits keyed during a call: %s kept",
            qUtf8Printable(evidence::digitsPolicyText(m_system.digitsKept)));
    if (m_system.pauseByCodes != before.pauseByCodes)
        WriteLog(m_system.pauseByCodes ? "MAIN_MSG: recordings pause and resume by codes keyed on the line"
                                       : "MAIN_MSG: recordings no longer pause by codes keyed on the line");
    if (m_started)
        applySystemSettings();
    rememberSettings();
    return outcome;
}

std::optional<ChannelSettings> Station::channelSettings(int index) const
{
    const Channel* found = channel(index);
    if (!found)
        return std::nullopt;
    return channelSettingsOf(found->info(), m_settingsStore.voxLevel());
}

SettingsOutcome<ChannelSettings> Station::changeChannelSettings(int index, const ChannelSettings& wanted)
{
    Channel* found = channel(index);
    if (!found)
        return { wanted, QStringLiteral("There is no channel %1.").arg(index), {} };
    const ChannelSettings current = channelSettingsOf(found->info(), m_settingsStore.voxLevel());
    SettingsOutcome<ChannelSettings> outcome = m_settingsStore.storeChannel(found->info().nID, current, wanted);
    if (outcome.stored != current) {
        DORA_CHANNEL_INFO_TAG info = found->info();
        applyChannelSettings(info, outcome.stored);
        found->setSettings(info);
        rememberSettings();
        emit channelsChanged();
    }
    return outcome;
}

QString Station::recordingPath(const QString& strFile) const
{
    if (strFile.isEmpty() || strFile.startsWith(QLatin1Char('/')) || strFile == QStringLiteral("tmp"))
        return strFile;
    return m_programFolder + QLatin1Char('/') + strFile;
}

void Station::loadChannels()
{
    // Without a usable database: the channels last known, or the template's.
    const QList<DORA_INFO_TAG> rows = m_knownSettings->deviceRows(m_database);
    for (const DORA_INFO_TAG& row : rows) {
        if (int(m_channels.size()) >= kMaxChannels)
            break;
        addChannel(channelRow(row, int(m_channels.size()) + 1));
    }
}

Channel* Station::addChannel(const DORA_CHANNEL_INFO_TAG& info)
{
    const QString folder = QStringLiteral(".");
    auto channel = std::make_unique<Channel>(info,
        Channel::Devices { m_settings.waveInput ? *m_settings.waveInput : platform::systemWaveInput(),
            m_settings.waveOutput ? *m_settings.waveOutput : platform::systemWaveOutput(), m_clock, folder },
        Channel::Timing { m_settings.heartbeat, m_settings.reconnectPeriod, m_settings.recordingLimits,
            m_settings.callerIdBeforeStart });
    applyToChannel(*channel);
    Channel* added = channel.get();
    m_channels.push_back(std::move(channel));
    // Once the station knows a second box, each box's lines name their channel.
    for (const auto& each : m_channels)
        each->setLogTag(LogTag::forChannel(each->index(), int(m_channels.size())));
    // Without the default file autoplay is off for good; looked at before the box opens.
    added->notices().checkDefaultFile();
    connectChannel(added);
    return added;
}

void Station::connectChannel(Channel* channel)
{
    const int index = channel->index();
    connect(channel, &Channel::stateChanged, this,
        [this, index](ChannelState state) { emit channelStateChanged(index, state); });
    connect(channel, &Channel::recordingStarted, this,
        guarded([this, channel](const QString& caller) { onRecordingStarted(*channel, caller); }));
    connect(channel, &Channel::recordingStopped, this,
        guarded([this, channel](
                    const std::optional<FinishedRecording>& recording) { onRecordingStopped(*channel, recording); }));
    connect(channel, &Channel::lost, this, guarded([this, channel] { onChannelLost(*channel); }));
    connect(channel, &Channel::fileFailed, this, &Station::failure);
    connect(channel, &Channel::storingChanged, this,
        guarded([this](bool storing, const QString& why) { onStoringChanged(storing, why); }));
    connect(channel, &Channel::reconnectDue, this, guarded([this, channel] { onReconnectDue(*channel); }));
    connect(channel, &Channel::pausedChanged, this, [this, index](bool paused, bool byCode) {
        WriteLog(paused ? "MAIN_MSG: channel %d recording paused%s" : "MAIN_MSG: channel %d recording resumed%s", index,
            byCode ? " by a code keyed on the line" : "");
        emit channelPausedChanged(index, paused);
    });
    NoticePlayer& notices = channel->notices().player();
    connect(&notices, &NoticePlayer::noticeListLoaded, this, [this, index] { emit noticeListLoaded(index); });
}

Channel* Station::channel(int index) const
{
    for (const auto& channel : m_channels) {
        if (channel->index() == index)
            return channel.get();
    }
    return nullptr;
}

ChannelTable Station::channels() const
{
    ChannelTable table;
    for (const auto& channel : m_channels)
        table.append(channel->info());
    return table;
}

ChannelState Station::channelState(int index) const
{
    const Channel* found = channel(index);
    return found ? found->state() : ChannelState::Disconnected;
}

ChannelState Station::worstState() const
{
    if (m_channels.empty())
        return ChannelState::Disconnected;
    ChannelState worst = ChannelState::Idle;
    for (const auto& channel : m_channels)
        worst = ::worstState(worst, channel->state());
    return worst;
}

int Station::voxLevel() const
{
    return VoxLevelToUse(m_settings.langFile);
}

void Station::scanBoxes(bool newOnly)
{
    const QList<platform::RecorderBox> boxes
        = platform::findRecorderBoxes(m_settings.waveInput ? *m_settings.waveInput : platform::systemWaveInput());
    QStringList rowIdentities;
    for (const auto& channel : m_channels)
        rowIdentities << channel->info().strDeviceId;
    QStringList boxIdentities;
    for (const platform::RecorderBox& box : boxes)
        boxIdentities << box.identity;

    const QList<int> assigned = assignBoxes(rowIdentities, boxIdentities);
    bool added = false;
    bool identified = false;
    // Every box present gets its channel before any opens: the lines each logs at its opening
    // then already name its channel when there are several.
    std::vector<Channel*> toOpen;
    for (qsizetype b = 0; b < boxes.size(); ++b) {
        const QString& identity = boxIdentities[b];
        Channel* target = nullptr;
        if (assigned[b] >= 0) {
            target = m_channels[std::size_t(assigned[b])].get();
            // A known box that is back is its channel's reconnect timer's to open.
            if (newOnly && !target->info().strDeviceId.isEmpty())
                continue;
            if (target->info().strDeviceId.isEmpty()) {
                target->setBoxIdentity(identity);
                m_database.UpdateDeviceConfig(target->info().nID, QStringLiteral("strDeviceId"), identity);
                identified = true;
            }
        } else if (int(m_channels.size()) < kMaxChannels) {
            DORA_INFO_TAG row = newChannelRow(channels(), identity);
            if (m_database.AddDeviceConfig(row)) {
                WriteLog("MAIN_MSG: New box on channel %d: %s", int(m_channels.size()) + 1, qUtf8Printable(identity));
            } else {
                // Recorded all the same: its row waits for a database that takes it.
                row.nID = nextChannelRow();
                row.nChannel = row.nID;
                WriteLog("MAIN_MSG: New box on channel %d: %s (its row cannot be stored: not listed until the "
                         "database takes it)",
                    int(m_channels.size()) + 1, qUtf8Printable(identity));
            }
            target = addChannel(channelRow(row, int(m_channels.size()) + 1));
            if (m_started)
                target->notices().LoadNoticeList();
            added = true;
        } else if (!m_boxesWithoutRow.contains(identity)) {
            m_boxesWithoutRow.insert(identity);
            WriteLog("MAIN_MSG: no channel for the box %s: all %d channels are taken", qUtf8Printable(identity),
                kMaxChannels);
        }
        if (target)
            toOpen.push_back(target);
    }
    for (Channel* target : toOpen) {
        if (!target->isOpen() && openChannel(*target) && target->isReconnecting())
            reconnected(*target);
    }
    if (added || identified)
        rememberSettings();
    if (added)
        emit channelsChanged();
}

void Station::watchBoxes()
{
    platform::WaveInput& input = m_settings.waveInput ? *m_settings.waveInput : platform::systemWaveInput();
    m_boxWatch = input.watchDevices([this](bool watching) {
        // The audio layer's thread: the look is the GUI thread's.
        QMetaObject::invokeMethod(
            this, [this, watching] { onBoxWatch(watching); }, Qt::QueuedConnection);
    });
    if (!m_boxWatch || !m_boxWatch->isWatching())
        m_newBoxScan.start();
}

void Station::onBoxWatch(bool watching)
{
    if (!m_boxWatch || isQuitting())
        return;
    if (!watching) {
        // Until the server is reached again, the looks find the new boxes (and bring the watch back).
        m_newBoxScan.start();
        return;
    }
    m_newBoxScan.stop();
    m_boxesChanged.start();
}

int Station::nextChannelRow() const
{
    int last = 0;
    for (const auto& channel : m_channels)
        last = std::max(last, channel->info().nID);
    return last + 1;
}

void Station::rememberSettings()
{
    if (m_knownSettings)
        m_knownSettings->remember(channels(), m_database);
}

bool Station::openChannel(Channel& channel)
{
    return channel.open(QStringLiteral("RecData"), voxLevel());
}

void Station::onReconnectDue(Channel& channel)
{
    scanBoxes();
    if (channel.isOpen() && channel.isReconnecting())
        reconnected(channel);
}

void Station::reconnected(Channel& channel)
{
    channel.reconnected();
    emit notice(GetLangText(QStringLiteral("TRAY_BOX_BACK")).arg(channel.info().strName));
}

bool Station::isStoring() const
{
    return std::all_of(m_channels.begin(), m_channels.end(), [](const auto& channel) { return channel->isStoring(); });
}

void Station::onStoringChanged(bool storing, const QString& why)
{
    // One box failing is enough to be told; all of them storing again is the good news.
    if (!storing) {
        const bool first = std::count_if(m_channels.begin(), m_channels.end(), [](const auto& channel) {
            return !channel->isStoring();
        }) == 1;
        WriteLog("MAIN_MSG: Calls are not stored: %s", qUtf8Printable(why));
        if (first) {
            emit failure(GetLangText(QStringLiteral("TRAY_NOT_STORING")).arg(why));
            emit storingChanged(false, why);
        }
        return;
    }
    if (!isStoring())
        return;
    WriteLog("MAIN_MSG: Calls are stored again");
    emit notice(GetLangText(QStringLiteral("TRAY_STORING_AGAIN")));
    emit storingChanged(true, {});
}

void Station::onRecordingStarted(Channel& channel, const QString& caller)
{
    m_exit.begin(ExitSequence::Work::Recording);
    WriteLog("MAIN_MSG: SYSTEM REC START%s", channel.logTag().constData());
    emit recordingStarted(channel.index(), caller);
    channel.notices().onRecordingStarted();
}

void Station::onRecordingStopped(Channel& channel, const std::optional<FinishedRecording>& recording)
{
    if (!recording) {
        // Every stop carries its recording; without one there is nothing to store,
        // but the count of recordings in progress must still come down.
        WriteLog("MAIN_MSG: stop without a finished recording");
        recordingDone(channel.logTag());
    } else {
        storeRecording(channel, *recording);
    }
    channel.notices().StopNotice();
}

void Station::onChannelLost(Channel& channel)
{
    WriteLog("MAIN_MSG: SYSTEM ZEV Disconnect%s", channel.logTag().constData());
    channel.notices().closeOutput();
    if (!isQuitting())
        emit failure(GetLangText(QStringLiteral("TRAY_BOX_LOST")).arg(channel.info().strName));
    // During the exit the channel does not reconnect: the exit may now be complete.
    m_exit.end(ExitSequence::Work::Closing);
}

QStringList Station::noticeNames(int index)
{
    QStringList names;
    if (Channel* found = channel(index)) {
        for (const ZEV100_NOTICE_TAG& entry : found->notices().player().noticeList())
            names << entry.name;
    }
    return names;
}

int Station::noticeVolume(int index)
{
    Channel* found = channel(index);
    return found ? found->notices().volume() : 0;
}

int Station::noticeAutoplay(int index)
{
    Channel* found = channel(index);
    return found ? int(found->notices().autoplay()) : 0;
}

void Station::playNoticeFile(int index, int file)
{
    if (Channel* found = channel(index))
        found->notices().PlayNoticeFile(file);
}

void Station::setNoticeOption(int index, NoticeOption kind, int value)
{
    Channel* found = channel(index);
    if (!found)
        return;
    found->notices().SetNoticeOption(kind, value);
    // The channel's row in memory follows the operator, so a reconnection keeps the choice.
    DORA_CHANNEL_INFO_TAG info = found->info();
    if (kind == NoticeOption::Autoplay)
        info.nNoticeEnable = value;
    else
        info.nNoticeVolume = value;
    found->setSettings(info);
}
