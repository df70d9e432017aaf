#pragma once

#include "recorder/store/CppSQLite3.h"
#include "recorder/store/RecordData.h"

#include <QList>
#include <QString>

#include <cstdint>

class CppSQLite3Query;

// The station's one SQLite file: recordings (RecordData), device settings (DOraConfig) and
// named system settings (SystemConfig). The only code that issues SQL; every value is bound.
// Each operation shows a database error in a message box (OK only, the application's name as
// caption) from the calling thread and reports failure; nothing is thrown.
// Thread rules: owned by the main window, which calls Open on the GUI thread before any worker
// starts. After that every operation may be called from any thread at the same time: the one
// connection runs in SQLite's serialized mode and this class keeps no other mutable state.
class CRecordDatabase {
public:
    CRecordDatabase();
    ~CRecordDatabase();
    CRecordDatabase(const CRecordDatabase&) = delete;
    CRecordDatabase& operator=(const CRecordDatabase&) = delete;

    // False without a message when no file is at the path (the start-up shows its own).
    bool Open(const QString& strPath);
    bool IsOpen() const { return m_bOpen; }
    QString Folder() const { return m_strFolder; }

    // An empty strFile stores nothing and succeeds, leaving nID as it was.
    bool InsertRecord(const CRecordData& record, int& nID);
    // The lists below are appended to, never cleared.
    bool GetRecentRecords(QList<CRecordData>& records);  // the 32 newest, newest first
    bool SearchRecords(QList<CRecordData>& records, const SEARCH_CRITERIA_TAG& criteria);
    bool UpdateMemo(int nID, const QString& strMemo);
    bool UpdateMark(int nID, int nMark);
    bool UpdateFile(int nID, const QString& strFile);
    bool DeleteRecord(int nID);
    bool GetOldestRecords(QList<DORA_RECYCLE_TAG>& records);  // the 100 oldest, oldest first
    bool GetTotals(int& nCount, std::int64_t& nTotalSeconds);
    // The highest record number, 0 for an empty table; with GetTotalsUpTo a reader can
    // count what was there at one moment while new rows keep arriving.
    bool GetMaxRecordID(int& nMaxID);
    bool GetTotalsUpTo(int nMaxID, int& nCount, std::int64_t& nTotalSeconds);

    bool LoadDeviceConfig(QList<DORA_INFO_TAG>& rows);
    // Only strName, nRecStopDelaySec, nFileFormat, nNoticeEnable and nNoticeVolume are
    // accepted as column; any other name returns false and runs nothing.
    bool UpdateDeviceConfig(int nID, const QString& strColumn, const QString& strValue);

    // The empty text when the name has no row, the database is closed, or on an error.
    QString GetSystemValue(const QString& strName);
    // Updates an existing row only.
    bool SetSystemValue(const QString& strName, const QString& strValue);

    static constexpr int kRecentCount = 32;
    static constexpr int kOldestCount = 100;

private:
    bool readRecords(CppSQLite3Query& query, QList<CRecordData>& records) const;
    QString fullPath(const QString& relative) const;
    void showError(const CppSQLite3Exception& error) const;

    bool m_bOpen = false;
    QString m_strPath;
    CppSQLite3DB m_db;
    QString m_strFolder;
    QString m_filePrefix;  // m_strFolder and a slash, or nothing for a bare file name

public:
    // Recycling: the oldest rows whose id is above nAfterID (at most kOldestCount, oldest
    // first, full paths), so rows a run has skipped are not offered again in that run.
    bool GetOldestRecordsAfter(int nAfterID, QList<DORA_RECYCLE_TAG>& records);
    // Removes the rows in one statement: one commit for a batch, and no transaction that would
    // take in what other threads run on the shared connection meanwhile.
    bool DeleteRecords(const QList<int>& ids);
    // The full path a row holding this relative path reads as.
    QString FullFilePath(const QString& relative) const { return fullPath(relative); }
};
