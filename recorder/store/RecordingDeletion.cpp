#include "recorder/store/RecordingDeletion.h"

#include "recorder/common/EventLog.h"
#include "recorder/store/BusyRecordings.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/StorageCounters.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Removes a recording's file (relative to the database's folder); a file already gone counts
// as removed. size: the bytes it held.
bool removeFile(CRecordDatabase& database, const QString& strFile, std::int64_t& size)
{
    const QString path = strFile.startsWith(u'/') ? strFile : database.FullFilePath(strFile);
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    size = 0;
    if (lstat(name.constData(), &info) == 0) {
        size = S_ISREG(info.st_mode) ? std::int64_t(info.st_size) : 0;
        if (unlink(name.constData()) != 0 && errno != ENOENT) {
            WriteLog("Error: Can not delete wave file: %s. Code:010", name.constData());
            return false;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        WriteLog("Error: Can not delete wave file: %s. Code:010", name.constData());
        return false;
    }
    return true;
}

} // namespace

RecordingDeletion deleteRecordings(
    CRecordDatabase& database, const QList<CRecordData>& records, const BusyRecordings* busy, StorageCounters* counters)
{
    RecordingDeletion result;
    const QString placeholder = database.FullFilePath(QStringLiteral("tmp"));
    for (const CRecordData& record : records) {
        const int nID = int(record.nID);
        const auto notDeleted = [&](RecordingDeletion::Reason reason) {
            result.notDeleted.append({ nID, record.strFile, reason });
        };
        // Still being stored or converted, or playing: its row and file are not ours to take yet.
        if (record.strFile == QStringLiteral("tmp") || record.strFile == placeholder
            || (busy && busy->isBusy(nID, database.FullFilePath(record.strFile)))) {
            WriteLog("MAIN_MSG: record %d is still being stored, not deleted", nID);
            notDeleted(RecordingDeletion::Reason::InUse);
            continue;
        }
        // Asked of the row itself: the list may be older than a hold.
        bool found = false;
        CRecordData now;
        if (database.GetRecord(nID, found, now) && found && now.bHold) {
            WriteLog("MAIN_MSG: record %d is on legal hold, not deleted", nID);
            notDeleted(RecordingDeletion::Reason::Held);
            continue;
        }
        // A row without a file (its recording never got one) only has its row to lose.
        std::int64_t size = 0;
        if (!record.strFile.isEmpty() && !removeFile(database, record.strFile, size)) {
            notDeleted(RecordingDeletion::Reason::FileNotRemoved);
            continue;
        }
        result.freedBytes += size;
        if (counters)
            counters->subtractUsedBytes(size);
        if (!database.DeleteRecordFor(nID, CRecordDatabase::DeletionReason::Operator)) {
            WriteLog("MAIN_MSG: record %d could not be removed from the database", nID);
            notDeleted(RecordingDeletion::Reason::RowNotRemoved);
            continue;
        }
        result.deleted.append(nID);
    }
    return result;
}
