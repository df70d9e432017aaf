// The station after its database file proved unusable: every box records meanwhile and every
// call is kept as a file; the operator may have the damaged file kept aside and a new database
// made, which then lists those calls.
#include "recorder/station/Station.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/DatabaseRescue.h"
#include "recorder/store/DatabaseSetup.h"
#include "recorder/store/DiskStatusRule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

void Station::offerFreshDatabase()
{
    if (!m_database.IsBroken() || isQuitting())
        return;
    const QString name = QLatin1String(kDatabaseFileName);
    const QString question = freshDatabaseQuestion(
        name, whatIsWrong(m_database.Fault()), damagedDatabaseName(m_programFolder, QDateTime::currentDateTime()));
    const platform::MessageBoxAnswer answer = platform::showMessageBox(question, QCoreApplication::applicationName(),
        platform::MessageBoxButtons::YesNo, platform::MessageBoxIcon::Question);
    if (answer == platform::MessageBoxAnswer::Yes) {
        startFreshDatabase();
        return;
    }
    WriteLog(
        "[DB] %s is left as it is: calls are kept as files until it is repaired or replaced", qUtf8Printable(name));
}

bool Station::startFreshDatabase()
{
    if (!m_database.IsBroken() || isQuitting())
        return false;
    const QString name = QLatin1String(kDatabaseFileName);
    // The archive's thread reads the database and its paths: it waits for the new file.
    m_archive->stop();
    const FreshDatabase fresh = keepDamagedAndStartAfresh(m_programFolder, QDateTime::currentDateTime());
    const bool opened = fresh.made && m_database.Open(DatabaseFilePath(m_programFolder));
    if (!opened) {
        const QString why = fresh.made ? QStringLiteral("the new file cannot be opened") : fresh.problem;
        WriteLog("[DB] no new database could be made: %s", qUtf8Printable(why));
        const QString text = QStringLiteral("No new record database could be made: %1. Recordings keep being "
                                            "saved as files.")
                                 .arg(why);
        emit failure(text);
        platform::postMessageBox(platform::MessageBoxRequest { text, QCoreApplication::applicationName(),
            platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning });
        m_archive->restart();
        return false;
    }
    WriteLog("[DB] %s kept as %s; a new database was made from the template", qUtf8Printable(name),
        qUtf8Printable(QFileInfo(fresh.keptAs).fileName()));
    seedFreshDatabase();
    // The new file holds what the station last knew: run with it as stored there.
    m_system = m_settingsStore.loadSystemFromDatabase();
    if (m_quota)
        m_quota->setQuotaMB(m_system.quotaMB);

    // The calls of this run wait in memory with all they know; those of earlier runs as files.
    retryRefusedRows();
    if (m_reliability.startRecovery(m_database, m_programFolder, m_startedAt))
        m_exit.begin(ExitSequence::Work::Recovery);
    startTotalsLoader(std::chrono::milliseconds(0));
    m_archive->restart();
    applySystemSettings();
    m_earlier->archiveWaiting(m_archive->waiting());
    rememberSettings();

    const QString done = freshDatabaseDoneText(name, fresh.keptAs);
    emit notice(done);
    platform::postMessageBox(platform::MessageBoxRequest { done, QCoreApplication::applicationName(),
        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Information });
    emit channelsChanged();
    emit recordingsRemoved();
    return true;
}

void Station::seedFreshDatabase()
{
    // The channels as they record now, each box with its number: the template has row 1.
    for (const auto& channel : m_channels) {
        DORA_CHANNEL_INFO_TAG info = channel->info();
        if (info.nID == 1) {
            m_database.UpdateDeviceConfig(1, QStringLiteral("strName"), info.strName);
            m_database.UpdateDeviceConfig(
                1, QStringLiteral("nRecStopDelaySec"), QString::number(info.nRecStopDelaySec));
            m_database.UpdateDeviceConfig(1, QStringLiteral("nFileFormat"), QString::number(info.nFileFormat));
            m_database.UpdateDeviceConfig(1, QStringLiteral("nNoticeEnable"), QString::number(info.nNoticeEnable));
            m_database.UpdateDeviceConfig(1, QStringLiteral("nNoticeVolume"), QString::number(info.nNoticeVolume));
            m_database.UpdateDeviceConfig(1, QStringLiteral("strDeviceId"), info.strDeviceId);
            continue;
        }
        DORA_INFO_TAG row;
        row.strDOraIP = info.strDOraIP;
        row.nDOraType = info.nDOraType;
        row.nChannel = info.nChannel;
        row.strExt = info.strExt;
        row.strName = info.strName;
        row.nRecordMode = info.nRecordMode;
        row.nRecStopDelaySec = info.nRecStopDelaySec;
        row.nFileFormat = info.nFileFormat;
        row.nNoticeEnable = info.nNoticeEnable;
        row.nNoticeVolume = info.nNoticeVolume;
        row.strDeviceId = info.strDeviceId;
        if (m_database.AddDeviceConfig(row) && row.nID != info.nID) {
            info.nID = row.nID;
            channel->setSettings(info);
        }
    }
    // The named settings as last read from a usable database. What the old file's rows had to
    // do with its archive spool is not the new one's.
    for (const auto& [settingName, value] : m_knownSettings->systemValues()) {
        if (!settingName.startsWith(QLatin1String("ArchiveEarlier")))
            m_database.PutSystemValue(settingName, value);
    }
}
