#pragma once

#include "recorder/store/RecordDatabase.h"
#include "recorder/views/RecordTableModel.h"

#include <QObject>

#include <cstdint>

// The one owner of the record lists' rows: the recent recordings and the last search's
// results. Every change to a listed record (a new recording, its final file, its mark
// or memo, the playing record) is made here once and shows in every list that holds it.
//
// Threads: GUI thread only. The main window owns it; the record pages show its models.
class RecordListController : public QObject {
    Q_OBJECT
public:
    // As many as the database gives for the recent list.
    static constexpr int kRecentLimit = CRecordDatabase::kRecentCount;

    explicit RecordListController(QObject* parent = nullptr);

    RecordTableModel* recent() { return &m_recent; }
    RecordTableModel* searchResults() { return &m_search; }
    const RecordTableModel* recent() const { return &m_recent; }
    const RecordTableModel* searchResults() const { return &m_search; }

    void setRecent(const QList<CRecordData>& records) { m_recent.setRecords(records); }
    void setSearchResults(const QList<CRecordData>& records) { m_search.setRecords(records); }
    // A recording just stored: first in the recent list, whose oldest row goes past the limit.
    void addRecording(const CRecordData& record) { m_recent.prepend(record, kRecentLimit); }

    // Changes the record in both lists, cell by cell.
    void setFile(std::int64_t recordId, const QString& path);
    void setMark(std::int64_t recordId, bool mark);
    void setMemo(std::int64_t recordId, const QString& memo);
    void setHold(std::int64_t recordId, bool hold);
    // The record being played in both lists (-1: none), icon included.
    void setPlaying(std::int64_t recordId);

private:
    void updateBoth(std::int64_t recordId, RecordTableModel::Field field, bool mark, const QString& text);

    RecordTableModel m_recent;
    RecordTableModel m_search;
};
