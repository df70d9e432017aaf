/*
 * Exercises the recordings database against real SQLite files. RecordStore copies the template
 * made by the build into a folder of its own and opens it, and Search adds eight rows to that.
 * Tests act through CRecordDatabase and check the result either through its own readers or through
 * RawConnection, a second connection that also plants values the class itself would not write. An
 * error shows up as a message box, recorded and compared at the end of each fixture test. Where a
 * worker thread is expected to raise a box, the main thread is serviced while waiting, since the
 * box goes through it.
 */
#include "recorder/store/RecordDatabase.h"

#include "recorder/common/EventLog.h"

#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using storetest::RawConnection;

namespace {

// Texts that would change a statement if they were ever pasted into SQL.
const QString kHostileTexts[] = {
    QStringLiteral("O'Brien"),
    QStringLiteral("say \"hello\""),
    QStringLiteral("a; b; DELETE FROM RecordData; --"),
    QStringLiteral("'); DROP TABLE RecordData; --"),
    QStringLiteral("' OR '1'='1"),
    QStringLiteral("100% of _all_"),
    QString::fromUtf8("来电 Überweisung"),
};

// Rows that name no file of their own all share RecData/x.wav: InsertRecord accepts a repeated
// file, which insertRecords refuses within one batch.
CRecordData makeRecord(const QString& start, const QString& file = QStringLiteral("RecData/x.wav"))
{
    CRecordData r;
    r.nChannel = 1;
    r.strName = QStringLiteral("ZEV100");
    r.strStartTime = start;
    r.nTimeLength = 10;
    r.strFile = file;
    return r;
}

// The database copied from the built template into a fresh folder, opened.
class RecordStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo::exists(storetest::builtTemplate())) << "the build makes the template";
        m_path = m_dir.filePath(QStringLiteral("DOraData.fdb"));
        // Each test changes its own copy, so none sees the rows or settings of another, and the
        // numbers of new rows begin at 1.
        ASSERT_TRUE(QFile::copy(storetest::builtTemplate(), m_path));
        ASSERT_TRUE(m_db.Open(m_path));
    }

    // m_expectedBoxes starts empty, so a test that foresees no error fails on a box. One that
    // provokes errors lists their texts in the order they come.
    void TearDown() override { EXPECT_EQ(m_boxes->texts(), m_expectedBoxes); }

    int insert(const CRecordData& record)
    {
        // Stays -1 if the insert fails. ASSERT cannot be used in a function that returns a value,
        // so the test goes on.
        int id = -1;
        EXPECT_TRUE(m_db.InsertRecord(record, id));
        return id;
    }

    int insertAt(const QString& start) { return insert(makeRecord(start)); }

    // Many rows in one transaction, for tests about reading them (one commit per row is slow).
    void insertRows(int count)
    {
        RawConnection raw(m_path);
        // i runs from 0 to count - 1 while the row numbers start at 1 in a fresh database: row 1
        // holds f0.mp3, row 33 holds f32.mp3. A count of 0 would still give one row.
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count)
            + ") INSERT INTO RecordData (nChannel, strName, strStartTime, nTimeLength, strFile) "
              "SELECT 1, 'ZEV100', '2024-03-05 07:00:00', 10, 'RecData/20240305/f' || i || '.mp3' FROM n");
    }

    QList<int> ids(const QList<CRecordData>& records)
    {
        QList<int> result;
        for (const CRecordData& r : records)
            result << r.nID;
        return result;
    }

    QString folder() const { return m_dir.path(); }

    // Members go in reverse order: the database closes first, then its folder is removed, and
    // boxes are still caught until the end.
    testsupport::ScopedMessageBoxRecorder m_boxes;
    QStringList m_expectedBoxes;
    QTemporaryDir m_dir;
    QString m_path;
    CRecordDatabase m_db;
};

void expectSameRecord(const CRecordData& actual, const CRecordData& expected)
{
    EXPECT_EQ(actual.nID, expected.nID);
    EXPECT_EQ(actual.nChannel, expected.nChannel);
    EXPECT_EQ(actual.strExt, expected.strExt);
    EXPECT_EQ(actual.strName, expected.strName);
    EXPECT_EQ(actual.strStartTime, expected.strStartTime);
    EXPECT_EQ(actual.nTimeLength, expected.nTimeLength);
    EXPECT_EQ(actual.strCallerID, expected.strCallerID);
    EXPECT_EQ(actual.strDTMF, expected.strDTMF);
    EXPECT_EQ(actual.strMemo, expected.strMemo);
    EXPECT_EQ(actual.strFile, expected.strFile);
    EXPECT_EQ(actual.nType, expected.nType);
    EXPECT_EQ(actual.strCalleeID, expected.strCalleeID);
    EXPECT_EQ(actual.bMark, expected.bMark);
    EXPECT_EQ(actual.strCallerName, expected.strCallerName);
}

} // namespace

TEST_F(RecordStore, InsertedRecordsReadBackUnchanged)
{
    for (const QString& text : kHostileTexts) {
        SCOPED_TRACE(text.toStdString());
        CRecordData r;
        r.nChannel = 3;
        r.strExt = text;
        r.strName = text;
        r.strStartTime = QStringLiteral("2024-03-05 07:08:09");
        r.nTimeLength = 125;
        r.strCallerID = text;
        r.strCallerName = text;
        r.strDTMF = text;
        r.strCalleeID = text;
        r.strFile = QStringLiteral("RecData/20240305/") + text + QStringLiteral(".wav");
        r.nType = 4;
        // Fields an insert does not write.
        r.strMemo = QStringLiteral("ignored");
        r.bMark = true;

        const int id = insert(r);
        QList<CRecordData> recent;
        ASSERT_TRUE(m_db.GetRecentRecords(recent));
        ASSERT_FALSE(recent.isEmpty());

        CRecordData expected = r;
        expected.nID = id;
        // Rows read back hold the path as stored.
        expected.strMemo.clear();
        expected.bMark = false;
        // All these rows start at the same second, so the one inserted last has to come first by
        // its number.
        expectSameRecord(recent.front(), expected);
    }
    RawConnection raw(m_path);
    // One row for each text: no DELETE or DROP among them was run.
    EXPECT_EQ(raw.number("SELECT count(*) FROM RecordData"), qsizetype(std::size(kHostileTexts)));
}

TEST_F(RecordStore, InsertWithoutFileStoresNothingAndSucceeds)
{
    int id = 12345;
    EXPECT_TRUE(m_db.InsertRecord(makeRecord(QStringLiteral("2024-03-05 07:08:09"), QString()), id));
    // The odd starting number shows that id is left alone when nothing is stored. Callers
    // therefore cannot tell from the true result that a row exists.
    EXPECT_EQ(id, 12345);
    int count = -1;
    std::int64_t total = -1;
    ASSERT_TRUE(m_db.GetTotals(count, total));
    EXPECT_EQ(count, 0);
}

// Numbers 1 and 2 are given and 2 is deleted; a plain SQLite row id would be one more than the
// largest left, so 2 again. The test wants 3.
TEST_F(RecordStore, RecordIdsGrowAndAreNeverHandedOutTwice)
{
    const int first = insertAt(QStringLiteral("2024-03-05 07:00:00"));
    const int second = insertAt(QStringLiteral("2024-03-05 07:00:01"));
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(m_db.DeleteRecord(second));
    // The deleted newest id still names that recording's file; a new one must differ.
    EXPECT_EQ(insertAt(QStringLiteral("2024-03-05 07:00:02")), second + 1);
}

TEST_F(RecordStore, RecentListHoldsThe32NewestNewestFirstAndAppends)
{
    // One row more than the list holds, so row 1 has to drop out. All start at the same second,
    // which leaves the number to decide the order.
    insertRows(33);
    QList<CRecordData> recent { CRecordData {} }; // what the caller had stays
    ASSERT_TRUE(m_db.GetRecentRecords(recent));
    ASSERT_EQ(recent.size(), 1 + 32);
    QList<int> expected { 0 };
    for (int id = 33; id >= 2; --id)
        expected << id;
    EXPECT_EQ(ids(recent), expected);
}

TEST_F(RecordStore, OldestListHoldsThe100OldestWithFullPaths)
{
    // Row 101 is one too many for the list of 100, so the newest is left out.
    insertRows(101);
    QList<DORA_RECYCLE_TAG> oldest { DORA_RECYCLE_TAG { -7, QStringLiteral("kept") } };
    ASSERT_TRUE(m_db.GetOldestRecords(oldest));
    ASSERT_EQ(oldest.size(), 1 + 100);
    EXPECT_EQ(oldest.front().nID, -7);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(oldest[i + 1].nID, i + 1);
        // Unlike GetRecentRecords, this call puts the database's folder before the stored path.
        // Row i + 1 holds file number i.
        EXPECT_EQ(oldest[i + 1].strFile, folder() + QStringLiteral("/RecData/20240305/f%1.mp3").arg(i));
    }
}

TEST_F(RecordStore, TotalsCountRowsAndSumLengths)
{
    int count = -1;
    std::int64_t total = -1;
    ASSERT_TRUE(m_db.GetTotals(count, total));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(total, 0);

    CRecordData r = makeRecord(QStringLiteral("2024-03-05 07:00:00"));
    // Fits an int, but two such lengths make 4000000000, past the 2147483647 a signed 32-bit sum
    // can hold.
    r.nTimeLength = 2000000000;
    insert(r);
    insert(r);
    r.nTimeLength = 5;
    insert(r);
    ASSERT_TRUE(m_db.GetTotals(count, total));
    EXPECT_EQ(count, 3);
    // Beyond 32 bits: read whole rather than wrapped to a negative figure.
    EXPECT_EQ(total, 4000000005LL);
}

TEST_F(RecordStore, AMemoHoldsNoNulAndOneFromBeforeReadsWithoutIt)
{
    // The archive's text cannot hold a NUL: kept out here, the memo reads the same in both.
    const int a = insertAt(QStringLiteral("2024-03-05 07:00:00"));
    const int b = insertAt(QStringLiteral("2024-03-05 07:00:01"));
    // The explicit length of 5 takes in both NULs, the one in the middle and the one at the end;
    // A, B and C are left.
    ASSERT_TRUE(m_db.UpdateMemo(a, QString::fromUtf16(u"A\0BC\0", 5)));
    RawConnection raw(m_path);
    // length() stops at a NUL: 3 only when none is stored.
    EXPECT_EQ(raw.text("SELECT length(strMemo) FROM RecordData WHERE nID = " + std::to_string(a)), "3");
    // char(0) written straight into the row gets past the filter of UpdateMemo, so here the
    // reading side has to drop it.
    raw.exec("UPDATE RecordData SET strMemo = 'X' || char(0) || 'Y' WHERE nID = " + std::to_string(b));

    QList<CRecordData> recent;
    ASSERT_TRUE(m_db.GetRecentRecords(recent));
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[1].strMemo, QStringLiteral("ABC"));
    EXPECT_EQ(recent[0].strMemo, QStringLiteral("XY")) << "a memo stored by an older version";
    QList<ArchiveSpoolEntry> spooled;
    ASSERT_TRUE(m_db.ReadArchiveSpool(0, 100, spooled));
    // Without entries the loop below would check nothing and pass.
    ASSERT_FALSE(spooled.isEmpty());
    for (const ArchiveSpoolEntry& entry : spooled)
        EXPECT_FALSE(entry.record.strMemo.contains(QChar(u'\0'))) << entry.record.nID;
}

TEST_F(RecordStore, UpdatesChangeOnlyTheNamedRow)
{
    const int a = insertAt(QStringLiteral("2024-03-05 07:00:00"));
    const int b = insertAt(QStringLiteral("2024-03-05 07:00:01"));
    // Row b takes every text in turn while row a is read beside it and must keep its empty memo
    // and first file.
    for (const QString& text : kHostileTexts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(m_db.UpdateMemo(b, text));
        ASSERT_TRUE(m_db.UpdateFile(b, QStringLiteral("RecData/") + text));
        QList<CRecordData> recent;
        ASSERT_TRUE(m_db.GetRecentRecords(recent));
        ASSERT_EQ(recent.size(), 2);
        EXPECT_EQ(recent[0].strMemo, text);
        EXPECT_EQ(recent[0].strFile, QStringLiteral("RecData/") + text);
        EXPECT_EQ(recent[1].strMemo, QString());
        EXPECT_EQ(recent[1].strFile, QStringLiteral("RecData/x.wav"));
    }

    struct MarkCase {
        int stored;
        bool reads;
    };
    // Only a stored 1 reads as marked; the other numbers are accepted and read as unmarked.
    for (const MarkCase& c :
        { MarkCase { 1, true }, MarkCase { 2, false }, MarkCase { 0, false }, MarkCase { -1, false } }) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(m_db.UpdateMark(a, c.stored));
        QList<CRecordData> recent;
        ASSERT_TRUE(m_db.GetRecentRecords(recent));
        EXPECT_EQ(recent[1].bMark, c.reads);
        EXPECT_FALSE(recent[0].bMark);
    }

    // An id without a row changes nothing and still succeeds.
    RawConnection raw(m_path);
    const std::string dump = "SELECT group_concat(nID || strMemo || strFile || nMark, '|') FROM RecordData";
    const std::string before = raw.text(dump);
    // No row has number 999. An UPDATE or DELETE that matches nothing is no error in SQLite, so
    // true does not mean that a row was changed.
    EXPECT_TRUE(m_db.UpdateMemo(999, QStringLiteral("x")));
    EXPECT_TRUE(m_db.UpdateMark(999, 1));
    EXPECT_TRUE(m_db.UpdateFile(999, QStringLiteral("x")));
    EXPECT_TRUE(m_db.DeleteRecord(999));
    EXPECT_EQ(raw.text(dump), before);

    ASSERT_TRUE(m_db.DeleteRecord(a));
    QList<CRecordData> recent;
    ASSERT_TRUE(m_db.GetRecentRecords(recent));
    EXPECT_EQ(ids(recent), QList<int> { b });
}

TEST_F(RecordStore, RowsHoldTheirFileAsStoredWhereverTheDatabaseIs)
{
    insert(makeRecord(QStringLiteral("2024-03-05 07:00:00"), QStringLiteral("RecData/a.wav")));
    QList<CRecordData> fromFolder;
    ASSERT_TRUE(m_db.GetRecentRecords(fromFolder));
    EXPECT_EQ(fromFolder.front().strFile, QStringLiteral("RecData/a.wav"));
    // The stored path is relative; only FullFilePath puts the folder before it, so rows stay valid
    // when the folder is moved.
    EXPECT_EQ(m_db.FullFilePath(fromFolder.front().strFile), folder() + QStringLiteral("/RecData/a.wav"));
    // Opened by a bare file name the folder is the working one.
    const QString previous = QDir::currentPath();
    // The working folder belongs to the whole process. The results are kept in variables and
    // checked only after it is set back, since a failing ASSERT would leave the test with the
    // wrong folder.
    ASSERT_TRUE(QDir::setCurrent(folder()));
    CRecordDatabase bare;
    const bool opened = bare.Open(QStringLiteral("DOraData.fdb"));
    QList<CRecordData> recent;
    const bool read = opened && bare.GetRecentRecords(recent);
    QDir::setCurrent(previous);
    ASSERT_TRUE(read);
    // A bare name has no folder part, so Folder() gives an empty text and not the working folder.
    EXPECT_EQ(bare.Folder(), QString());
    EXPECT_EQ(recent.front().strFile, QStringLiteral("RecData/a.wav"));
    EXPECT_EQ(m_db.Folder(), folder());
}

// Rows (by start time, memo, mark) laid out so that id order differs from time order.
class Search : public RecordStore {
protected:
    void SetUp() override
    {
        RecordStore::SetUp();
        struct Row {
            const char* start;
            const char* memo; // nullptr: never set
            int mark;
            int channel;
            const char* ext;
            const char* name;
            const char* caller;
        };
        // Numbers follow this order from 1 to 8, and the expected lists below name them, so a row
        // must not be inserted or moved without changing those. Row 7 is stored late but starts
        // earliest.
        const Row rows[] = {
            { "2024-03-05 07:00:00", "ABC", 1, 1, "201", "ZEV100", "5551234" }, // 1
            { "2024-03-05 08:00:00", "xabcx", 0, 1, "", "ZEV100", "" }, // 2
            { "2024-03-05 09:00:00", nullptr, 2, 1, "", "ZEV100", "" }, // 3
            { "2024-03-06 10:00:00", "", 1, 1, "", "ZEV100", "" }, // 4
            { "2024-03-06 11:00:00", "50% off_sale", 0, 2, "", "ZEV100", "" }, // 5
            { "2024-03-07 12:00:00", "' OR 1=1 --", 0, 1, "", "O'Brien's box", "555" }, // 6
            { "2024-03-04 23:59:59", "abc", 1, 1, "", "ZEV100", "" }, // 7, before the range
            { "2024-03-07 12:00:01", "abc", 1, 1, "", "ZEV100", "" }, // 8, after it
        };
        for (const Row& row : rows) {
            CRecordData r = makeRecord(QString::fromUtf8(row.start));
            r.nChannel = row.channel;
            r.strExt = QString::fromUtf8(row.ext);
            r.strName = QString::fromUtf8(row.name);
            r.strCallerID = QString::fromUtf8(row.caller);
            const int id = insert(r);
            // Row 3 keeps the memo it gets from the insert, while row 4 is given an empty one.
            if (row.memo) {
                ASSERT_TRUE(m_db.UpdateMemo(id, QString::fromUtf8(row.memo)));
            }
            ASSERT_TRUE(m_db.UpdateMark(id, row.mark));
        }
    }

    static SEARCH_CRITERIA_TAG range()
    {
        SEARCH_CRITERIA_TAG c;
        // Starts at the time of row 1 and ends at that of row 6, so both ends are tested; row 8
        // lies one second past the end.
        c.strFrom = QStringLiteral("2024-03-05 07:00:00");
        c.strTo = QStringLiteral("2024-03-07 12:00:00");
        return c;
    }
};

TEST_F(Search, FindsExactlyTheMatchingRowsNewestFirst)
{
    struct Case {
        const char* what;
        std::function<void(SEARCH_CRITERIA_TAG&)> set;
        QList<int> expected;
    };
    // Each set function changes the criteria from range(); those left empty do not filter.
    // Percent, underscore and backslash have to match themselves: only row 5 holds a percent or an
    // underscore, and "a%c" finds nothing although a wildcard would match ABC. Channel text is
    // read by its leading digits, so "x" means channel 0, which no row has.
    const Case cases[] = {
        { "range only, both ends included", [](auto&) {}, { 6, 5, 4, 3, 2, 1 } },
        { "one instant", [](auto& c) { c.strFrom = c.strTo = QStringLiteral("2024-03-05 08:00:00"); }, { 2 } },
        { "from later than to", [](auto& c) { std::swap(c.strFrom, c.strTo); }, {} },
        { "memo ignores ASCII case", [](auto& c) { c.strMemo = QStringLiteral("abc"); }, { 2, 1 } },
        { "lone percent is literal", [](auto& c) { c.strMemo = QStringLiteral("%"); }, { 5 } },
        { "underscore is literal", [](auto& c) { c.strMemo = QStringLiteral("_"); }, { 5 } },
        { "percent as a would-be wildcard", [](auto& c) { c.strMemo = QStringLiteral("a%c"); }, {} },
        { "underscore as a would-be wildcard", [](auto& c) { c.strMemo = QStringLiteral("a_c"); }, {} },
        { "the escape character itself", [](auto& c) { c.strMemo = QStringLiteral("\\"); }, {} },
        { "caller percent is literal", [](auto& c) { c.strCallerID = QStringLiteral("5%"); }, {} },
        { "percent inside the text", [](auto& c) { c.strMemo = QStringLiteral("0% o"); }, { 5 } },
        { "SQL in the memo matches only itself", [](auto& c) { c.strMemo = QStringLiteral("' OR 1=1 --"); }, { 6 } },
        { "quote closing the pattern", [](auto& c) { c.strMemo = QStringLiteral("%' OR '1'='1"); }, {} },
        { "apostrophe alone", [](auto& c) { c.strMemo = QStringLiteral("'"); }, { 6 } },
        { "mark: only 1 counts", [](auto& c) { c.bMark = true; }, { 4, 1 } },
        { "mark and memo",
            [](auto& c) {
                // Both conditions have to hold: 1 and 4 are marked, 1 and 2 contain the text, so 1
                // remains.
                c.bMark = true;
                c.strMemo = QStringLiteral("ABC");
            },
            { 1 } },
        { "name is exact", [](auto& c) { c.strName = QStringLiteral("O'Brien's box"); }, { 6 } },
        { "name is case-sensitive", [](auto& c) { c.strName = QStringLiteral("zev100"); }, {} },
        { "extension is exact", [](auto& c) { c.strExt = QStringLiteral("20"); }, {} },
        { "extension", [](auto& c) { c.strExt = QStringLiteral("201"); }, { 1 } },
        { "caller contains", [](auto& c) { c.strCallerID = QStringLiteral("555"); }, { 6, 1 } },
        { "caller contains the middle", [](auto& c) { c.strCallerID = QStringLiteral("512"); }, { 1 } },
        { "DTMF never written", [](auto& c) { c.strDTMF = QStringLiteral("1"); }, {} },
        { "callee never written", [](auto& c) { c.strCalleeID = QStringLiteral("%"); }, {} },
        { "channel", [](auto& c) { c.strChannel = QStringLiteral("2"); }, { 5 } },
        { "channel from leading digits", [](auto& c) { c.strChannel = QStringLiteral(" 2abc"); }, { 5 } },
        { "channel without digits is 0", [](auto& c) { c.strChannel = QStringLiteral("x"); }, {} },
        { "empty range",
            [](auto& c) {
                // Empty limits do not mean an open range; nothing is found.
                c.strFrom.clear();
                c.strTo.clear();
            },
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SEARCH_CRITERIA_TAG criteria = range();
        c.set(criteria);
        QList<CRecordData> found;
        ASSERT_TRUE(m_db.SearchRecords(found, criteria));
        EXPECT_EQ(ids(found), c.expected);
    }
    RawConnection raw(m_path);
    EXPECT_EQ(raw.number("SELECT count(*) FROM RecordData"), 8);
}

TEST_F(Search, AppendsToWhatTheListHeld)
{
    QList<CRecordData> found { CRecordData {} };
    SEARCH_CRITERIA_TAG criteria = range();
    criteria.strMemo = QStringLiteral("xabcx");
    ASSERT_TRUE(m_db.SearchRecords(found, criteria));
    ASSERT_EQ(ids(found), (QList<int> { 0, 2 }));
    EXPECT_EQ(found[1].strMemo, "xabcx");
    EXPECT_EQ(found[1].strFile, QStringLiteral("RecData/x.wav"));
}

TEST_F(RecordStore, DeviceRowComesFromTheTemplateAndTakesOnlyKnownColumns)
{
    // One entry is there beforehand, so the row of the template has to come second.
    QList<DORA_INFO_TAG> rows { DORA_INFO_TAG {} };
    ASSERT_TRUE(m_db.LoadDeviceConfig(rows));
    ASSERT_EQ(rows.size(), 2);
    const DORA_INFO_TAG& device = rows[1];
    EXPECT_EQ(device.nID, 1);
    EXPECT_EQ(device.strName, "ZEV100");
    EXPECT_EQ(device.nChannel, 1);
    EXPECT_EQ(device.nRecStopDelaySec, 5);
    EXPECT_EQ(device.nFileFormat, 1);
    EXPECT_EQ(device.nNoticeEnable, 0);
    EXPECT_EQ(device.nNoticeVolume, 3);

    struct Write {
        const char* column;
        QString value;
    };
    // All values travel as text, the numbers included; SQLite turns them into integers for the
    // number columns, as the last check shows.
    const Write writes[] = {
        { "strName", QStringLiteral("O'Brien's \"line\"; --") },
        { "nRecStopDelaySec", QStringLiteral("7") },
        { "nFileFormat", QStringLiteral("0") },
        { "nNoticeEnable", QStringLiteral("1") },
        { "nNoticeVolume", QStringLiteral("5") },
    };
    for (const Write& w : writes)
        EXPECT_TRUE(m_db.UpdateDeviceConfig(1, QString::fromUtf8(w.column), w.value)) << w.column;
    // Not in the list: refused without running anything.
    const QString refused[] = {
        QStringLiteral("nID"),
        QStringLiteral("strDOraIP"),
        QStringLiteral("strname"),
        QStringLiteral("strName = 'x' --"),
        QStringLiteral("nFileFormat = 1, strName"),
        QString(),
    };
    // Names have to match exactly, as a column name cannot be a bound parameter: "strname" is
    // refused although SQLite itself ignores case in column names.
    for (const QString& column : refused)
        EXPECT_FALSE(m_db.UpdateDeviceConfig(1, column, QStringLiteral("9"))) << column.toStdString();

    rows.clear();
    ASSERT_TRUE(m_db.LoadDeviceConfig(rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].nID, 1);
    EXPECT_EQ(rows[0].strName, writes[0].value);
    // strDOraIP was among the refused names and is still empty.
    EXPECT_EQ(rows[0].strDOraIP, QString());
    EXPECT_EQ(rows[0].nRecStopDelaySec, 7);
    EXPECT_EQ(rows[0].nFileFormat, 0);
    EXPECT_EQ(rows[0].nNoticeEnable, 1);
    EXPECT_EQ(rows[0].nNoticeVolume, 5);
    // Decimal text lands as a number in the integer columns.
    RawConnection raw(m_path);
    EXPECT_EQ(raw.text("SELECT typeof(nRecStopDelaySec) FROM DOraConfig"), "integer");
}

// A stop delay of 0 or text splits a call at every pause, a huge one never ends it: what is
// loaded is held to the range the device settings offer.
TEST_F(RecordStore, LoadedStopDelaysAreHeldToTheOfferedRange)
{
    struct Case {
        const char* stored;
        int loaded;
    };
    // Numbers are held to 1 to 10, so 0 and -3 become 1 and 100000 becomes 10. Where no number can
    // be read the delay is 5, and '4 s' gives 4 from its leading digit.
    const Case cases[] = { { "7", 7 }, { "1", 1 }, { "10", 10 }, { "0", 1 }, { "-3", 1 }, { "100000", 10 },
        { "'abc'", 5 }, { "''", 5 }, { "NULL", 5 }, { "'4 s'", 4 } };
    RawConnection raw(m_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The literal is pasted in, which lets NULL and quoted text reach the column as well as
        // numbers.
        raw.exec(std::string("UPDATE DOraConfig SET nRecStopDelaySec = ") + c.stored);
        QList<DORA_INFO_TAG> rows;
        ASSERT_TRUE(m_db.LoadDeviceConfig(rows));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].nRecStopDelaySec, c.loaded);
    }
}

TEST_F(RecordStore, PutAddsASettingTheFileLacksAndUpdatesOneItHas)
{
    RawConnection raw(m_path);
    // The first call has to add the row, the second one to change it. Threshold is already in the
    // template, so it tests the change alone.
    EXPECT_TRUE(m_db.PutSystemValue(QStringLiteral("KeepDays"), QStringLiteral("30")));
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("KeepDays")), "30");
    EXPECT_TRUE(m_db.PutSystemValue(QStringLiteral("KeepDays"), QStringLiteral("0")));
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("KeepDays")), "0");
    EXPECT_TRUE(m_db.PutSystemValue(QStringLiteral("Threshold"), QStringLiteral("300")));
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Threshold")), "300");
    EXPECT_EQ(raw.number("SELECT count(*) FROM SystemConfig WHERE strName IN ('KeepDays', 'Threshold')"), 2)
        << "one row per name";
    // Bound, not spliced: a name with quotes is just a name.
    EXPECT_TRUE(m_db.PutSystemValue(QStringLiteral("x' OR '1'='1"), QStringLiteral("9")));
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Threshold")), "300");
}

TEST_F(RecordStore, SystemValuesReadAndUpdateExistingNamesOnly)
{
    const std::int64_t rows = RawConnection(m_path).number("SELECT count(*) FROM SystemConfig");
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Threshold")), "2048");
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Delete")), "100");
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("AutoOnTop")), "0");

    EXPECT_TRUE(m_db.SetSystemValue(QStringLiteral("Threshold"), QStringLiteral("500")));
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Threshold")), "500");

    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Missing")), QString());
    // Unlike PutSystemValue, this call only updates: a missing name gives true and still adds no
    // row.
    EXPECT_TRUE(m_db.SetSystemValue(QStringLiteral("Missing"), QStringLiteral("1")));
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Missing")), QString());
    EXPECT_TRUE(m_db.SetSystemValue(QStringLiteral("x' OR '1'='1"), QStringLiteral("9")));
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("x' OR '1'='1")), QString());
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Delete")), "100");

    RawConnection raw(m_path);
    EXPECT_EQ(raw.number("SELECT count(*) FROM SystemConfig"), rows) << "no name gained a row";
    // Deleted through the other connection, so the value has to be read from the file and not from
    // memory.
    raw.exec("DELETE FROM SystemConfig WHERE strName = 'Threshold'");
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Threshold")), QString());
}

TEST(RecordDatabaseClosed, EveryOperationFailsQuietlyAndLeavesListsAlone)
{
    testsupport::ScopedMessageBoxRecorder boxes;
    CRecordDatabase db;
    // The folder does not exist, so the open fails and the object stays closed for all calls
    // below.
    EXPECT_FALSE(db.Open(QStringLiteral("/nonexistent-folder/DOraData.fdb")));
    EXPECT_FALSE(db.IsOpen());

    // One element in each list and odd numbers in the variables show that a failed call writes to
    // none of them.
    QList<CRecordData> records { CRecordData {} };
    QList<DORA_RECYCLE_TAG> oldest { DORA_RECYCLE_TAG {} };
    QList<DORA_INFO_TAG> devices { DORA_INFO_TAG {} };
    int id = 77;
    int count = 5;
    std::int64_t total = 6;
    EXPECT_FALSE(db.InsertRecord(makeRecord(QStringLiteral("2024-03-05 07:00:00")), id));
    EXPECT_FALSE(db.GetRecentRecords(records));
    EXPECT_FALSE(db.SearchRecords(records, SEARCH_CRITERIA_TAG {}));
    EXPECT_FALSE(db.UpdateMemo(1, QStringLiteral("m")));
    EXPECT_FALSE(db.UpdateMark(1, 1));
    EXPECT_FALSE(db.UpdateFile(1, QStringLiteral("f")));
    EXPECT_FALSE(db.DeleteRecord(1));
    EXPECT_FALSE(db.GetOldestRecords(oldest));
    EXPECT_FALSE(db.GetTotals(count, total));
    EXPECT_FALSE(db.LoadDeviceConfig(devices));
    EXPECT_FALSE(db.UpdateDeviceConfig(1, QStringLiteral("strName"), QStringLiteral("x")));
    EXPECT_EQ(db.GetSystemValue(QStringLiteral("Threshold")), QString());
    EXPECT_FALSE(db.SetSystemValue(QStringLiteral("Threshold"), QStringLiteral("1")));

    EXPECT_EQ(id, 77);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(records.size(), 1);
    EXPECT_EQ(oldest.size(), 1);
    EXPECT_EQ(devices.size(), 1);
    // Neither the failed open nor a call on the closed database raises a box; the callers learn it
    // from the result.
    EXPECT_TRUE(boxes->texts().isEmpty());
}

TEST(RecordDatabaseDamaged, AnUnusableFileIsReportedOnceInPlainWordsAndStaysAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good = storetest::fileBytes(storetest::builtTemplate());
    ASSERT_GE(good.size(), 4 * 4096);
    // Only bytes 4096 to 8191 are replaced. The header on page 1 stays whole, so the file opens
    // and the fault appears at the first read of a recording.
    QByteArray smashed = good;
    // Page 2 holds the first table, RecordData.
    smashed.replace(4096, 4096, QByteArray(4096, '\xFF'));
    QByteArray foreign;
    {
        const QString other = dir.filePath(QStringLiteral("other.db"));
        // The connection is a temporary that ends with this statement, so the file is complete
        // before its bytes are read.
        RawConnection(other).exec("CREATE TABLE Songs (nID INTEGER PRIMARY KEY, strTitle TEXT)");
        foreign = storetest::fileBytes(other);
    }

    struct Case {
        const char* what;
        QByteArray bytes;
        bool opens; // SQLite reads a page only when a statement needs it
        const char* reason; // what the operator is told
    };
    const Case cases[] = {
        { "not a database at all", QByteArray("this is a text file, not a database\n").repeated(200), false,
            "the file is not a database" },
        { "a table's page overwritten", smashed, true, "the file is damaged" },
        { "an empty file", QByteArray(), false, "the file does not hold the recording tables" },
        { "some other program's database", foreign, false, "the file does not hold the recording tables" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("DOraData.fdb"));
        // The name is the same for each case, as the texts checked below contain it; the file
        // before has to go first.
        QFile::remove(path);
        ASSERT_TRUE(storetest::writeFile(path, c.bytes));
        const QString log = dir.filePath(QStringLiteral("recsys.log"));
        QFile::remove(log);
        SetLogPath(log);

        testsupport::ScopedMessageBoxRecorder boxes;
        {
            // The block closes the database before the file and the folder are examined.
            CRecordDatabase db;
            EXPECT_EQ(db.Open(path), c.opens);
            // The second round calls again on a database known to be unusable: the calls go on
            // failing, and no further box may come.
            for (int round = 0; round < 2; ++round) {
                QList<CRecordData> recent;
                EXPECT_FALSE(db.GetRecentRecords(recent));
                EXPECT_TRUE(recent.isEmpty());
                int id = 0;
                EXPECT_FALSE(db.InsertRecord(makeRecord(QStringLiteral("2024-03-05 07:00:00")), id));
                EXPECT_FALSE(db.UpdateMemo(1, QStringLiteral("m")));
                // In the case with the overwritten page, SystemConfig lies outside that page, yet
                // its value is not read either: after the first fault the whole file counts as
                // unusable.
                EXPECT_EQ(db.GetSystemValue(QStringLiteral("Threshold")), QString());
            }
            EXPECT_TRUE(db.IsBroken());
        }
        SetLogPath(QString());
        QCoreApplication::processEvents(); // the report is posted: no thread waits for its answer
        const auto requests = boxes->requests();
        ASSERT_EQ(requests.size(), 1u) << "one report, not one box per call";
        EXPECT_TRUE(requests[0].text.contains(QStringLiteral("\"DOraData.fdb\""))) << qPrintable(requests[0].text);
        EXPECT_TRUE(requests[0].text.contains(QString::fromUtf8(c.reason))) << qPrintable(requests[0].text);
        EXPECT_TRUE(requests[0].text.contains(QStringLiteral("keep being saved as files")));
        EXPECT_TRUE(requests[0].text.contains(QStringLiteral("listed once the database is repaired")));
        EXPECT_EQ(requests[0].caption, QCoreApplication::applicationName());
        EXPECT_EQ(requests[0].buttons, platform::MessageBoxButtons::Ok);
        EXPECT_TRUE(storetest::fileBytes(log).contains("[DB] DOraData.fdb unusable: " + QByteArray(c.reason)));
        // Neither opening nor the failed inserts may change a byte, so that the file can still be
        // repaired.
        EXPECT_EQ(storetest::fileBytes(path), c.bytes);
        // SQLite names its side files after the database, such as DOraData.fdb-journal or
        // DOraData.fdb-wal, so this pattern would list them.
        const QStringList left = QDir(dir.path()).entryList({ QStringLiteral("DOraData.fdb*") }, QDir::Files);
        EXPECT_EQ(left, QStringList { QStringLiteral("DOraData.fdb") }) << "no journal beside it";
    }
}

TEST(RecordDatabaseDamaged, ThreadsMeetingTheFaultTogetherStillReportItOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray smashed = storetest::fileBytes(storetest::builtTemplate());
    smashed.replace(4096, 4096, QByteArray(4096, '\xFF'));
    const QString path = dir.filePath(QStringLiteral("DOraData.fdb"));
    ASSERT_TRUE(storetest::writeFile(path, smashed));

    testsupport::ScopedMessageBoxRecorder boxes;
    CRecordDatabase db;
    ASSERT_TRUE(db.Open(path));
    std::atomic<int> running { 4 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Eighty reads in all run into the same damaged page, and together they may raise a single
        // box.
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                QList<CRecordData> recent;
                db.GetRecentRecords(recent);
            }
            --running;
        });
    }
    platform::serviceWhileWaiting([&] { return running.load() == 0; });
    for (auto& thread : threads)
        thread.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes->requests().size(), 1u);
}

TEST_F(RecordStore, ErrorHalfwayKeepsTheRowsAlreadyReadAndReleasesTheCursor)
{
    for (int i = 0; i < 3; ++i)
        insertAt(QStringLiteral("2024-03-05 07:00:0%1").arg(i));
    {
        // Row 2 cannot be computed: the read fails after row 3 was appended.
        RawConnection raw(m_path);
        // The table is put behind a view of the same name, so the class runs its usual statements
        // against it. abs() of the smallest 64-bit number has no result and makes SQLite raise an
        // integer overflow for row 2.
        raw.exec("ALTER TABLE RecordData RENAME TO RecordRows");
        raw.exec("CREATE VIEW RecordData AS SELECT nID, nChannel, strExt, strName, strStartTime, "
                 "CASE nID WHEN 2 THEN abs(-9223372036854775808) ELSE nTimeLength END AS nTimeLength, "
                 "strCallerID, strDTMF, strMemo, strFile, nType, strCalleeID, nMark, strCallerName, strSha256, nHold, "
                 "strPauses, strDeleteReason FROM RecordRows");
    }
    QList<CRecordData> recent;
    EXPECT_FALSE(m_db.GetRecentRecords(recent));
    // Read newest first: 3 is appended, 2 fails, 1 is never reached. A false result can thus come
    // with a part of the rows.
    EXPECT_EQ(ids(recent), QList<int> { 3 });
    m_expectedBoxes << QStringLiteral("SQLITE_ERROR[1]: integer overflow");

    // The connection is still in order.
    int count = 0;
    std::int64_t total = 0;
    // Summing the lengths meets row 2 as well. Other than with a damaged file, each such error
    // brings a box of its own.
    EXPECT_FALSE(m_db.GetTotals(count, total));
    m_expectedBoxes << QStringLiteral("SQLITE_ERROR[1]: integer overflow");
    // Reading another table still works, which it would not on a connection marked unusable.
    EXPECT_EQ(m_db.GetSystemValue(QStringLiteral("Delete")), "100");
}

TEST_F(RecordStore, WorkerThreadErrorIsShownThroughTheGuiThread)
{
    RawConnection(m_path).exec("DROP TABLE SystemConfig");
    std::atomic<bool> done { false };
    QString value = QStringLiteral("unset");
    std::thread worker([&] {
        value = m_db.GetSystemValue(QStringLiteral("Delete"));
        done = true;
    });
    // The box is shown by this thread while the worker waits for it, so a plain join would leave
    // both waiting for each other.
    platform::serviceWhileWaiting([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(value, QString());
    m_expectedBoxes << QStringLiteral("SQLITE_ERROR[1]: no such table: SystemConfig");
}

TEST_F(RecordStore, GuiAndWorkerThreadsShareTheConnection)
{
    // The recording flow inserts while the totals worker counts and the recycler deletes
    // the oldest rows, all on one connection.
    constexpr int kInserted = 60;
    constexpr int kToDelete = 40;
    std::atomic<bool> inserting { true };
    std::atomic<int> failures { 0 };
    QList<int> deleted;

    std::atomic<int> running { 2 };
    std::thread totals([&] {
        while (inserting) {
            int count = 0;
            std::int64_t total = 0;
            // Each row is 10 long, so a total other than ten times the count would mean that the
            // two were read from different states. Deletions only lower the count, so it never
            // passes 60.
            if (!m_db.GetTotals(count, total) || total != std::int64_t(count) * 10 || count > kInserted)
                ++failures;
        }
        --running;
    });
    auto recycle = [&] {
        while (deleted.size() < kToDelete) {
            // Read before the batch: an empty batch ends the loop only if no insert could follow.
            const bool moreToCome = inserting;
            QList<DORA_RECYCLE_TAG> batch;
            if (!m_db.GetOldestRecords(batch)) {
                ++failures;
                return;
            }
            for (const DORA_RECYCLE_TAG& candidate : batch) {
                // A batch can hold up to 100 rows, so the limit has to be checked within it as
                // well.
                if (deleted.size() == kToDelete)
                    break;
                if (!m_db.DeleteRecord(candidate.nID)) {
                    ++failures;
                    return;
                }
                deleted << candidate.nID;
            }
            if (!moreToCome && batch.isEmpty())
                return;
        }
    };
    std::thread recycler([&] {
        // The loop has several ways out; wrapping it makes sure that running goes down for each,
        // or the main thread would wait for good.
        recycle();
        --running;
    });
    // The inserts run on the main thread, all with the same start time, so the number decides
    // which row is oldest.
    for (int i = 0; i < kInserted; ++i)
        insertAt(QStringLiteral("2024-03-05 07:00:00"));
    inserting = false;
    // A worker's error box would wait for this thread.
    platform::serviceWhileWaiting([&] { return running == 0; });
    totals.join();
    recycler.join();

    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(deleted.size(), kToDelete);
    for (int i = 0; i < kToDelete; ++i)
        ASSERT_EQ(deleted[i], i + 1);
    int count = 0;
    std::int64_t total = 0;
    ASSERT_TRUE(m_db.GetTotals(count, total));
    EXPECT_EQ(count, kInserted - kToDelete);
}

namespace {

// What the recovery's thread can do on the shared connection, made to happen exactly between a
// call's insert and the reading of its number: the number stays the call's own.
TEST_F(RecordStore, InsertsLandingBetweenARowAndItsNumberDoNotChangeTheNumber)
{
    constexpr int kCalls = 50;
    int landed = 0;
    // The hook itself calls InsertRecord, which runs the hook again; without this flag it would
    // never end.
    bool inSeam = false;
    // For the first call the row gets 1, the batch 2 to 4 and the single row 5. Asking for the
    // last number given out would then return 5 and not 1.
    m_db.setInsertSeam([&] {
        if (inSeam)
            return;
        inSeam = true;
        // A recovery batch, then a single row, as the recovery and a second box store them.
        QList<CRecordData> batch;
        for (int i = 0; i < 3; ++i)
            batch.append(makeRecord(
                QStringLiteral("2024-03-05 07:00:00"), QStringLiteral("RecData/old/%1_%2.wav").arg(landed).arg(i)));
        QList<int> batchIds;
        EXPECT_TRUE(m_db.insertRecords(batch, batchIds));
        int other = 0;
        EXPECT_TRUE(m_db.InsertRecord(
            makeRecord(QStringLiteral("2024-03-05 07:00:00"), QStringLiteral("RecData/box2/%1.wav").arg(landed)),
            other));
        ++landed;
        inSeam = false;
    });
    QList<std::pair<int, QString>> given;
    for (int i = 0; i < kCalls; ++i) {
        const QString file = QStringLiteral("RecData/live/%1.wav").arg(i);
        int id = 0;
        ASSERT_TRUE(m_db.InsertRecord(makeRecord(QStringLiteral("2024-03-06 08:00:00"), file), id));
        given.append({ id, file });
    }
    // The hook refers to variables of this test, while m_db belongs to the fixture and lives on,
    // so it is taken out.
    m_db.setInsertSeam({});
    ASSERT_EQ(landed, kCalls) << "every call had inserts land before its number was read";
    for (const auto& [id, file] : given) {
        SCOPED_TRACE(file.toStdString());
        bool found = false;
        QString stored;
        // Looks up the file under the number given; a number taken from another row would bring
        // that row's file.
        ASSERT_TRUE(m_db.GetRecordFile(id, found, stored));
        EXPECT_TRUE(found);
        EXPECT_EQ(stored, file) << "number " << id << " is another row's";
    }
}

// Record numbers are kept in 32 bits: a row id beyond them reads as its low 32 bits.
TEST_F(RecordStore, ANumberBeyondThirtyTwoBitsIsItsLowBits)
{
    // 4294967300 is 2^32 + 4, and the next number is one more. Of that the int keeps 5.
    RawConnection(m_path).exec("INSERT INTO RecordData (nID, strFile) VALUES (4294967300, 'RecData/big.wav')");
    EXPECT_EQ(insert(makeRecord(QStringLiteral("2024-03-05 07:00:00"))), 5); // 2^32 + 5
}

TEST_F(RecordStore, BatchInsertNumbersRowsInOrderWhileAnotherThreadInserts)
{
    // The recorder stores its calls one by one while the recovery adds batches.
    constexpr int kBatches = 20;
    constexpr int kPerBatch = 25;
    std::atomic<bool> batching { true };
    std::atomic<int> failures { 0 };
    // Every number the recorder is given, with the file of the call it stored.
    QList<std::pair<int, QString>> live;
    // live is filled by this thread alone and read only after the join, so it needs no lock. Its
    // calls start on 6 March, the batches on 5 March, which lets the two searches below tell them
    // apart.
    std::thread recorder([&] {
        for (int i = 0; batching; ++i) {
            int id = 0;
            const QString file = QStringLiteral("RecData/live/%1.wav").arg(i);
            if (!m_db.InsertRecord(makeRecord(QStringLiteral("2024-03-06 08:00:00"), file), id))
                ++failures;
            live.append({ id, file });
        }
    });
    QList<std::pair<int, QString>> told;
    for (int b = 0; b < kBatches; ++b) {
        QList<CRecordData> batch;
        for (int i = 0; i < kPerBatch; ++i) {
            // The names run from b0/00.wav to b19/24.wav, each used once, since a batch must not
            // repeat a file.
            batch.append(makeRecord(QStringLiteral("2024-03-05 07:00:00"),
                QStringLiteral("RecData/b%1/%2.wav").arg(b).arg(i, 2, 10, QChar(u'0'))));
        }
        // The -1 stays in front: the new numbers are appended after it.
        QList<int> batchIds { -1 };
        ASSERT_TRUE(m_db.insertRecords(batch, batchIds));
        ASSERT_EQ(batchIds.size(), kPerBatch + 1) << "appended";
        for (int i = 0; i < kPerBatch; ++i) {
            // Rows of the other thread can fall between two batches but not into one, so each
            // number is the first plus its place.
            EXPECT_EQ(batchIds[i + 1], batchIds[1] + i) << "one statement numbers without gaps";
            told.append({ batchIds[i + 1], batch[i].strFile });
        }
    }
    batching = false;
    recorder.join();
    EXPECT_EQ(failures.load(), 0);

    QList<CRecordData> all;
    SEARCH_CRITERIA_TAG everything;
    everything.strFrom = QStringLiteral("2024-03-05 00:00:00");
    everything.strTo = QStringLiteral("2024-03-05 23:59:59");
    ASSERT_TRUE(m_db.SearchRecords(all, everything));
    // All 500 come back, so a search is not cut to 32 as the recent list is.
    ASSERT_EQ(all.size(), told.size());
    QHash<int, QString> stored;
    for (const CRecordData& r : all)
        stored.insert(r.nID, r.strFile);
    for (const auto& [id, file] : told)
        EXPECT_EQ(stored.value(id), file) << id;
    SEARCH_CRITERIA_TAG calls;
    calls.strFrom = QStringLiteral("2024-03-06 00:00:00");
    calls.strTo = QStringLiteral("2024-03-06 23:59:59");
    QList<CRecordData> liveRows;
    ASSERT_TRUE(m_db.SearchRecords(liveRows, calls));
    ASSERT_EQ(liveRows.size(), live.size());
    QHash<int, QString> liveStored;
    for (const CRecordData& r : liveRows)
        liveStored.insert(r.nID, r.strFile);
    for (const auto& [id, file] : live)
        EXPECT_EQ(liveStored.value(id), file) << "the recorder was given another row's number: " << id;

    QList<std::pair<int, QString>> renamed;
    // replace() changes the text in place, so it works on a copy: RecData/b0/00.wav with number 7
    // becomes RecData/b0/00_ID7.wav.
    for (const auto& [id, file] : told)
        renamed.append({ id, QString(file).replace(QStringLiteral(".wav"), QStringLiteral("_ID%1.wav").arg(id)) });
    // Only the first 100 of 500 are sent, so the others show whether the update keeps to the rows
    // it was given.
    ASSERT_TRUE(m_db.updateFiles(renamed.mid(0, 100)));
    all.clear();
    ASSERT_TRUE(m_db.SearchRecords(all, everything));
    for (const CRecordData& r : all) {
        // The numbers in told rise from batch to batch, so the hundredth marks the border between
        // renamed and untouched rows.
        const bool set = r.nID <= renamed[99].first;
        EXPECT_EQ(r.strFile.contains(QStringLiteral("_ID%1.wav").arg(r.nID)), set) << qPrintable(r.strFile);
    }
}

TEST_F(RecordStore, BatchInsertRefusesUnnamedOrRepeatedFilesAndAddsNothing)
{
    struct Case {
        const char* what;
        QStringList files;
    };
    // Both batches begin with a row that could be stored. It has to be left out too, since the
    // batch goes in as a whole or not at all.
    const Case cases[] = {
        { "a row without a file", { "RecData/a.wav", "" } },
        { "the same file twice", { "RecData/a.wav", "RecData/b.wav", "RecData/a.wav" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<CRecordData> batch;
        for (const QString& file : c.files)
            batch.append(makeRecord(QStringLiteral("2024-03-05 07:00:00"), file));
        QList<int> batchIds;
        // InsertRecord answers true for a row without a file; a batch answers false instead.
        EXPECT_FALSE(m_db.insertRecords(batch, batchIds));
        EXPECT_TRUE(batchIds.isEmpty());
        int count = -1;
        std::int64_t seconds = 0;
        ASSERT_TRUE(m_db.GetTotals(count, seconds));
        EXPECT_EQ(count, 0);
    }
}

} // namespace
