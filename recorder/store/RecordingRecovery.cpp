#include "recorder/store/RecordingRecovery.h"

#include "platform/Mp3Length.h"
#include "recorder/common/CallSideFile.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/RecordingRecoveryNames.h"
#include "recorder/store/RecordingRecoveryWork.h"
#include "recorder/store/WaveRepair.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

using namespace recovery;

void RecordingRecovery::setBatchSize(int files)
{
    m_batchFiles = std::clamp(files, 1, int(CRecordDatabase::kRowsPerStatement));
}

RecordingRecovery::RecordingRecovery(
    CRecordDatabase& database, QString programFolder, QString recordFolder, int lastRowAtStart, QDateTime filesBefore)
    : m_database(database)
    , m_programFolder(QDir::cleanPath(programFolder))
    , m_recordFolder(QDir::cleanPath(recordFolder))
    , m_lastRowAtStart(lastRowAtStart)
    , m_filesBefore(std::move(filesBefore))
{
}

namespace {

// Now, once the clock that stamps files has passed it. That clock is the kernel's coarse one,
// up to a tick behind: a recording begun right after the start could otherwise carry an older
// time than the start and pass for a leftover. Waits a tick at most.
QDateTime nowForFileTimes()
{
    const QDateTime now = QDateTime::currentDateTime();
    timespec coarse {};
    while (clock_gettime(CLOCK_REALTIME_COARSE, &coarse) == 0
        && std::int64_t(coarse.tv_sec) * 1000 + coarse.tv_nsec / 1000000 <= now.toMSecsSinceEpoch())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return now;
}

} // namespace

std::unique_ptr<RecordingRecovery> RecordingRecovery::atStart(
    CRecordDatabase& database, const QString& programFolder, const QDateTime& filesBefore)
{
    int lastRow = 0;
    database.GetMaxRecordID(lastRow);
    return std::make_unique<RecordingRecovery>(database, programFolder, programFolder + QStringLiteral("/RecData"),
        lastRow, filesBefore.isValid() ? filesBefore : nowForFileTimes());
}

QString RecordingRecovery::relative(const QString& path) const
{
    return QDir(m_programFolder).relativeFilePath(path);
}

// The old name of a stored file, left when the program ended just before removing it.
bool RecordingRecovery::isLeftoverName(const Work& work, const QString& path)
{
    const QList<QString> stored = work.storedByPlainName.values(plainWavePath(path));
    return std::any_of(stored.begin(), stored.end(), [&](const QString& file) { return sameFile(path, file); });
}

RecordingRecovery::Report RecordingRecovery::run(const Observer& observer)
{
    QList<CRecordDatabase::FileRow> rows;
    // Without a usable database nothing can be stored: the files wait for the next start.
    if (!m_database.recordFiles(rows))
        return {};

    Work work;
    QList<DORA_INFO_TAG> devices;
    if (m_database.LoadDeviceConfig(devices) && !devices.isEmpty())
        work.deviceName = devices.first().strName;

    QList<const CRecordDatabase::FileRow*> converting;
    QList<std::pair<int, QString>> halfRenamed;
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
            work.claimed.insert(plainWavePath(path));
        } else if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
            if (hasIdSuffix(path))
                work.storedByPlainName.insert(plainWavePath(path), path);
            else if (row.nID <= m_lastRowAtStart && QFileInfo::exists(idPath(path, row.nID, QStringLiteral("wav"))))
                halfRenamed.append({ row.nID, path });
        }
    }
    // Before the orphans are looked for: the old names these rows give up are no orphans.
    Report report;
    for (const auto& [nID, path] : halfRenamed)
        finishRename(work, nID, path, observer, report);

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
        if (isLeftoverName(work, path)) {
            QFile::remove(path);
            continue;
        }
        orphans.append(path);
    }
    std::sort(orphans.begin(), orphans.end());
    removeStaleSideFiles();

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
    for (qsizetype first = 0; first < orphans.size() && !m_stop; first += m_batchFiles)
        storeBatch(work, orphans.mid(first, m_batchFiles), observer, report, step);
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
    // Numbered siblings of a name taken within the same second ("_2", "_3", ...).
    constexpr int kMaxSiblings = 100;
    const QString stem
        = m_recordFolder + u'/' + start.toString(QStringLiteral("yyyyMMdd")) + u'/' + start.toString(kNameTime);
    QStringList names { stem };
    for (int n = 2; n <= kMaxSiblings; ++n)
        names.append(stem + u'_' + QString::number(n));

    // The row names the file, or the file goes back to where it was (renamedFrom), so the next
    // start finds the row at "tmp" with its files as the conversion left them; what the file
    // replaces (replaced) goes only once the row names it.
    auto settle
        = [&](const QString& file, const char* how, const QString& renamedFrom = {}, const QString& replaced = {}) {
              if (!m_database.UpdateFile(nID, relative(file))) {
                  const bool back = renamedFrom.isEmpty() || renamedFrom == file || QFile::rename(file, renamedFrom);
                  WriteLog("MAIN_MSG: Record %d not recovered: its row could not take %s%s", nID,
                      qUtf8Printable(relative(file)), back ? "" : ", and the file cannot get its old name back");
                  ++report.failed;
                  return;
              }
              if (!replaced.isEmpty())
                  QFile::remove(replaced);
              removeCallSideFile(file); // its row was stored with the details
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
        QString renamedMp3;
        if (QFileInfo::exists(finishedMp3)) {
            completeMp3 = finishedMp3;
        } else if (QFileInfo::exists(mp3) && wave.usable()) {
            // Complete means every sample of the WAV made it: the encoder's last frames
            // come only with its final flush.
            const std::optional<std::int64_t> samples = platform::mp3SampleCount(mp3);
            if (samples && *samples >= wave.frames()) {
                completeMp3 = renameTo(mp3, finishedMp3);
                renamedMp3 = mp3;
            }
        }
        if (!completeMp3.isEmpty()) {
            settle(completeMp3, "MP3", renamedMp3, wav);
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
        settle(renameTo(wav, idPath(wav, nID, QStringLiteral("wav"))), "WAV", wav);
        return;
    }
    ++report.failed;
    WriteLog("MAIN_MSG: Record %d has no recording file", nID);
}

void RecordingRecovery::removeStaleSideFiles()
{
    // A side file whose recording got its row and "_ID" name, left by an end just before its
    // removal: no recording under the plain name needs it any more.
    QDirIterator sides(
        m_recordFolder, { QStringLiteral(".*.call") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (sides.hasNext()) {
        const QString side = sides.next();
        if (sides.fileInfo().lastModified() > m_filesBefore)
            continue;
        const QString name = sides.fileInfo().fileName();
        const QString wave = sides.fileInfo().path() + u'/' + name.mid(1, name.size() - 6) + QStringLiteral(".wav");
        if (!QFileInfo::exists(wave))
            QFile::remove(side);
    }
}
