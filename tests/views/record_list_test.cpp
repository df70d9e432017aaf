/*
 * Drives the main view with its recent and search pages, and the list control by itself, and
 * checks what an operator would see and what the view reports. Most tests hand records to the
 * recent page through fillRecent or to the search page through RunSearch, then read cells, icons
 * and selection back from the list's model. Clicks and keys are sent to the shown widgets, and
 * signal spies catch the activated and selected records. The second fixture puts the list control
 * on a plain four-column model to test column widths without any records.
 */
#include "ViewsTestLang.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordTableModel.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The last digit of the id becomes the day, so the expected start time can be read off the id: 12
// gives 2024-03-02.
CRecordData record(int id, const QString& file, int seconds = 0, bool mark = false, const QString& memo = {})
{
    CRecordData r;
    r.nID = id;
    r.nChannel = 1;
    r.strName = QStringLiteral("Line %1").arg(id);
    r.strStartTime = QStringLiteral("2024-03-0%1 10:20:30").arg(id % 10);
    r.nTimeLength = seconds;
    r.strFile = file;
    r.bMark = mark;
    r.strMemo = memo;
    return r;
}

// Takes the record by value and returns it, as the next two helpers do, so that they can be
// wrapped round record(...) inside a table of cases.
CRecordData withNumbers(
    CRecordData r, const QString& caller, const QString& callerName, const QString& digits, const QString& callee)
{
    r.strCallerID = caller;
    r.strCallerName = callerName;
    r.strDTMF = digits;
    r.strCalleeID = callee;
    return r;
}

CRecordData held(CRecordData r)
{
    r.bHold = true;
    return r;
}

CRecordData archived(CRecordData r, const QString& station, const QString& format)
{
    r.strStation = station;
    r.strExt = format;
    return r;
}

int rowCount(const CNSListCtrl* list)
{
    return list->model()->rowCount();
}

QString cellText(const CNSListCtrl* list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

// Joins in every column, so comparing two results shows a change anywhere in the row.
QStringList rowTexts(const CNSListCtrl* list, int row)
{
    QStringList texts;
    for (int c = 0; c < list->model()->columnCount(); ++c)
        texts << cellText(list, row, c);
    return texts;
}

// Column 0 has the playing icon as its decoration; a missing one reads as a null icon.
bool hasPlayingIcon(const CNSListCtrl* list, int row)
{
    return !list->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull();
}

QList<int> rowsWithIcon(const CNSListCtrl* list)
{
    QList<int> rows;
    for (int r = 0; r < rowCount(list); ++r) {
        if (hasPlayingIcon(list, r))
            rows << r;
    }
    return rows;
}

// The selection model promises no row order, so compare the result with at most one row or use its
// size only.
QList<int> selectedRows(const CNSListCtrl* list)
{
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

// The point is in the viewport's coordinates, so clicks must be sent to list->viewport() and not
// to the list itself.
QPoint cellCentre(const CNSListCtrl* list, int row, int column)
{
    return list->visualRect(list->model()->index(row, column)).center();
}

// What a real double-click delivers (QTest::mouseDClick alone sends only the second press).
void doubleClick(QWidget* surface, QPoint at)
{
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    QTest::mouseDClick(surface, Qt::LeftButton, {}, at);
    // Ends the second press, so that the button is not left down for the next step.
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
}

// Gives each test its own shown main view, built without a RecordListController, so the pages are
// filled and changed directly. The window must be exposed because several tests depend on laid-out
// rows, mouse positions and keyboard focus.
class RecordListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_view.resize(900, 400);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    }

    // Hands records to the recent page as the main window does, and returns its list.
    CNSListCtrl* fillRecent(const QList<CRecordData>& records, std::int64_t playingId = -1)
    {
        // The records and the playing id are both set before FillList is called. The default id of
        // -1 stands for nothing playing, so such a fill leaves no icon and no selection.
        CRFLivePage* page = m_view.livePage();
        page->setRecords(records);
        page->setPlayingId(playingId);
        page->FillList();
        return page->list();
    }

    CRFMainView m_view;
};

TEST_F(RecordListTest, ColumnsHaveTheirHeadingsWidthsAndListLook)
{
    const CNSListCtrl* list = m_view.livePage()->list();
    ASSERT_NE(list, nullptr);
    struct Column {
        QString heading;
        int width;
    };
    // The order here is the column numbering other tests use as plain numbers: 4 is the format, 5
    // the mark, 6 the memo.
    const Column expected[] = {
        { "ID", 60 },
        { "head-device", 80 },
        { "head-start", 130 },
        { "head-length", 80 },
        { "head-format", 50 },
        { "head-mark", 55 },
        { "head-memo", 245 },
        { "head-caller", 150 },
        { "head-dialled", 120 },
        { "head-hold", 45 },
    };
    // Must hold before the loop, which reads one expected entry for each column.
    ASSERT_EQ(list->model()->columnCount(), int(std::size(expected)));
    for (int c = 0; c < int(std::size(expected)); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), expected[c].heading);
        EXPECT_EQ(list->columnWidth(c), expected[c].width);
    }
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(219, 226, 227));
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    // Dragging a heading changes only where a column is shown. The model's column numbers stay the
    // same, so lookups by number still hold.
    EXPECT_TRUE(list->horizontalHeader()->sectionsMovable());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(RecordListTest, TabsCarryTheirTextsAndRecentIsActive)
{
    auto* tabs = m_view.findChild<QTabWidget*>(QStringLiteral("recordTabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("tab-recent"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("tab-search"));
    EXPECT_EQ(m_view.activeTab(), CRFMainView::kRecentTab);
    EXPECT_EQ(m_view.activePage(), m_view.livePage());
}

TEST_F(RecordListTest, RowsShowEachRecordAsStored)
{
    struct Case {
        CRecordData record;
        QStringList row;
    };
    // Lengths show hours only when there are some: 125 seconds is 02:05, while 3725 is 01:02:05.
    // The format is the file's extension, the bare word "tmp" as it stands, or the archive's
    // format when there is no file. In the dialled column the callee's number wins over the keyed
    // digits: record 16 has 9 and 0123 and shows 0123, while record 15 has no callee and shows 42.
    const Case cases[] = {
        { record(7, "/st/RecData/20240307/20240307_102030_ID7.wav", 125),
            { "7", "Line 7", "2024-03-07 10:20:30", "02:05", "wav", "", "", "", "", "" } },
        { record(12, "/st/RecData/20240302/20240302_102030_ID12.mp3", 3725, true, "call back"),
            { "12", "Line 12", "2024-03-02 10:20:30", "01:02:05", "mp3", "marked", "call back", "", "", "" } },
        // An MP3 still being made.
        { record(13, "tmp", 59), { "13", "Line 13", "2024-03-03 10:20:30", "00:59", "tmp", "", "", "", "", "" } },
        { record(14, "", 0), { "14", "Line 14", "2024-03-04 10:20:30", "00:00", "", "", "", "", "", "" } },
        // What the line told: the caller with the name, the digits keyed; an outgoing call's number.
        { withNumbers(record(15, "a.wav", 5), "5551234567", "ALICE SMITH", "42", ""),
            { "15", "Line 15", "2024-03-05 10:20:30", "00:05", "wav", "", "", "5551234567 (ALICE SMITH)", "42", "" } },
        { withNumbers(record(16, "b.wav", 5), "", "", "9", "0123"),
            { "16", "Line 16", "2024-03-06 10:20:30", "00:05", "wav", "", "", "", "0123", "" } },
        // On legal hold.
        { held(record(18, "c.wav", 5)),
            { "18", "Line 18", "2024-03-08 10:20:30", "00:05", "wav", "", "", "", "", "" } },
        // Found in the central archive: its station and format, no file yet.
        { archived(record(17, "", 5), "desk-7", "mp3"),
            { "17", "desk-7: Line 17", "2024-03-07 10:20:30", "00:05", "mp3", "", "", "", "", "" } },
    };
    QList<CRecordData> records;
    for (const Case& c : cases)
        records << c.record;
    const CNSListCtrl* list = fillRecent(records);

    // Rows keep the order in which the records were given, so row r is compared with case r.
    ASSERT_EQ(rowCount(list), int(std::size(cases)));
    for (int r = 0; r < rowCount(list); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rowTexts(list, r), cases[r].row);
        // The id behind the row is held as a number beside the displayed text.
        EXPECT_EQ(list->model()->index(r, 0).data(Qt::UserRole).toLongLong(), cases[r].record.nID);
        EXPECT_FALSE(hasPlayingIcon(list, r));
        // Hold is shown by an icon and a tooltip. Its cell text stays empty, which is why the last
        // column of each expected row is blank.
        const QModelIndex hold = list->model()->index(r, RecordTableModel::kColHold);
        EXPECT_EQ(hold.data(Qt::DecorationRole).isNull(), !cases[r].record.bHold);
        EXPECT_EQ(hold.data(Qt::ToolTipRole).toString(), cases[r].record.bHold ? "held" : "");
    }
}

TEST_F(RecordListTest, RefillReplacesAllRowsAndClearsSelection)
{
    CNSListCtrl* list = fillRecent({ record(1, "a.wav"), record(2, "b.wav"), record(3, "c.wav") });
    list->selectRow(1);
    fillRecent({ record(9, "z.mp3") });
    ASSERT_EQ(rowCount(list), 1);
    EXPECT_EQ(cellText(list, 0, 0), QStringLiteral("9"));
    // The selected row 1 no longer exists, and the selection must not pass to the row that
    // remains; -1 means none.
    EXPECT_EQ(m_view.livePage()->GetSelectedID(), -1);
}

TEST_F(RecordListTest, UpdateItemChangesRecordAndRowInPlace)
{
    struct Case {
        const char* name;
        int kind;
        bool mark;
        QString text;
        int column;
        QString cell;
    };
    // The kind decides which argument counts. The memo and file cases pass a mark of false, which
    // must not clear the record's mark.
    const Case cases[] = {
        { "mark set", CRFListPage::kUpdateMark, true, {}, 5, "marked" },
        { "mark cleared", CRFListPage::kUpdateMark, false, {}, 5, "" },
        { "memo", CRFListPage::kUpdateMemo, false, "customer complaint", 6, "customer complaint" },
        { "mp3 finished", CRFListPage::kUpdateFile, false, "/st/RecData/d/x_ID5.mp3", 4, "mp3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Record 5 starts marked, with a memo and an unfinished file, so that a field wrongly
        // overwritten by another kind of update would show.
        const QList<CRecordData> before = { record(4, "/a_ID4.wav", 10, true, "keep"),
            record(5, "tmp", 20, true, "old memo"), record(6, "/c_ID6.wav") };
        CNSListCtrl* list = fillRecent(before);
        // Taken before the update, to prove that the rows above and below stay as they were.
        const QStringList otherRows[] = { rowTexts(list, 0), rowTexts(list, 2) };

        m_view.livePage()->UpdateItem(5, c.kind, c.mark, c.text);

        EXPECT_EQ(cellText(list, 1, c.column), c.cell);
        EXPECT_EQ(rowCount(list), 3);
        EXPECT_EQ(rowTexts(list, 0), otherRows[0]);
        EXPECT_EQ(rowTexts(list, 2), otherRows[1]);
        // The page's own record must change along with the cell, or the next fill would bring the
        // old value back.
        const CRecordData& changed = m_view.livePage()->records().at(1);
        // Only the field the kind names takes the new value; the other two must still have what
        // the record started with.
        EXPECT_EQ(changed.bMark, c.kind == CRFListPage::kUpdateMark ? c.mark : true);
        EXPECT_EQ(changed.strMemo, c.kind == CRFListPage::kUpdateMemo ? c.text : QStringLiteral("old memo"));
        EXPECT_EQ(changed.strFile, c.kind == CRFListPage::kUpdateFile ? c.text : QStringLiteral("tmp"));
        EXPECT_EQ(m_view.livePage()->records().at(0).strMemo, QStringLiteral("keep"));
    }
}

TEST_F(RecordListTest, UpdateItemForAnUnlistedIdOrUnknownKindChangesNothing)
{
    CNSListCtrl* list = fillRecent({ record(4, "/a_ID4.wav", 10), record(5, "tmp", 20) });
    const QStringList row0 = rowTexts(list, 0);
    const QStringList row1 = rowTexts(list, 1);
    // No row has id 99, so there is nothing to change.
    m_view.livePage()->UpdateItem(99, CRFListPage::kUpdateMemo, false, "lost");
    // Id 5 is listed, so only the unknown kind can stop this update.
    m_view.livePage()->UpdateItem(5, 3, true, "other");
    // An id whose low 32 bits name a row is still another id.
    m_view.livePage()->UpdateItem((std::int64_t(1) << 32) | 5, CRFListPage::kUpdateMemo, false, "wide");
    EXPECT_EQ(rowTexts(list, 0), row0);
    EXPECT_EQ(rowTexts(list, 1), row1);
    for (const CRecordData& r : m_view.livePage()->records())
        EXPECT_TRUE(r.strMemo.isEmpty());
}

TEST_F(RecordListTest, SelectionGivesTheRowsIdAndRecordCopy)
{
    CRFLivePage* page = m_view.livePage();
    CNSListCtrl* list = fillRecent({ record(30, "a.wav", 1), record(31, "b.mp3", 2, true, "m"), record(32, "c.wav") });
    EXPECT_EQ(page->GetSelectedID(), -1);
    EXPECT_TRUE(page->GetSelectedRecords().isEmpty());

    // A click in any column selects the whole row; column 3 is used here to show that it need not
    // be the id column.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 1, 3));
    EXPECT_EQ(page->GetSelectedID(), 31);
    QList<CRecordData> picked = page->GetSelectedRecords();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].nID, 31);
    EXPECT_EQ(picked[0].strFile, QStringLiteral("b.mp3"));
    EXPECT_TRUE(picked[0].bMark);

    // Several rows: Ctrl adds one, Shift a range, Ctrl+A all; the records come in row order.
    struct Step {
        const char* name;
        std::function<void()> act;
        QList<std::int32_t> ids;
    };
    // The steps build on each other. The first adds row 0 to the row 1 clicked above; the plain
    // click on row 2 then starts anew and fixes the end from which the shift-click stretches up to
    // row 0.
    const Step steps[] = {
        { "ctrl-click",
            [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(list, 0, 0)); },
            { 30, 31 } },
        { "click", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 2, 0)); }, { 32 } },
        { "shift-click",
            [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(list, 0, 0)); },
            { 30, 31, 32 } },
        { "click", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 1, 0)); }, { 31 } },
        { "ctrl+a", [&] { QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier); }, { 30, 31, 32 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        QList<std::int32_t> ids;
        for (const CRecordData& r : page->GetSelectedRecords())
            ids << r.nID;
        // Compares the order too: after the ctrl-click the records come as 30, 31, although 31 was
        // picked first.
        EXPECT_EQ(ids, step.ids);
        // With several rows selected, the single id is that of the topmost one. After Ctrl+A this
        // is 30, though 31 was clicked last.
        EXPECT_EQ(page->GetSelectedID(), step.ids.first());
    }
}

TEST_F(RecordListTest, ARowActivatedByDoubleClickEnterOrSpaceHandsItsRecordOnce)
{
    CNSListCtrl* list = fillRecent({ record(1, "a.wav"), record(2, "b.wav"), record(3, "c.wav") });
    // The signal hands over the record and a flag that is false for the recent page and true for
    // the search page.
    QSignalSpy play(&m_view, &CRFMainView::recordActivated);
    const auto played = [&] { return play.last().at(0).value<CRecordData>().nID; };

    doubleClick(list->viewport(), cellCentre(list, 1, 2));
    // The double-click is made of several mouse events but must start playback once.
    ASSERT_EQ(play.count(), 1);
    EXPECT_EQ(played(), 2);
    EXPECT_FALSE(play.last().at(1).toBool());

    const QPoint below(10, list->visualRect(list->model()->index(2, 0)).bottom() + 40);
    // Makes sure the point really lies beneath the last row; otherwise the next check would be
    // testing an ordinary row.
    ASSERT_FALSE(list->indexAt(below).isValid());
    doubleClick(list->viewport(), below);
    // A double-click on the empty area belongs to no record and must not play the current one.
    EXPECT_EQ(play.count(), 1);

    // The keys act on the current row, whatever else is selected.
    list->setFocus();
    // Record 2 was the last row clicked, so Down makes record 3 at row 2 the current row.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(play.count(), 2);
    EXPECT_EQ(played(), 3);
    // Extends the selection from row 2 up to row 1, which becomes the current row. Two rows are
    // now selected, yet Space must hand over record 2 alone.
    QTest::keyClick(list, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(play.count(), 3);
    EXPECT_EQ(played(), 2);
    EXPECT_EQ(selectedRows(list).size(), 2) << "Space on a selected row keeps the selection";
    // This is the Enter key of the number pad, which Qt reports apart from Return.
    QTest::keyClick(list, Qt::Key_Enter);
    EXPECT_EQ(play.count(), 4);
    // Ctrl+Space still picks rows.
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    // With Ctrl held, Space is left to the selection, so the count stays at 4.
    EXPECT_EQ(play.count(), 4);

    // Tab leaves the list instead of walking its cells.
    QTest::keyClick(list, Qt::Key_Tab);
    // A Qt table by default uses Tab to move to the next cell, which would keep the focus in the
    // list.
    EXPECT_FALSE(list->hasFocus());
}

TEST_F(RecordListTest, TheSelectionOfTheShowingTabIsReportedAsItChanges)
{
    CNSListCtrl* recent = fillRecent({ record(1, "a.wav"), record(2, "b.wav") });
    // Brings up the search tab, so its row 1, record 6, can be selected beforehand; the recent tab
    // is then shown again.
    m_view.RunSearch({ record(5, "e.wav"), record(6, "f.wav") }, -1);
    CNSListCtrl* search = m_view.searchPage()->list();
    search->selectRow(1);
    m_view.setActiveTab(CRFMainView::kRecentTab);
    // Made only now, so the preparation above is not counted.
    QSignalSpy selected(&m_view, &CRFMainView::recordsSelected);
    const auto last = [&] {
        QList<std::int32_t> ids;
        for (const CRecordData& r : selected.last().at(0).value<QList<CRecordData>>())
            ids << r.nID;
        return ids;
    };

    QTest::mouseClick(recent->viewport(), Qt::LeftButton, {}, cellCentre(recent, 0, 1));
    // One click may be reported more than once; what counts is that the last report is right.
    ASSERT_GE(selected.count(), 1);
    EXPECT_EQ(last(), QList<std::int32_t> { 1 });
    EXPECT_FALSE(selected.last().at(1).toBool());

    m_view.setActiveTab(CRFMainView::kSearchTab);
    // No selection changed here. Switching tabs alone must report what is selected on the page
    // that now shows.
    EXPECT_EQ(last(), QList<std::int32_t> { 6 });
    EXPECT_TRUE(selected.last().at(1).toBool());

    // A refill of the showing page clears its selection, and says so; one not showing is quiet.
    const int before = int(selected.count());
    // This drops the selection of record 1 on the hidden recent page, so a report here would
    // replace record 6 with a page the operator does not see.
    fillRecent({ record(1, "a.wav") });
    EXPECT_EQ(selected.count(), before);
    m_view.RunSearch({ record(5, "e.wav") }, -1);
    ASSERT_GT(selected.count(), before);
    // An empty list is still reported, so that whoever listens can let go of the earlier record.
    EXPECT_TRUE(last().isEmpty());
}

TEST_F(RecordListTest, TheResultsTabTellsHowManyWereFoundAndAnEmptyResultSaysSo)
{
    EXPECT_EQ(m_view.findChild<QTabWidget*>()->tabText(CRFMainView::kSearchTab), "tab-search");
    m_view.setActiveTab(CRFMainView::kSearchTab);
    // Before the first search the page stays blank, which keeps "not searched" apart from "nothing
    // found".
    EXPECT_EQ(m_view.searchPage()->emptyText(), "") << "no search made yet";

    struct Case {
        QList<CRecordData> results;
        const char* tab;
        const char* empty;
    };
    // Run one after another on the same page: the third case also proves that the message for an
    // empty result goes away again. A count of zero is shown in the tab like any other.
    const Case cases[] = {
        { { record(5, "e.wav"), record(6, "f.wav"), record(7, "g.wav") }, "tab-search (3)", "" },
        { {}, "tab-search (0)", "none-found" },
        { { record(5, "e.wav") }, "tab-search (1)", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        m_view.RunSearch(c.results, -1);
        EXPECT_EQ(m_view.findChild<QTabWidget*>()->tabText(CRFMainView::kSearchTab), c.tab);
        EXPECT_EQ(m_view.searchPage()->emptyText(), c.empty);
    }
    EXPECT_EQ(m_view.findChild<QTabWidget*>()->tabText(CRFMainView::kRecentTab), "tab-recent");
}

TEST_F(RecordListTest, PlayingRowGetsTheIconAndOnlyTheRecentPageSelectsIt)
{
    const QList<CRecordData> records = { record(40, "a.wav"), record(41, "b.wav"), record(42, "c.wav") };
    // On the recent page a fill with a playing id also selects that row.
    CNSListCtrl* recent = fillRecent(records, 41);
    EXPECT_EQ(rowsWithIcon(recent), QList<int> { 1 });
    EXPECT_EQ(selectedRows(recent), QList<int> { 1 });

    m_view.RunSearch(records, 41);
    CNSListCtrl* search = m_view.searchPage()->list();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(rowsWithIcon(search), QList<int> { 1 });
    // The same records and playing id on the search page give the icon only, so the operator's
    // results open with nothing selected.
    EXPECT_TRUE(selectedRows(search).isEmpty());
    EXPECT_EQ(m_view.searchPage()->playingId(), 41);
}

TEST_F(RecordListTest, PlayingIdMatchesOnlyAWholeThirtyTwoBitId)
{
    struct Case {
        const char* name;
        std::int64_t playingId;
        QList<int> iconRows;
    };
    // The third id is 51 with bit 32 set. Cut to 32 bits it would equal 51 and wrongly mark row 1.
    // The cast comes before the shift because an int is too narrow for it.
    const Case cases[] = {
        { "none", -1, {} },
        { "exact", 51, { 1 } },
        { "high bits set", (std::int64_t(1) << 32) | 51, {} },
        { "not listed", 77, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNSListCtrl* list = fillRecent({ record(50, "a.wav"), record(51, "b.wav") }, c.playingId);
        EXPECT_EQ(rowsWithIcon(list), c.iconRows);
        // On the recent page the selection follows the icon, so one expected list serves for both.
        // Where no row matches, neither may appear.
        EXPECT_EQ(selectedRows(list), c.iconRows);
    }
}

TEST_F(RecordListTest, SetPlayingItemMovesTheIconButNotThePlayingId)
{
    CRFLivePage* page = m_view.livePage();
    CNSListCtrl* list = fillRecent({ record(60, "a.wav"), record(61, "b.wav"), record(62, "c.wav") }, 60);
    page->SetPlayingItem(62);
    EXPECT_EQ(rowsWithIcon(list), QList<int> { 2 });
    // The icon has moved to record 62, but the page still reports the id it was given by
    // setPlayingId.
    EXPECT_EQ(page->playingId(), 60);
    page->SetPlayingItem(-1);
    EXPECT_TRUE(rowsWithIcon(list).isEmpty());
}

TEST_F(RecordListTest, SearchPageIsMadeWhenItsTabIsFirstShown)
{
    // Both spies are made while the recent tab shows, so they count from the first switch on.
    QSignalSpy made(&m_view, &CRFMainView::searchPageMade);
    QSignalSpy tabChanged(&m_view, &CRFMainView::activeTabChanged);
    EXPECT_FALSE(m_view.isSearchPageMade());
    // The page object can be asked before it is made, and then has no selection to give.
    EXPECT_EQ(m_view.searchPage()->GetSelectedID(), -1);

    m_view.setActiveTab(CRFMainView::kSearchTab);
    EXPECT_TRUE(m_view.isSearchPageMade());
    ASSERT_NE(m_view.searchPage()->list(), nullptr);
    EXPECT_EQ(rowCount(m_view.searchPage()->list()), 0);
    EXPECT_EQ(m_view.activePage(), m_view.searchPage());

    m_view.setActiveTab(CRFMainView::kRecentTab);
    m_view.setActiveTab(CRFMainView::kSearchTab);
    EXPECT_EQ(made.count(), 1);
    // Search, recent and search again are three changes of tab, but only the first of them makes
    // the page.
    EXPECT_EQ(tabChanged.count(), 3);
    EXPECT_EQ(tabChanged.last().at(0).toInt(), CRFMainView::kSearchTab);
}

TEST_F(RecordListTest, RunSearchShowsTheResultsTabFilled)
{
    QSignalSpy made(&m_view, &CRFMainView::searchPageMade);
    // The search tab has not been shown yet, so this one call has to make the page, fill it and
    // bring it to the front.
    m_view.RunSearch({ record(70, "a.wav", 5), record(71, "b.mp3", 6) }, -1);
    EXPECT_EQ(made.count(), 1);
    EXPECT_EQ(m_view.activeTab(), CRFMainView::kSearchTab);
    const CNSListCtrl* list = m_view.searchPage()->list();
    ASSERT_EQ(rowCount(list), 2);
    EXPECT_EQ(cellText(list, 1, 4), QStringLiteral("mp3"));
    EXPECT_TRUE(rowsWithIcon(list).isEmpty());
    EXPECT_EQ(m_view.searchPage()->playingId(), -1);
    // The recent page is left as it was.
    EXPECT_EQ(rowCount(m_view.livePage()->list()), 0);
}

TEST_F(RecordListTest, DoubleClickOnTheSearchTabPlaysThatPagesRecord)
{
    // Record 81 is in both lists, at row 1 here and at row 0 of the search results. The recent
    // page has record 80 selected, so taking the record from the wrong page would show at once.
    fillRecent({ record(80, "a.wav"), record(81, "b.wav") });
    m_view.livePage()->list()->selectRow(0);
    m_view.RunSearch({ record(81, "b.wav"), record(90, "c.wav") }, -1);
    CNSListCtrl* search = m_view.searchPage()->list();
    QTest::qWait(0); // let the tab switch lay the page out
    QSignalSpy play(&m_view, &CRFMainView::recordActivated);

    doubleClick(search->viewport(), cellCentre(search, 0, 1));
    ASSERT_EQ(play.count(), 1);
    EXPECT_EQ(play.last().at(0).value<CRecordData>().nID, 81);
    // The same record could come from either page, so the flag is what tells that it was activated
    // among the search results.
    EXPECT_TRUE(play.last().at(1).toBool());
    EXPECT_EQ(m_view.activePage()->GetSelectedID(), 81);
    // The recent page keeps its own selection while the search page is in use.
    EXPECT_EQ(m_view.livePage()->GetSelectedID(), 80);
}

class ColumnWidthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The model comes first, because the header has columns to size only once it is set.
        m_list.setModel(&m_columns);
        for (int c = 0; c < 4; ++c)
            m_list.setColumnWidth(c, 80);
        m_list.resize(400, 200);
        m_list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
    }

    // Declared before the list that shows it, so it outlives the list when the fixture is
    // destroyed.
    QStandardItemModel m_columns { 0, 4 };
    CNSListCtrl m_list;
};

TEST_F(ColumnWidthTest, DraggingABorderStopsAtTwentyPixels)
{
    QHeaderView* header = m_list.horizontalHeader();
    QWidget* surface = header->viewport();
    // The last pixel of column 1, where the header takes hold of the border. With columns of 80
    // this is 80 + 80 - 1 = 159.
    const int border = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(border, y));
    QTest::mouseMove(surface, QPoint(border - 30, y));
    // 80 less the 30 pixels dragged. This shows that the drag has really taken hold of the border
    // before the limit is tried.
    EXPECT_EQ(m_list.columnWidth(1), 50);
    // 75 pixels to the left of the start would leave a width of 5, so the column has to stop at
    // the minimum.
    QTest::mouseMove(surface, QPoint(border - 75, y));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(border - 75, y));
    EXPECT_EQ(m_list.columnWidth(1), CNSListCtrl::kMinColumnWidth);
}

TEST_F(ColumnWidthTest, NoWidthBelowTwentyIsTaken)
{
    struct Case {
        int from;
        int requested;
    };
    // 19 and 20 stand on either side of the limit: 20 is taken as asked, 19 is not. The last pair
    // widens a column that is already at the minimum.
    const Case cases[] = { { 80, 19 }, { 80, 1 }, { 80, 0 }, { 30, 5 }, { 80, 20 }, { 20, 120 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.requested);
        m_list.setColumnWidth(2, c.from);
        m_list.setColumnWidth(2, c.requested);
        if (c.requested >= CNSListCtrl::kMinColumnWidth)
            EXPECT_EQ(m_list.columnWidth(2), c.requested);
        else
            EXPECT_GE(m_list.columnWidth(2), CNSListCtrl::kMinColumnWidth);
        // Column 1 still has its width from the set-up, so a refused or accepted width does not
        // push into the neighbour.
        EXPECT_EQ(m_list.columnWidth(1), 80);
        // The last column takes what is left of the list's width.
        const QHeaderView* header = m_list.horizontalHeader();
        // Column 3 must end exactly at the header's right edge, whatever width column 2 was given.
        EXPECT_EQ(header->sectionViewportPosition(3) + header->sectionSize(3), header->viewport()->width());
    }
}

} // namespace
