#include "recorder/store/RecordingRecovery.h"

#include "platform/Mp3Length.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/WaveRepair.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString kDatabaseTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kNameTime = QStringLiteral("yyyyMMdd_HHmmss");
// Numbered siblings of a name taken within the same second ("_2", "_3", ...).
constexpr int kMaxSiblings = 100;

// "20240305_070000", "20240305_070000_2", either with "_ID<n>".
const QRegularExpression& namePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{8}_\\d{6})(_\\d+)?(?:_ID(\\d+))?$"));
    return pattern;
}

const QRegularExpression& idSuffix()
{
    static const QRegularExpression pattern(QStringLiteral("_ID\\d+$"));
    return pattern;
}

// The file name up to its first ".", as the "_ID" naming counts it.
QString baseName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

// "<folder>/<base without an old _ID>_ID<n>.<extension>"
QString idPath(const QString& path, int nID, const QString& extension)
{
    QString base = baseName(path);
    base.remove(idSuffix());
    return folderOf(path) + u'/' + base + QStringLiteral("_ID") + QString::number(nID) + u'.' + extension;
}

// Renamed, never replacing: the new path, or the old one when the rename failed.
QString renameTo(const QString& from, const QString& to)
{
    return QFile::rename(from, to) ? to : from;
}

QString moveAside(const QString& path)
{
    QString target = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(target) && n < kMaxSiblings; ++n)
        target = path + QStringLiteral(".damaged") + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
}

} // namespace

struct RecordingRecovery::Work {
    QSet<QString> claimed; // absolute paths that rows name (or that belong to them)
    QSet<int> rowIds;
    QString deviceName;
};

RecordingRecovery::RecordingRecovery(
    CRecordDatabase& database, QString programFolder, QString recordFolder, int lastRowAtStart, QDateTime filesBefore)
    : m_database(database)
    , m_programFolder(QDir::cleanPath(programFolder))
    , m_recordFolder(QDir::cleanPath(recordFolder))
    , m_lastRowAtStart(lastRowAtStart)
    , m_filesBefore(std::move(filesBefore))
{
}

std::unique_ptr<RecordingRecovery> RecordingRecovery::atStart(CRecordDatabase& database, const QString& programFolder)
{
    int lastRow = 0;
    database.lastRecordId(lastRow);
    return std::make_unique<RecordingRecovery>(
        database, programFolder, programFolder + QStringLiteral("/RecData"), lastRow, QDateTime::currentDateTime());
}

QString RecordingRecovery::relative(const QString& path) const
{
    return QDir(m_programFolder).relativeFilePath(path);
}

RecordingRecovery::Report RecordingRecovery::run(const Observer& observer)
{
    Report report;
    QList<CRecordDatabase::FileRow> rows;
    // Without a usable database nothing can be stored: the files wait for the next start.
    if (!m_database.recordFiles(rows))
        return report;

    Work work;
    QList<DORA_INFO_TAG> devices;
    if (m_database.LoadDeviceConfig(devices) && !devices.isEmpty())
        work.deviceName = devices.first().strName;

    QList<const CRecordDatabase::FileRow*> converting;
    for (const auto& row : rows) {
        work.rowIds.insert(row.nID);
        if (row.strFile == u"tmp") {
            if (row.nID <= m_lastRowAtStart)
                converting.append(&row);
            continue;
        }
        const QString path = QDir::isAbsolutePath(row.strFile) ? QDir::cleanPath(row.strFile)
                                                               : QDir::cleanPath(m_programFolder + u'/' + row.strFile);
        work.claimed.insert(path);
        // A converted recording's WAV, if its removal failed, is not a call of its own.
        if (path.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive)) {
            QString base = baseName(path);
            base.remove(idSuffix());
            work.claimed.insert(folderOf(path) + u'/' + base + QStringLiteral(".wav"));
        }
    }

    QStringList orphans;
    QDirIterator files(m_recordFolder, { QStringLiteral("*.wav") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = QDir::cleanPath(files.next());
        const QFileInfo info = files.fileInfo();
        if (work.claimed.contains(path) || info.lastModified() > m_filesBefore)
            continue;
        const QRegularExpressionMatch name = namePattern().match(baseName(path));
        if (name.hasMatch() && name.capturedLength(3) > 0 && work.rowIds.contains(name.captured(3).toInt()))
            continue;
        orphans.append(path);
    }
    std::sort(orphans.begin(), orphans.end());

    const int total = int(converting.size() + orphans.size());
    int done = 0;
    auto step = [&] {
        if (observer.progress)
            observer.progress(++done, total);
    };
    for (const auto* row : converting) {
        if (m_stop)
            return report;
        settleConversion(work, row->nID, row->strStartTime, observer, report);
        step();
    }
    for (const QString& path : orphans) {
        if (m_stop)
            return report;
        if (!work.claimed.contains(path))
            storeOrphan(work, path, observer, report);
        step();
    }
    return report;
}

void RecordingRecovery::settleConversion(
    Work& work, int nID, const QString& strStartTime, const Observer& observer, Report& report)
{
    const QDateTime start = QDateTime::fromString(strStartTime, kDatabaseTime);
    if (!start.isValid()) {
        ++report.failed;
        return;
    }
    const QString stem
        = m_recordFolder + u'/' + start.toString(QStringLiteral("yyyyMMdd")) + u'/' + start.toString(kNameTime);
    QStringList names { stem };
    for (int n = 2; n <= kMaxSiblings; ++n)
        names.append(stem + u'_' + QString::number(n));

    auto settle = [&](const QString& file, const char* how) {
        m_database.UpdateFile(nID, relative(file));
        WriteLog("MAIN_MSG: Record %d recovered as %s: %s", nID, how, qUtf8Printable(relative(file)));
        ++report.settled;
        if (observer.fileChanged)
            observer.fileChanged(nID, relative(file));
    };

    for (const QString& name : names) {
        const QString wav = name + QStringLiteral(".wav");
        const QString mp3 = name + QStringLiteral(".mp3");
        const QString finishedMp3 = idPath(mp3, nID, QStringLiteral("mp3"));
        const bool hasWav = QFileInfo::exists(wav) && !work.claimed.contains(wav);
        if (!hasWav) {
            // The MP3 got its final name (which happens only once it is complete) just
            // before the program ended.
            if (QFileInfo::exists(finishedMp3) && !work.claimed.contains(finishedMp3)) {
                work.claimed.insert(finishedMp3);
                settle(finishedMp3, "MP3");
                return;
            }
            continue;
        }
        work.claimed.insert(wav);
        const WaveRepair wave = repairWaveFile(wav);
        if (wave.outcome == WaveRepair::Outcome::Failed) {
            ++report.failed;
            WriteLog("MAIN_MSG: Record %d could not be recovered: %s", nID, qUtf8Printable(relative(wav)));
            return;
        }
        QString completeMp3;
        if (QFileInfo::exists(finishedMp3)) {
            completeMp3 = finishedMp3;
        } else if (QFileInfo::exists(mp3) && wave.usable()) {
            // Complete means every sample of the WAV made it: the encoder's last frames
            // come only with its final flush.
            const std::optional<std::int64_t> samples = platform::mp3SampleCount(mp3);
            if (samples && *samples >= wave.frames())
                completeMp3 = renameTo(mp3, finishedMp3);
        }
        if (!completeMp3.isEmpty()) {
            QFile::remove(wav);
            settle(completeMp3, "MP3");
            return;
        }
        // What the converter left is incomplete; the WAV is the recording.
        QFile::remove(mp3);
        if (!wave.usable()) {
            const QString aside = moveAside(wav);
            WriteLog("MAIN_MSG: Record %d has no audio, its file moved aside: %s", nID,
                qUtf8Printable(relative(aside.isEmpty() ? wav : aside)));
            ++report.movedAside;
            return;
        }
        settle(renameTo(wav, idPath(wav, nID, QStringLiteral("wav"))), "WAV");
        return;
    }
    ++report.failed;
    WriteLog("MAIN_MSG: Record %d has no recording file", nID);
}

void RecordingRecovery::storeOrphan(Work& work, const QString& path, const Observer& observer, Report& report)
{
    work.claimed.insert(path);
    const WaveRepair wave = repairWaveFile(path);
    if (wave.outcome == WaveRepair::Outcome::Failed) {
        ++report.failed;
        WriteLog("MAIN_MSG: Recording file could not be recovered: %s", qUtf8Printable(relative(path)));
        return;
    }
    if (!wave.usable()) {
        const QString aside = moveAside(path);
        WriteLog("MAIN_MSG: Recording file without audio moved aside: %s",
            qUtf8Printable(relative(aside.isEmpty() ? path : aside)));
        ++report.movedAside;
        return;
    }

    CRecordData record;
    record.nChannel = 1;
    record.strName = work.deviceName;
    record.nTimeLength = wave.seconds();
    record.nType = 0;
    record.strFile = relative(path);
    const QRegularExpressionMatch name = namePattern().match(baseName(path));
    QDateTime start;
    if (name.hasMatch())
        start = QDateTime::fromString(name.captured(1), kNameTime);
    if (!start.isValid())
        start = QFileInfo(path).lastModified().addSecs(-record.nTimeLength);
    record.strStartTime = start.toString(kDatabaseTime);

    int nID = 0;
    if (!m_database.InsertRecord(record, nID) || nID <= 0) {
        // Kept as it is (repaired): the next start tries again.
        ++report.failed;
        return;
    }
    record.nID = nID;
    const QString stored = renameTo(path, idPath(path, nID, QStringLiteral("wav")));
    if (stored != path) {
        record.strFile = relative(stored);
        m_database.UpdateFile(nID, record.strFile);
    }
    work.claimed.insert(stored);
    WriteLog("MAIN_MSG: Record %d recovered: %s", nID, qUtf8Printable(record.strFile));
    ++report.stored;
    if (observer.stored)
        observer.stored(record);
}

RecordingRecoveryThread::RecordingRecoveryThread(std::unique_ptr<RecordingRecovery> recovery, QObject* parent)
    : QObject(parent)
    , m_recovery(std::move(recovery))
{
}

RecordingRecoveryThread::~RecordingRecoveryThread()
{
    if (m_thread.joinable()) {
        m_recovery->stop();
        m_thread.join();
    }
}

void RecordingRecoveryThread::start()
{
    if (m_thread.joinable() || !m_recovery)
        return;
    m_running = true;
    // Signals emitted on the worker are queued to this object's thread; the object outlives
    // the worker (the destructor joins it).
    m_thread = std::thread([this] {
        RecordingRecovery::Observer observer;
        observer.stored = [this](const CRecordData& record) { emit recordStored(record); };
        observer.fileChanged = [this](int nID, const QString& file) { emit recordFileChanged(nID, file); };
        observer.progress = [this](int done, int total) { emit progress(done, total); };
        const RecordingRecovery::Report report = m_recovery->run(observer);
        QMetaObject::invokeMethod(
            this,
            [this, report] {
                m_running = false;
                emit finished(report.stored, report.settled, report.movedAside, report.failed);
            },
            Qt::QueuedConnection);
    });
}
