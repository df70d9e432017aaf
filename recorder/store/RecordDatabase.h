#pragma once

#include "recorder/store/AccessSpoolEntry.h"
#include "recorder/store/ArchiveSpoolEntry.h"
#include "recorder/store/ChainRecord.h"
#include "recorder/store/CppSQLite3.h"
#include "recorder/store/DatabaseFault.h"
#include "recorder/store/RecordData.h"

#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

class CppSQLite3Query;

// The station's one SQLite file: recordings (RecordData), device settings (DOraConfig) and
// named system settings (SystemConfig). The only code that issues SQL; every value is bound.
// Each operation shows a database error in a message box (OK only, the application's name as
// caption) from the calling thread and reports failure; nothing is thrown. A file that proves
// unusable as a whole (not a database, damaged, not the station's) is reported once, in
// words for the operator and in the event log; from then on every operation fails without
// a box and nothing more is written to the file.
// Thread rules: owned by the main window, which calls Open on the GUI thread before any worker
// starts. After that every operation may be called from any thread at the same time: the one
// connection runs in SQLite's serialized mode and this class keeps no other mutable state
// but the atomic fault.
class CRecordDatabase {
public:
    CRecordDatabase();
    ~CRecordDatabase();
    CRecordDatabase(const CRecordDatabase&) = delete;
    CRecordDatabase& operator=(const CRecordDatabase&) = delete;

    // False without a message when no file is at the path (the start-up shows its own).
    // False after the one report when the file is unusable (see Fault).
    // Opening again (a new file after a damaged one) is safe while other threads call: they
    // find the database closed until the new file is in place.
    bool Open(const QString& strPath);
    bool IsOpen() const { return m_bOpen; }
    // While false, a file found unusable is only logged: the caller tells the operator, with what
    // it offers to do. True from construction.
    void setFaultsTold(bool told) { m_faultsTold = told; }
    // None while the file is usable; otherwise why it is not (set at Open or at the first
    // operation that meets the fault).
    DatabaseFault Fault() const { return m_fault.load(); }
    bool IsBroken() const { return Fault() != DatabaseFault::None; }
    QString Folder() const { return m_strFolder; }

    // An empty strFile stores nothing and succeeds, leaving nID as it was. nID is the new row's
    // own number, whatever other threads insert at the same time.
    bool InsertRecord(const CRecordData& record, int& nID);
    // Tests only: runs on the inserting thread after InsertRecord's row went in and before its
    // number is read, where another insert on the shared connection could land. Set before use.
    void setInsertSeam(std::function<void()> seam) { m_insertSeam = std::move(seam); }
    // The lists below are appended to, never cleared.
    bool GetRecentRecords(QList<CRecordData>& records); // the 32 newest, newest first
    bool SearchRecords(QList<CRecordData>& records, const SEARCH_CRITERIA_TAG& criteria);
    bool UpdateMemo(int nID, const QString& strMemo);
    bool UpdateMark(int nID, int nMark);
    bool UpdateFile(int nID, const QString& strFile);
    bool DeleteRecord(int nID);
    bool GetOldestRecords(QList<DORA_RECYCLE_TAG>& records); // the 100 oldest, oldest first
    bool GetTotals(int& nCount, std::int64_t& nTotalSeconds);
    // The highest record number, 0 for an empty table; with GetTotalsUpTo a reader can
    // count what was there at one moment while new rows keep arriving.
    bool GetMaxRecordID(int& nMaxID);
    bool GetTotalsUpTo(int nMaxID, int& nCount, std::int64_t& nTotalSeconds);

    // In row number order.
    bool LoadDeviceConfig(QList<DORA_INFO_TAG>& rows);
    // Only strName, nRecStopDelaySec, nFileFormat, nNoticeEnable, nNoticeVolume and strDeviceId
    // are accepted as column; any other name returns false and runs nothing.
    bool UpdateDeviceConfig(int nID, const QString& strColumn, const QString& strValue);
    // Adds a row for a newly found box and sets row.nID to its number (row.nID as given is
    // ignored; row.nChannel 0 takes the row number).
    bool AddDeviceConfig(DORA_INFO_TAG& row);

    // The empty text when the name has no row, the database is closed, or on an error.
    QString GetSystemValue(const QString& strName);
    // Updates an existing row only.
    bool SetSystemValue(const QString& strName, const QString& strValue);
    // Updates the row, or adds it when the file has none (a setting newer than the file).
    bool PutSystemValue(const QString& strName, const QString& strValue);
    // Every named setting, in row order (RecordDatabaseRescue.cpp).
    bool GetSystemValues(QList<std::pair<QString, QString>>& values);

    // The settings' writes (RecordDatabaseSettings.cpp): all or nothing, and no box: a failure
    // is logged and comes back in error, for the caller to tell (a file proving unusable is
    // still reported once, as always).
    // Puts the named values (as PutSystemValue) in one transaction.
    bool PutSystemValues(const QList<std::pair<QString, QString>>& values, QString& error);
    // Sets columns of one DOraConfig row in one statement; the columns UpdateDeviceConfig
    // accepts, any other refuses the whole change.
    bool UpdateDeviceConfigColumns(int nID, const QList<std::pair<QString, QString>>& columns, QString& error);

    // For the recovery at start: every row's file as stored (relative, or "tmp"), oldest first.
    struct FileRow {
        int nID = 0;
        QString strFile;
        QString strStartTime;
    };
    bool recordFiles(QList<FileRow>& rows);
    // Adds the rows in one statement, so all of them or none are committed, and appends their
    // ids to ids in the order of records: the numbers one InsertRecord after the other would
    // give. Every strFile must be set and differ from the others; at most kRowsPerStatement
    // rows. False with the rows added only when they could not be read back.
    bool insertRecords(const QList<CRecordData>& records, QList<int>& ids);
    // Sets the files of the rows in one statement: all or none.
    bool updateFiles(const QList<std::pair<int, QString>>& files);
    static constexpr qsizetype kRowsPerStatement = 500;

    // The columns the device settings and the quit sequence write; the only text ever placed
    // into an UPDATE statement.
    static constexpr std::array<QStringView, 6> kWritableDeviceColumns { u"strName", u"nRecStopDelaySec",
        u"nFileFormat", u"nNoticeEnable", u"nNoticeVolume", u"strDeviceId" };

    static constexpr int kRecentCount = 32;
    static constexpr int kOldestCount = 100;

private:
    // Brings a file made by an earlier version up to this one's tables; at Open, idempotent.
    void upgradeChannelTable();
    bool readRecords(CppSQLite3Query& query, QList<CRecordData>& records) const;
    // Brings an older file's tables up to this version's (RecordDatabaseSchema.cpp).
    void upgradeSchema();
    QString fullPath(const QString& relative) const;
    void showError(const CppSQLite3Exception& error);
    void markBroken(DatabaseFault fault);
    DatabaseFault probe();

    // Runs work on a usable database; a database error is logged and given back in error.
    bool attempt(QString& error, const std::function<void()>& work);
    // Runs one operation on a usable database; a database error is reported and gives failed.
    template <typename Result, typename Work> Result guarded(Result failed, Work&& work)
    {
        if (!m_bOpen || IsBroken())
            return failed;
        try {
            return work();
        } catch (const CppSQLite3Exception& e) {
            showError(e);
            return failed;
        }
    }

    std::atomic<bool> m_bOpen { false };
    std::atomic<DatabaseFault> m_fault { DatabaseFault::None };
    std::atomic<bool> m_faultsTold { true };
    QString m_strPath;
    CppSQLite3DB m_db;
    QString m_strFolder;
    QString m_filePrefix; // m_strFolder and a slash, or nothing for a bare file name
    // False only while a file could not be given the column: names are then not kept.
    bool m_hasCallerName = false;
    std::function<void()> m_insertSeam;

public:
    // Recycling: the oldest rows whose id is above nAfterID (at most kOldestCount, oldest
    // first, full paths), so rows a run has skipped are not offered again in that run.
    // Marked rows are never offered: the operator marked them to keep them.
    bool GetOldestRecordsAfter(int nAfterID, QList<DORA_RECYCLE_TAG>& records);
    // Keeping by age: like GetOldestRecordsAfter, only rows that started before strBefore
    // (the stored time format; rows without a start time are never taken).
    bool GetRecordsStartedBefore(const QString& strBefore, int nAfterID, QList<DORA_RECYCLE_TAG>& records);
    // Whether an unmarked row started before strBefore; false on an error.
    bool HasRecordsStartedBefore(const QString& strBefore, bool& bFound);
    // The row's nMark; false without a row or on an error.
    bool GetMark(int nID, int& nMark);
    // Removes the rows in one statement: one commit for a batch, and no transaction that would
    // take in what other threads run on the shared connection meanwhile.
    bool DeleteRecords(const QList<int>& ids);
    // The full path a row holding this relative path reads as.
    QString FullFilePath(const QString& relative) const { return fullPath(relative); }

    // The archive's spool (RecordDatabaseArchive.cpp). The file's own triggers fill it: a row
    // whose file is final (not "tmp"), and every later change of its details; deleting a row
    // takes its entries with it. The archive worker reads, sends and removes them.
    // Up to nLimit entries after nAfterSeq, oldest first, each with its row as it is now.
    bool ReadArchiveSpool(int nAfterSeq, int nLimit, QList<ArchiveSpoolEntry>& entries);
    // Removes exactly these entries; newer ones for the same recordings stay.
    bool RemoveArchiveSpool(const QList<int>& seqs);
    // How many recordings have something waiting.
    bool CountArchiveWaiting(int& nCount);
    // The row's file as stored now (relative); bFound false when the row is gone.
    bool GetRecordFile(int nID, bool& bFound, QString& strFile);
    // Recordings of a file made before the spool (by a version without the archive) that its
    // triggers never spooled: how many are still to be spooled.
    bool GetEarlierRecordings(int& nLeft);
    // Spools the next nLimit of them, oldest first, after those spooled by earlier calls.
    bool SpoolEarlierRecordings(int nLimit, int& nSpooled);

private:
    // Adds the spool and the archive's settings to a file made before them; a no-op for a
    // file that has them. A failure is shown and leaves the station recording without them.
    void prepareArchiveSpool();

public:
    // The access spool (RecordDatabaseAccess.cpp): the operator's actions on recordings, oldest
    // first, waiting for the archive's access log. Appending shows no box and logs nothing: a
    // failure comes back in words, so the action itself never waits on it.
    bool AppendAccessSpool(const QList<AccessSpoolEntry>& entries, QString& error);
    bool ReadAccessSpool(int nLimit, QList<AccessSpoolEntry>& entries);
    // Removes the entries up to this one (those sent); later ones stay.
    bool RemoveAccessSpool(int nUpToSeq);

private:
    void prepareAccessSpool();

public:
    // Evidence (RecordDatabaseEvidence.cpp): each row's digest, hold and pauses, the chain of
    // what was stored and removed, and what waits to join it (filled by the file's triggers).

    // Opens the file to read only: no table is added or changed (for --verify). False as Open.
    bool OpenForReading(const QString& strPath);
    // False while the file lacks the evidence tables (read-only, or opened for reading only).
    bool HasEvidence() const { return m_hasEvidence; }

    // Why rows are deleted; the chain's deletion entry says it.
    enum class DeletionReason { Operator, Recycling, Age };
    static QString deletionReasonText(DeletionReason reason);
    // Like DeleteRecord and DeleteRecords, naming why. A held row is never deleted: the
    // statement is refused and nothing goes.
    bool DeleteRecordFor(int nID, DeletionReason reason);
    bool DeleteRecordsFor(const QList<int>& ids, DeletionReason reason);

    bool UpdateHold(int nID, bool hold);
    // Marked or held: recycling and keep-by-age leave it. False without a row or on an error.
    bool IsKept(int nID, bool& bKept);
    // The row as it is now; bFound false when it is gone. strFile as stored (relative).
    bool GetRecord(int nID, bool& bFound, CRecordData& record);
    // Every row, oldest first (strFile as stored).
    bool GetAllRecords(QList<CRecordData>& records);
    // Up to nLimit rows numbered below nBeforeID whose final file has no digest yet, newest first.
    bool GetUndigestedRecords(int nBeforeID, int nLimit, QList<CRecordData>& records);
    bool CountUndigestedRecords(int& nCount);

    // The chain, oldest first: entries after nAfterSeq, at most nLimit (0: all).
    bool ReadChain(int nAfterSeq, int nLimit, QList<ChainRecord>& entries);
    // The last entry's number and hash; 0 and empty for an empty chain.
    bool ChainHead(int& nSeq, QString& strHash);
    // The first entry's hash (the chain's name in the archive); empty for an empty chain.
    bool ChainId(QString& strHash);
    // Adds the entry (its nSeq must follow the head). A "stored" entry also sets its row's
    // digest, and is added only while the row still holds exactly the entry's fields, the file
    // strFile and no digest; an entry for a pending item (nPend > 0) removes that item. One
    // statement: all of it or nothing. bAdded false when the row had changed or the number
    // was taken.
    bool AppendChain(const ChainRecord& entry, const QString& strFile, int nPend, bool& bAdded);
    // What waits to join the chain, oldest first.
    bool ReadPendingEvidence(QList<PendingEvidence>& pending);

private:
    // Adds the evidence columns, tables and triggers to a file made before them; idempotent.
    void prepareEvidence();
    // The condition recycling adds: neither marked nor held.
    QString keptFilter() const;
    // The spool read's further columns (caller name, digest, hold, pauses), and their reading.
    QString archiveEvidenceColumns() const;
    void readArchiveEvidence(const CppSQLite3Query& query, int first, CRecordData& record) const;
    bool m_hasEvidence = false;
};
