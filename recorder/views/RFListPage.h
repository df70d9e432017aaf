#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class CNSListCtrl;
class QLabel;
class QSortFilterProxyModel;
class RecordTableModel;

// What the two record pages share: one list of the record model's columns. The rows live in
// the model (owned by the record list controller), in the order the station gives them; the
// page's operations are thin calls on it. A click on a heading shows the rows sorted by that
// column (again: the other way), with an arrow on it; the rows themselves keep their order,
// so the sort commands, which turn them round, show them unsorted again.
//
// Threads: GUI thread only. The main window calls the operations; the page hands out the
// record of an activated row (double-click, Enter, Space) through recordActivated and
// tells when its selection changed.
class CRFListPage : public QWidget {
    Q_OBJECT
public:
    enum UpdateKind { kUpdateMark = 0, kUpdateMemo = 1, kUpdateFile = 2 };
    static constexpr int kColumnCount = 10;

    ~CRFListPage() override;

    // The rows shown; must outlive the page.
    RecordTableModel* model() const { return m_model; }

    // Replaces the model's records.
    void setRecords(const QList<CRecordData>& records);
    const QList<CRecordData>& records() const;
    // The id of the record being played, -1 for none. Set it before FillList or SetPlayingItem.
    void setPlayingId(std::int64_t id);
    std::int64_t playingId() const;

    // Shows the rows afresh: the playing record's row gets the playing icon (and, on the
    // recent page, the selection); any other selection is cleared.
    void FillList();
    // Changes every record (and row) whose nID is recordId. Kind 0: mark; kind 1: memo
    // = text; kind 2: file = text (the format column follows the file's extension).
    void UpdateItem(std::int64_t recordId, int kind, bool mark, const QString& text);
    // nID of the first selected row, or -1.
    std::int64_t GetSelectedID() const;
    // Copies of the records of the selected rows, in row order.
    QList<CRecordData> GetSelectedRecords() const;
    // A text over the list while it has no rows (empty: none).
    void setEmptyText(const QString& text);
    QString emptyText() const;
    // The playing icon on the row matching id, no icon elsewhere. Leaves playingId alone.
    void SetPlayingItem(std::int64_t id);
    // Shows the rows by a column (-1: in the model's order), as a click on its heading does.
    void sortByColumn(int column, Qt::SortOrder order);
    // The column the rows are shown sorted by, -1 for none.
    int sortColumn() const;

    // Whether the page's list exists (the search page makes it when first shown).
    bool isMade() const { return m_list != nullptr; }
    // The list, or nullptr before the page is made.
    CNSListCtrl* list() const { return m_list; }

signals:
    void recordActivated(const CRecordData& record);
    // The selected rows changed (also when a refill cleared them), or a row was clicked.
    void selectedRecordsChanged();
    void made();

protected:
    CRFListPage(RecordTableModel* model, bool selectPlayingOnFill, QWidget* parent);
    // Creates the list with its columns; does nothing the second time.
    void makeList();

private:
    QList<int> selectedRows() const;
    void showEmptyText();
    // The model's row shown at a row of the list, and back.
    int modelRow(int listRow) const;
    int listRow(int modelRow) const;

    RecordTableModel* const m_model;
    QSortFilterProxyModel* m_shown = nullptr;
    const bool m_selectPlayingOnFill;
    CNSListCtrl* m_list = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QString m_emptyText;
};
