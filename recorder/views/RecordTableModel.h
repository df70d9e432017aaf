#pragma once

#include "recorder/store/CallLogExport.h"
#include "recorder/store/RecordData.h"

#include <QAbstractTableModel>
#include <QList>

#include <cstdint>

// The rows of one record list: the records themselves and which of them is playing.
// Lists show it through views; nothing else keeps a copy of the rows, so a change made
// here is a change made everywhere the rows are shown.
//
// Column 0 carries the record's nID under Qt::UserRole and the playing icon as its
// decoration; the hold column a padlock, with "on hold" as its tooltip. Two playing ids are kept, as the pages always
// had them: the playing id the owner sets, and the row the icon is on now (moved alone by showPlayingIcon).
//
// Threads: GUI thread only.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The caller, the number dialled and the legal hold come last: the product's own columns
    // keep their places.
    enum Column {
        kColId,
        kColName,
        kColStart,
        kColLength,
        kColFormat,
        kColMark,
        kColMemo,
        kColCaller,
        kColDialled,
        kColHold,
        kColumnCount
    };
    enum class Field { Mark = 0, Memo = 1, File = 2, Hold = 3 };
    static constexpr int kIdRole = Qt::UserRole;
    // What a column sorts by: numbers for the identifier and the length, else the text shown.
    static constexpr int kSortRole = Qt::UserRole + 1;

    explicit RecordTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QList<CRecordData>& records() const { return m_records; }
    // Replaces every row.
    void setRecords(const QList<CRecordData>& records);
    // A new record on top; beyond limit rows the oldest (last) row goes.
    void prepend(const CRecordData& record, int limit);
    // Changes one field of every record whose nID is recordId, cell by cell (mark: the mark or
    // the hold). Returns whether a record was listed.
    bool updateField(std::int64_t recordId, Field field, bool mark, const QString& text);

    std::int64_t playingId() const { return m_playingId; }
    void setPlayingId(std::int64_t id) { m_playingId = id; }
    // Puts the icon on the row whose nID is id (-1: none); the playing id stays.
    void showPlayingIcon(std::int64_t id);
    std::int64_t iconId() const { return m_iconId; }

    // The row of the first record with that nID, -1 when it is not listed.
    int rowOf(std::int64_t recordId) const;

    // A playing id names a record when it fits in 32 bits and equals its nID, so -1 names none.
    static bool isPlaying(std::int64_t playingId, std::int64_t nID);

    // The call log of an export in the lists' columns, under their headings and as they show
    // each recording (the length as h:mm:ss, which a spreadsheet reads as a time), and the name
    // of the recording's copy last.
    static CallLogColumns callLogColumns();

private:
    QList<CRecordData> m_records;
    std::int64_t m_playingId = -1;
    std::int64_t m_iconId = -1;
};
