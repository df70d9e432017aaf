#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class CNSListCtrl;

// What the two record pages share: one list of seven columns and the records it shows.
// Row i of the list shows element i of the records; only FillList makes rows.
//
// Threads: GUI thread only. The main window hands records down and calls the
// operations; the page reports a double-click on a row through playSelected
// (stands for a sent message: connect it direct).
class CRFListPage : public QWidget {
    Q_OBJECT
public:
    enum UpdateKind { kUpdateMark = 0, kUpdateMemo = 1, kUpdateFile = 2 };
    static constexpr int kColumnCount = 7;

    ~CRFListPage() override;

    // Replaces the records; the rows change only with the next FillList.
    void setRecords(const QList<CRecordData>& records) { m_arrRecords = records; }
    const QList<CRecordData>& records() const { return m_arrRecords; }
    // The id of the record being played, -1 for none. Set it before FillList or SetPlayingItem.
    void setPlayingId(std::int64_t id) { m_nPlayingID = id; }
    std::int64_t playingId() const { return m_nPlayingID; }

    // Rebuilds the rows from the records (the playing row gets the playing icon).
    void FillList();
    // Changes every record (and row) whose nID is recordId. Kind 0: mark; kind 1: memo
    // = text; kind 2: file = text and the format column shows "mp3".
    void UpdateItem(std::int64_t recordId, int kind, bool mark, const QString& text);
    // nID of the first selected row, or -1.
    std::int64_t GetSelectedID() const;
    // Copies of the records of the selected rows, in row order.
    QList<CRecordData> GetSelectedRecords() const;
    // The playing icon on the row matching id, no icon elsewhere. Leaves playingId alone.
    void SetPlayingItem(std::int64_t id);

    // Whether the page's list exists (the search page makes it when first shown).
    bool isMade() const { return m_list != nullptr; }
    // The list, or nullptr before the page is made.
    CNSListCtrl* list() const { return m_list; }

signals:
    void playSelected();
    void made();

protected:
    explicit CRFListPage(bool selectPlayingOnFill, QWidget* parent);
    // Creates the list with its columns; does nothing the second time.
    void makeList();

private:
    void fillRow(int row, const CRecordData& record);

    const bool m_selectPlayingOnFill;
    QList<CRecordData> m_arrRecords;
    std::int64_t m_nPlayingID = -1;
    CNSListCtrl* m_list = nullptr;
};
