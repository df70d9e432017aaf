// Storing orphan files in batches, and finishing a batch an earlier run left half done.
#include "recorder/common/CallSideFile.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/RecordingRecovery.h"
#include "recorder/store/RecordingRecoveryNames.h"
#include "recorder/store/RecordingRecoveryWork.h"
#include "recorder/store/WaveRepair.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>

using namespace recovery;

namespace {

// How an orphan came to its "_ID" name.
enum class Naming {
    Kept, // no new name (taken, or the file system refused): the row keeps the old one
    Linked, // a second link; the old name goes once the row names the new one
    Renamed, // moved (no links on this file system); the row must follow
};

struct Pending {
    QString path;
    CRecordData record;
    QString target;
    Naming naming = Naming::Kept;
};

Naming giveName(const QString& from, const QString& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return Naming::Linked;
    if (errno == EEXIST)
        return Naming::Kept;
    return QFile::rename(from, to) ? Naming::Renamed : Naming::Kept;
}

} // namespace

void RecordingRecovery::storeBatch(
    Work& work, const QStringList& paths, const Observer& observer, Report& report, const std::function<void()>& step)
{
    QList<Pending> pending;
    bool repaired = false;
    for (const QString& path : paths) {
        if (m_stop)
            break;
        // Taken meanwhile as the WAV of an interrupted conversion.
        if (work.claimed.contains(path)) {
            step();
            continue;
        }
        work.claimed.insert(path);
        const WaveRepair wave = repairWaveFile(path, WaveFlush::Later);
        if (wave.outcome == WaveRepair::Outcome::Failed) {
            ++report.failed;
            WriteLog("MAIN_MSG: Recording file could not be recovered: %s", qUtf8Printable(relative(path)));
            step();
            continue;
        }
        if (!wave.usable()) {
            const QString aside = moveAside(path);
            WriteLog("MAIN_MSG: Recording file without audio moved aside: %s",
                qUtf8Printable(relative(aside.isEmpty() ? path : aside)));
            ++report.movedAside;
            step();
            continue;
        }
        repaired = repaired || wave.outcome == WaveRepair::Outcome::Repaired;

        Pending file;
        file.path = path;
        CRecordData& record = file.record;
        record.nChannel = 1;
        record.strName = work.deviceName;
        // The call's own details, kept beside it while it was made; without them (a file from
        // an older version) the first channel is the best guess.
        if (const std::optional<CallDetails> details = readCallSideFile(path)) {
            if (details->nChannel > 0) {
                record.nChannel = details->nChannel;
                record.strName = details->strName;
            }
            record.strCallerID = details->strCallerID;
            record.strCallerName = details->strCallerName;
            record.strDTMF = details->strDTMF;
            record.strCalleeID = details->strCalleeID;
            record.strPauses = details->strPauses;
        }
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
        pending.append(std::move(file));
    }
    if (pending.isEmpty())
        return;

    // A row is only added for a file whose repair is on the disk.
    auto keepForNextStart = [&](const char* why) {
        for (const Pending& file : pending) {
            ++report.failed;
            WriteLog(
                "MAIN_MSG: Recording file could not be recovered, %s: %s", why, qUtf8Printable(file.record.strFile));
            step();
        }
    };
    if (repaired && !flushFileSystem(m_recordFolder)) {
        keepForNextStart("its repair did not reach the disk");
        return;
    }
    QList<CRecordData> records;
    records.reserve(pending.size());
    for (const Pending& file : pending)
        records.append(file.record);
    QList<int> ids;
    if (!m_database.insertRecords(records, ids) || ids.size() != pending.size()) {
        // Kept as they are (repaired): the next start tries again, or finds their rows.
        keepForNextStart("the database did not take its row");
        return;
    }

    // The rows name the old names, which stay until the rows name the new ones.
    QList<std::pair<int, QString>> renamed;
    bool linked = false;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        Pending& file = pending[i];
        file.record.nID = ids[i];
        file.target = idPath(file.path, ids[i], QStringLiteral("wav"));
        file.naming = giveName(file.path, file.target);
        if (file.naming != Naming::Kept)
            renamed.append({ ids[i], relative(file.target) });
        linked = linked || file.naming == Naming::Linked;
    }
    // The new links reach the disk before a row names them.
    const bool named = (!linked || flushFileSystem(m_recordFolder)) && m_database.updateFiles(renamed);
    for (Pending& file : pending) {
        // Without the rows set, a new link goes again and the rows keep the old names; a
        // moved file's row is set at the next start (its "_ID" name tells the row).
        const bool moved = file.naming == Naming::Renamed || (file.naming == Naming::Linked && named);
        if (moved)
            file.record.strFile = relative(file.target);
        work.claimed.insert(moved ? file.target : file.path);
        // Logged before the old name goes: a leftover old name is removed at the next start
        // without another line.
        WriteLog("MAIN_MSG: Record %d recovered: %s", file.record.nID, qUtf8Printable(file.record.strFile));
        if (file.naming == Naming::Linked)
            QFile::remove(named ? file.path : file.target);
        removeCallSideFile(file.path); // the row holds the details now
        ++report.stored;
        if (observer.stored)
            observer.stored(file.record);
        step();
    }
}

void RecordingRecovery::finishRename(Work& work, int nID, const QString& path, const Observer& observer, Report& report)
{
    const QString target = idPath(path, nID, QStringLiteral("wav"));
    const bool oldNameLeft = QFileInfo::exists(path);
    // Another file under the old name is no leftover: both stay as they are.
    if (oldNameLeft && !sameFile(path, target))
        return;
    if (!m_database.UpdateFile(nID, relative(target))) {
        ++report.failed;
        return;
    }
    work.claimed.insert(target);
    if (oldNameLeft)
        QFile::remove(path);
    WriteLog("MAIN_MSG: Record %d recovered: %s", nID, qUtf8Printable(relative(target)));
    ++report.settled;
    if (observer.fileChanged)
        observer.fileChanged(nID, relative(target));
}
