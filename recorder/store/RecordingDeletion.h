#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QString>

#include <cstdint>

class BusyRecordings;
class CRecordDatabase;
class StorageCounters;

// What deleting chosen recordings did.
struct RecordingDeletion {
    enum class Reason {
        InUse, // being stored, converted or played: nothing was touched
        FileNotRemoved, // the file could not be deleted: its row stays, so the recording stays listed
        RowNotRemoved, // the file is gone but the row could not be deleted (a later recycling clears it)
        InArchive, // found in the central archive: not this station's to delete
        Held, // on legal hold: released first, it may go
    };
    struct NotDeleted {
        int nID = 0;
        QString strFile;
        Reason reason = Reason::InUse;
    };
    QList<int> deleted; // file and row gone (a file already missing counts as gone)
    QList<NotDeleted> notDeleted;
    std::int64_t freedBytes = 0;
};

// Deletes recordings the operator chose, file first and then row, so a recording whose file
// cannot be removed keeps its row and is reported instead of vanishing from the lists while its
// file stays on the disk. A relative strFile is taken from the database's folder. The bytes freed are taken off
// counters (when given). Each recording not deleted is written to the event log.
//
// Threads: any one thread at a time (the database and the busy list are safe from any thread).
RecordingDeletion deleteRecordings(CRecordDatabase& database, const QList<CRecordData>& records,
    const BusyRecordings* busy = nullptr, StorageCounters* counters = nullptr);
