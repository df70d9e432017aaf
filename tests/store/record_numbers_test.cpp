#include "recorder/store/RecordDatabase.h"

#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using storetest::RawConnection;

namespace {

// The record table as the first template made it, before the caller's name was kept.
constexpr char kVersion1Tables[] = R"(
PRAGMA user_version = 1;
CREATE TABLE RecordData (
    nID INTEGER PRIMARY KEY AUTOINCREMENT, nChannel INTEGER DEFAULT 0, strExt TEXT DEFAULT '',
    strName TEXT DEFAULT '', strStartTime TEXT DEFAULT '', nTimeLength INTEGER DEFAULT 0,
    strCallerID TEXT DEFAULT '', strDTMF TEXT DEFAULT '', strMemo TEXT, strFile TEXT DEFAULT '',
    nType INTEGER DEFAULT 0, strCalleeID TEXT, nMark INTEGER DEFAULT 0);
CREATE INDEX RecordData_StartTime ON RecordData (strStartTime);
CREATE TABLE DOraConfig (nID INTEGER PRIMARY KEY, strDOraIP TEXT DEFAULT '', nDOraType INTEGER DEFAULT 0,
    nChannel INTEGER DEFAULT 1, strExt TEXT DEFAULT '', strName TEXT DEFAULT '', nRecordMode INTEGER DEFAULT 0,
    nRecStopDelaySec INTEGER DEFAULT 5, nFileFormat INTEGER DEFAULT 1, nNoticeEnable INTEGER DEFAULT 0,
    nNoticeVolume INTEGER DEFAULT 3);
INSERT INTO DOraConfig (nID, strName) VALUES (1, 'ZEV100');
CREATE TABLE SystemConfig (nID INTEGER PRIMARY KEY, strName TEXT NOT NULL UNIQUE, strValue TEXT DEFAULT '');
INSERT INTO SystemConfig (strName, strValue) VALUES ('Threshold', '2048');
INSERT INTO RecordData (nChannel, strName, strStartTime, nTimeLength, strCallerID, strDTMF, strMemo, strFile, nMark)
    VALUES (1, 'ZEV100', '2023-12-01 09:00:00', 61, '5551234567', '12#', 'old call', 'RecData/20231201/a.mp3', 1);
INSERT INTO RecordData (nChannel, strName, strStartTime, nTimeLength, strFile)
    VALUES (1, 'ZEV100', '2023-12-01 10:00:00', 5, 'RecData/20231201/b.mp3');
)";

CRecordData call(const QString& start, const QString& caller, const QString& callee, const QString& digits)
{
    CRecordData r;
    r.nChannel = 1;
    r.strName = QStringLiteral("ZEV100");
    r.strStartTime = start;
    r.nTimeLength = 30;
    r.strCallerID = caller;
    r.strCalleeID = callee;
    r.strDTMF = digits;
    r.strFile = QStringLiteral("RecData/x_%1.wav").arg(start.right(2));
    return r;
}

QList<int> ids(const QList<CRecordData>& records)
{
    QList<int> result;
    for (const CRecordData& r : records)
        result << r.nID;
    return result;
}

} // namespace

TEST(RecordSchema, AnOlderFileGainsTheNameColumnInPlaceAndKeepsEveryRow)
{
    testsupport::ScopedMessageBoxRecorder boxes;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DOraData.fdb"));
    {
        RawConnection raw(path);
        raw.exec(kVersion1Tables);
    }
    {
        CRecordDatabase db;
        ASSERT_TRUE(db.Open(path));
        QList<CRecordData> rows;
        ASSERT_TRUE(db.GetRecentRecords(rows));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].strCallerID, "5551234567");
        EXPECT_EQ(rows[1].strDTMF, "12#");
        EXPECT_EQ(rows[1].strMemo, "old call");
        EXPECT_TRUE(rows[1].bMark);
        EXPECT_EQ(rows[1].nTimeLength, 61);
        EXPECT_EQ(rows[1].strCallerName, "");

        CRecordData added = call(QStringLiteral("2024-01-02 03:04:05"), QStringLiteral("0301234567"), {}, {});
        added.strCallerName = QStringLiteral("Ann O'Neil");
        int id = 0;
        ASSERT_TRUE(db.InsertRecord(added, id));
        EXPECT_EQ(id, 3);
    }
    // Opening again changes nothing and asks nothing.
    {
        CRecordDatabase db;
        ASSERT_TRUE(db.Open(path));
        QList<CRecordData> rows;
        ASSERT_TRUE(db.GetRecentRecords(rows));
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0].strCallerName, "Ann O'Neil");
    }
    EXPECT_EQ(boxes->texts(), QStringList());
    RawConnection raw(path);
    EXPECT_EQ(raw.number("PRAGMA user_version"), 3);
    EXPECT_EQ(raw.number("SELECT count(*) FROM pragma_table_info('RecordData') WHERE name = 'strCallerName'"), 1);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    // The template the build makes has the same table as an upgraded file.
    RawConnection made(storetest::builtTemplate());
    const std::string columns = "SELECT group_concat(name || ' ' || type || ' ' || ifnull(dflt_value, ''), ', ') "
                                "FROM pragma_table_info('RecordData')";
    EXPECT_EQ(raw.text(columns), made.text(columns));
}

TEST(RecordSchema, NumbersAndNamesAreStoredAndReadBack)
{
    testsupport::ScopedMessageBoxRecorder boxes;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DOraData.fdb"));
    ASSERT_TRUE(QFile::copy(storetest::builtTemplate(), path));
    CRecordDatabase db;
    ASSERT_TRUE(db.Open(path));
    CRecordData r = call(QStringLiteral("2024-01-02 03:04:05"), QStringLiteral("out of area"),
        QStringLiteral("5551234"), QStringLiteral("5551234*9#"));
    r.strCallerName = QString::fromUtf8("M\xc3\xbcller & S\xc3\xb8n");
    int id = 0;
    ASSERT_TRUE(db.InsertRecord(r, id));
    QList<CRecordData> rows;
    ASSERT_TRUE(db.GetRecentRecords(rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].strCallerID, r.strCallerID);
    EXPECT_EQ(rows[0].strCallerName, r.strCallerName);
    EXPECT_EQ(rows[0].strCalleeID, r.strCalleeID);
    EXPECT_EQ(rows[0].strDTMF, r.strDTMF);
}

TEST(RecordSearch, ANumberIsLookedForLiterallyInCallerCalleeAndDigits)
{
    testsupport::ScopedMessageBoxRecorder boxes;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DOraData.fdb"));
    ASSERT_TRUE(QFile::copy(storetest::builtTemplate(), path));
    CRecordDatabase db;
    ASSERT_TRUE(db.Open(path));
    const CRecordData rows[] = {
        call(QStringLiteral("2024-03-05 07:00:01"), QStringLiteral("5551234567"), {}, {}), // 1: incoming
        call(QStringLiteral("2024-03-05 07:00:02"), {}, QStringLiteral("0612345678"),
            QStringLiteral("06123456782")), // 2: outgoing, then a menu choice
        call(QStringLiteral("2024-03-05 07:00:03"), QStringLiteral("private"), {}, QStringLiteral("1234#")), // 3
        call(QStringLiteral("2024-03-05 07:00:04"), QStringLiteral("12%34"), {}, QStringLiteral("2_3")), // 4
        call(QStringLiteral("2024-03-05 07:00:05"), QStringLiteral("12534"), {}, QStringLiteral("2x3A5")), // 5
        call(QStringLiteral("2024-03-05 07:00:06"), QStringLiteral("O'Brien"), {}, {}), // 6
        call(QStringLiteral("2024-03-06 07:00:00"), QStringLiteral("5551234567"), {}, {}), // 7: out of range
    };
    for (const CRecordData& r : rows) {
        int id = 0;
        ASSERT_TRUE(db.InsertRecord(r, id));
    }
    {
        // A row from before the callee was written holds NULL there.
        RawConnection raw(path);
        raw.exec("INSERT INTO RecordData (strStartTime, strCallerID, strFile) "
                 "VALUES ('2024-03-05 07:00:07', '5559999', 'RecData/y.wav')"); // 8
    }
    ASSERT_TRUE(db.UpdateMark(3, 1));

    struct Case {
        const char* number;
        bool marked;
        QList<int> expected;
    };
    const Case cases[] = {
        { "555", false, { 8, 1 } },
        { "0612", false, { 2 } }, // callee (and digits)
        { "782", false, { 2 } }, // only in the digits
        { "1234", false, { 3, 2, 1 } },
        { "34#", false, { 3 } },
        { "2%3", false, { 4 } }, // % is no wildcard
        { "2_3", false, { 4 } }, // nor is _
        { "%", false, { 4 } },
        { "a5", false, {} }, // as typed: the digit is A
        { "A5", false, { 5 } },
        { "'", false, { 6 } },
        { "' OR '1'='1", false, {} },
        { "1234", true, { 3 } },
        { "private", false, { 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        SEARCH_CRITERIA_TAG criteria;
        criteria.strFrom = QStringLiteral("2024-03-05 00:00:00");
        criteria.strTo = QStringLiteral("2024-03-05 23:59:59");
        criteria.strNumber = QString::fromUtf8(c.number);
        criteria.bMark = c.marked;
        QList<CRecordData> found;
        ASSERT_TRUE(db.SearchRecords(found, criteria));
        EXPECT_EQ(ids(found), c.expected);
    }
    EXPECT_EQ(boxes->texts(), QStringList());
}
