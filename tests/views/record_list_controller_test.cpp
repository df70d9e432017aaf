// The record lists' one owner: each change to a record is made once and shows in every
// list that holds it, row by row, without refilling the lists.
#include "ViewsTestLang.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordListController.h"

#include <QIcon>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The length follows the id, so rows differ in more than their number. The default file is the
// bare word "tmp", which the change tests replace with a real path.
CRecordData record(int id, const QString& file = QStringLiteral("tmp"))
{
    CRecordData r;
    r.nID = id;
    r.strName = QStringLiteral("Line");
    r.strStartTime = QStringLiteral("2024-03-01 10:20:30");
    r.nTimeLength = id;
    r.strFile = file;
    return r;
}

QList<CRecordData> records(int fromId, int toId)
{
    QList<CRecordData> list;
    // Counts down so that the highest id comes first, the order the recent list is expected to
    // show: records(1, 3) gives 3, 2, 1.
    for (int id = toId; id >= fromId; --id)
        list << record(id, QStringLiteral("/st/%1.wav").arg(id));
    return list;
}

QString cell(const CNSListCtrl* list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

// Reads the ids from the user role of column 0, top row first, so a comparison checks the order as
// well as the contents.
QList<std::int64_t> ids(const CNSListCtrl* list)
{
    QList<std::int64_t> result;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        result << list->model()->index(r, 0).data(Qt::UserRole).toLongLong();
    return result;
}

// What a model told its views since the spy was made.
struct ModelSpy {
    // Make it after the lists are filled, or the signals of the filling are counted too.
    explicit ModelSpy(RecordTableModel* model)
        : resets(model, &QAbstractItemModel::modelReset)
        , inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , changed(model, &QAbstractItemModel::dataChanged)
    {
    }
    QSignalSpy resets;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy changed;
};

// Runs one controller with a shown main view, so a change made through the controller can be read
// back from both pages' lists and from their stored records.
class RecordListControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_view.resize(900, 400);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        m_view.setActiveTab(CRFMainView::kSearchTab); // makes the search list
        // Goes back to the recent tab, so the tests start there with both lists in existence.
        m_view.setActiveTab(CRFMainView::kRecentTab);
    }
    CNSListCtrl* recentList() const { return m_view.livePage()->list(); }
    CNSListCtrl* searchList() const { return m_view.searchPage()->list(); }

    // Declared before the view, which is given its address: the controller is built first and
    // destroyed last.
    RecordListController m_lists;
    CRFMainView m_view { &m_lists };
};

TEST_F(RecordListControllerTest, OneStoredRecordingAddsOneRowOnTopAndKeepsTheSelection)
{
    m_lists.setRecent(records(1, 3));
    recentList()->selectRow(1); // record 2
    ModelSpy spy(m_lists.recent());

    m_lists.addRecording(record(4));

    EXPECT_EQ(ids(recentList()), (QList<std::int64_t> { 4, 3, 2, 1 }));
    EXPECT_EQ(spy.inserted.count(), 1);
    EXPECT_EQ(spy.resets.count(), 0);
    EXPECT_EQ(spy.removed.count(), 0);
    // Record 2 has moved from row 1 to row 2, so a selection kept by row number would now give
    // record 3.
    EXPECT_EQ(m_view.livePage()->GetSelectedID(), 2) << "the operator's choice follows its row";
    EXPECT_EQ(m_view.livePage()->records().size(), 4);
}

TEST_F(RecordListControllerTest, TheThirtyThirdRecordingDropsTheOldestRow)
{
    // Fills the recent list exactly to its limit: after the next recording, ids 33 down to 2 make
    // 32 rows again.
    m_lists.setRecent(records(1, 32));
    ModelSpy spy(m_lists.recent());

    m_lists.addRecording(record(33));

    const QList<std::int64_t> shown = ids(recentList());
    ASSERT_EQ(shown.size(), RecordListController::kRecentLimit);
    EXPECT_EQ(shown.first(), 33);
    EXPECT_EQ(shown.at(1), 32);
    EXPECT_EQ(shown.last(), 2);
    EXPECT_EQ(spy.inserted.count(), 1);
    // One row in and one row out, with no reset, is how the list stays at its limit.
    EXPECT_EQ(spy.removed.count(), 1);
    EXPECT_EQ(spy.resets.count(), 0);
}

TEST_F(RecordListControllerTest, EachChangeOfARecordShowsInBothListsInPlace)
{
    struct Case {
        const char* name;
        std::function<void(RecordListController&)> change;
        int column;
        QString cellText;
        std::function<bool(const CRecordData&)> stored;
    };
    // Each case pairs a change to record 5 with the one column it may touch, the text expected
    // there and a check of the stored record.
    const Case cases[] = {
        { "an MP3 finished", [](RecordListController& l) { l.setFile(5, "/st/RecData/d/x_ID5.mp3"); },
            RecordTableModel::kColFormat, "mp3",
            [](const CRecordData& r) { return r.strFile == "/st/RecData/d/x_ID5.mp3"; } },
        { "a conversion failed: the WAV stays", [](RecordListController& l) { l.setFile(5, "/st/x_ID5.wav"); },
            RecordTableModel::kColFormat, "wav", [](const CRecordData& r) { return r.strFile == "/st/x_ID5.wav"; } },
        { "marked", [](RecordListController& l) { l.setMark(5, true); }, RecordTableModel::kColMark, "marked",
            [](const CRecordData& r) { return r.bMark; } },
        { "a memo", [](RecordListController& l) { l.setMemo(5, "call back"); }, RecordTableModel::kColMemo, "call back",
            [](const CRecordData& r) { return r.strMemo == "call back"; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled anew for each case, so no change carries over. Record 5 stands at row 1 here but
        // at row 0 of the search results, so each list has to find it by id.
        m_lists.setRecent({ record(6, "/st/6.wav"), record(5), record(4, "/st/4.wav") });
        m_lists.setSearchResults({ record(5), record(3, "/st/3.wav") });
        // The neighbours' cells in the same column, kept to show that the change did not spill
        // into other rows.
        const QStringList recentOthers { cell(recentList(), 0, c.column), cell(recentList(), 2, c.column) };
        ModelSpy recentSpy(m_lists.recent());
        ModelSpy searchSpy(m_lists.searchResults());

        c.change(m_lists);

        EXPECT_EQ(cell(recentList(), 1, c.column), c.cellText);
        EXPECT_EQ(cell(searchList(), 0, c.column), c.cellText);
        EXPECT_EQ((QStringList { cell(recentList(), 0, c.column), cell(recentList(), 2, c.column) }), recentOthers);
        EXPECT_TRUE(c.stored(m_view.livePage()->records().at(1)));
        EXPECT_TRUE(c.stored(m_view.searchPage()->records().at(0)));
        for (ModelSpy* spy : { &recentSpy, &searchSpy }) {
            EXPECT_EQ(spy->resets.count() + spy->inserted.count() + spy->removed.count(), 0) << "not refilled";
            // Stops here if no signal came, since the next lines read the first one.
            ASSERT_EQ(spy->changed.count(), 1);
            const QModelIndex from = spy->changed.first().at(0).value<QModelIndex>();
            const QModelIndex to = spy->changed.first().at(1).value<QModelIndex>();
            EXPECT_EQ(from, to) << "one cell";
            EXPECT_EQ(from.column(), c.column);
        }
    }
}

TEST_F(RecordListControllerTest, ThePlayingRecordIsMarkedInBothLists)
{
    m_lists.setRecent({ record(7), record(8), record(9) });
    m_lists.setSearchResults({ record(9), record(8) });
    // The playing mark is the icon in column 0; the function lists the rows that have one.
    auto iconRows = [](const CNSListCtrl* list) {
        QList<int> rows;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            if (!list->model()->index(r, 0).data(Qt::DecorationRole).value<QIcon>().isNull())
                rows << r;
        }
        return rows;
    };
    m_lists.setPlaying(8);
    // Record 8 is at row 1 in both lists although they run in opposite order.
    EXPECT_EQ(iconRows(recentList()), QList<int> { 1 });
    EXPECT_EQ(iconRows(searchList()), QList<int> { 1 });
    EXPECT_EQ(m_view.livePage()->playingId(), 8);
    EXPECT_EQ(m_view.searchPage()->playingId(), 8);
    // An id of -1 means nothing is playing, and the mark must go from both lists.
    m_lists.setPlaying(-1);
    EXPECT_TRUE(iconRows(recentList()).isEmpty());
    EXPECT_TRUE(iconRows(searchList()).isEmpty());
}

} // namespace
