/*
 * Exercises the SQLite wrapper against real database files and checks exact error texts and codes
 * as well as results. Most tests use a fixture that opens a new database holding one empty table
 * t, so row numbers and counts start from nothing. Failures go through a helper that turns a
 * thrown exception into its message, and "" means nothing was raised. Where locks or schema
 * changes matter, a second raw connection to the same file plays the other party. Several tests
 * end with a close, because a close that succeeds shows that no statement was left unfinalized.
 */
#include "recorder/store/CppSQLite3.h"

#include "store/StoreTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <functional>
#include <thread>

using storetest::RawConnection;

namespace {

// Runs the call and returns the text of the CppSQLite3Exception it raised ("" if none).
QString raisedMessage(const std::function<void()>& call, int* code = nullptr)
{
    // Only the wrapper's own exception is caught; another type passes through and fails the test.
    try {
        call();
    } catch (const CppSQLite3Exception& e) {
        // The code is written only when something was raised, so a reused variable keeps its
        // earlier value after a call that succeeds.
        if (code)
            *code = e.code();
        return e.message();
    }
    return QString();
}

class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its
        // database.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("test.db"));
        m_db.open(m_path);
        // Rows may leave out nID, which SQLite then assigns, and u, because NULLs do not collide
        // under UNIQUE.
        m_db.execute(QStringLiteral("CREATE TABLE t (nID INTEGER PRIMARY KEY, n INTEGER, s TEXT, u TEXT UNIQUE)"));
    }

    // Members are destroyed in reverse order, so the connection goes before the folder holding its
    // file is removed.
    QTemporaryDir m_dir;
    QString m_path;
    CppSQLite3DB m_db;
};

} // namespace

TEST(CppSQLite3Exception, CodeNamesAndMessageText)
{
    struct Case {
        int code;
        const char* name;
    };
    // The codes sit on both sides of each gap: 25 is named and 26 is not, 101 is named and 102 is
    // not, and 1000 stands alone between two unknown neighbours. Negative codes must be handled
    // too.
    const Case cases[] = {
        { 0, "SQLITE_OK" },
        { 1, "SQLITE_ERROR" },
        { 17, "SQLITE_SCHEMA" },
        { 25, "SQLITE_RANGE" },
        { 26, "UNKNOWN_ERROR" },
        { 99, "UNKNOWN_ERROR" },
        { 100, "SQLITE_ROW" },
        { 101, "SQLITE_DONE" },
        { 102, "UNKNOWN_ERROR" },
        { 999, "UNKNOWN_ERROR" },
        { 1000, "CPPSQLITE_ERROR" },
        { 1001, "UNKNOWN_ERROR" },
        { -1, "UNKNOWN_ERROR" },
        { INT_MIN, "UNKNOWN_ERROR" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CppSQLite3Exception::codeName(c.code), QLatin1String(c.name));
        const CppSQLite3Exception e(c.code, QStringLiteral("detail"));
        // For code 17 this expects "SQLITE_SCHEMA[17]: detail".
        EXPECT_EQ(e.message(), QStringLiteral("%1[%2]: detail").arg(QLatin1String(c.name)).arg(c.code));
    }
    // The detail is taken literally and may be absent; copies keep the text.
    EXPECT_EQ(CppSQLite3Exception(5, QStringLiteral("100% %s %1")).message(), "SQLITE_BUSY[5]: 100% %s %1");
    // Without a detail the message still ends in the colon and space.
    const CppSQLite3Exception original(5);
    const CppSQLite3Exception copy = original;
    EXPECT_EQ(copy.message(), "SQLITE_BUSY[5]: ");
    EXPECT_EQ(copy.code(), 5);
}

TEST(CppSQLite3DB, WithoutAConnectionEveryStatementSaysDatabaseNotOpen)
{
    CppSQLite3DB db;
    const std::function<void()> calls[] = {
        [&] { db.execute(QStringLiteral("SELECT 1")); },
        [&] { db.executeWithValues(QStringLiteral("SELECT ?"), { 1 }); },
        [&] { db.query(QStringLiteral("SELECT 1")); },
        [&] { db.queryWithValues(QStringLiteral("SELECT ?"), { QStringLiteral("x") }); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        // Reset for each call, so that a code left by the previous one cannot pass for this one's.
        int code = 0;
        EXPECT_EQ(raisedMessage(calls[i], &code), "CPPSQLITE_ERROR[1000]: Database not open");
        EXPECT_EQ(code, 1000);
    }
    EXPECT_NO_THROW(db.close()); // closing a closed connection does nothing
}

TEST(CppSQLite3DB, OpenFailureCarriesSqliteCodeAndText)
{
    CppSQLite3DB db;
    // The fixture's connection keeps this default, and the lock test at the end relies on it
    // outlasting a lock held for about 100 ms.
    EXPECT_EQ(db.busyTimeout(), 60000);
    int code = 0;
    // SQLite creates a missing file but not a missing folder, so this open cannot succeed.
    EXPECT_EQ(raisedMessage([&] { db.open(QStringLiteral("/nonexistent-folder/x.db")); }, &code),
        "SQLITE_CANTOPEN[14]: unable to open database file");
    EXPECT_EQ(code, 14);
    EXPECT_FALSE(db.isOpen());
}

// sqlite3_threadsafe tells how the library was built: 1 is serialized, 2 is multi-thread and 0 has
// no mutexes. A library built differently would fail here rather than in a rare race.
TEST(CppSQLite3DB, RunsInSerializedThreadingMode)
{
    // The connection is shared by the GUI, recycling and totals threads.
    EXPECT_EQ(sqlite3_threadsafe(), 1);
}

TEST_F(Connection, QueryWithoutRowsIsAtEndAtOnce)
{
    CppSQLite3Query q = m_db.query(QStringLiteral("SELECT * FROM t"));
    EXPECT_TRUE(q.atEnd());
    // The columns come from the compiled statement, so they are known even when there is no row.
    EXPECT_EQ(q.columnCount(), 4);
}

TEST_F(Connection, NullReadsAsZeroAndEmptyText)
{
    // A sum over an empty table is NULL.
    CppSQLite3Query q = m_db.query(QStringLiteral("SELECT count(nID), sum(n), max(s) FROM t"));
    // An aggregate without GROUP BY yields one row even over an empty table: the count is 0, while
    // the sum and the maximum are NULL.
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(q.intAt(0), 0);
    EXPECT_EQ(q.intAt(1), 0);
    EXPECT_EQ(q.int64At(1), 0);
    EXPECT_EQ(q.textAt(2), QString());
    EXPECT_TRUE(q.textAt(2).isEmpty());
}

TEST_F(Connection, ColumnLookupsAreExactAndChecked)
{
    m_db.execute(QStringLiteral("INSERT INTO t (n, s) VALUES (7, 'x')"));
    CppSQLite3Query q = m_db.query(QStringLiteral("SELECT nID, n, s FROM t"));
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(q.columnIndex(u"nID"), 0);
    EXPECT_EQ(q.columnIndex(u"s"), 2);

    const QString badName = QStringLiteral("CPPSQLITE_ERROR[1000]: Invalid field name requested");
    // SQLite ignores case in column names, but this lookup does not: "nid" fails although nID is
    // in the result.
    for (const char16_t* name : { u"nid", u"NID", u"S", u"", u"missing" }) {
        SCOPED_TRACE(QString::fromUtf16(name).toStdString());
        EXPECT_EQ(raisedMessage([&] { q.columnIndex(name); }), badName);
    }
    const QString badIndex = QStringLiteral("CPPSQLITE_ERROR[1000]: Invalid field index requested");
    // With three columns the valid indexes are 0 to 2, so -1 and 3 are the nearest bad ones.
    for (int index : { -1, 3, INT_MAX, INT_MIN }) {
        SCOPED_TRACE(index);
        EXPECT_EQ(raisedMessage([&] { q.intAt(index); }), badIndex);
        EXPECT_EQ(raisedMessage([&] { q.int64At(index); }), badIndex);
        EXPECT_EQ(raisedMessage([&] { q.textAt(index); }), badIndex);
    }
    // A rejected lookup leaves the cursor on its row, unlike a failed advance, which releases it.
    EXPECT_EQ(q.intAt(1), 7);
    EXPECT_EQ(q.textAt(2), "x");
}

TEST_F(Connection, CursorWithoutStatementSaysNullVirtualMachinePointer)
{
    // A cursor can be without a statement in three ways: released, moved from, or default
    // constructed. All three must behave the same.
    CppSQLite3Query released = m_db.query(QStringLiteral("SELECT 1"));
    released.release();
    CppSQLite3Query source = m_db.query(QStringLiteral("SELECT 1"));
    CppSQLite3Query taker = std::move(source);
    CppSQLite3Query empty;

    const QString nullVm = QStringLiteral("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    // NOLINTNEXTLINE(bugprone-use-after-move): what a moved-from cursor does is the point
    for (CppSQLite3Query* q : { &released, &source, &empty }) {
        EXPECT_EQ(raisedMessage([&] { q->atEnd(); }), nullVm);
        EXPECT_EQ(raisedMessage([&] { q->advance(); }), nullVm);
        // "1" is the name SQLite gives the column of SELECT 1, so it is the missing statement that
        // raises here and not an unknown name.
        EXPECT_EQ(raisedMessage([&] { q->columnIndex(u"1"); }), nullVm);
        EXPECT_EQ(raisedMessage([&] { q->intAt(0); }), nullVm);
        EXPECT_EQ(raisedMessage([&] { q->textAt(0); }), nullVm);
        // Releasing a cursor that holds nothing is allowed, so clean-up code need not check first.
        EXPECT_NO_THROW(q->release());
    }
    EXPECT_EQ(taker.intAt(0), 1);
}

TEST_F(Connection, AdvanceWalksRowsAndStaysAtEnd)
{
    m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (1), (2), (3)"));
    CppSQLite3Query q = m_db.query(QStringLiteral("SELECT n FROM t ORDER BY n"));
    QList<int> seen;
    // A new cursor already stands on its first row, so the loop reads before it advances;
    // advancing first would lose the 1.
    for (; !q.atEnd(); q.advance())
        seen << q.intAt(0);
    EXPECT_EQ(seen, (QList<int> { 1, 2, 3 }));
    // Stepping a finished statement again would start it over and hold a read lock that
    // keeps every other connection from writing.
    q.advance();
    EXPECT_TRUE(q.atEnd());
    // q is still alive here, so the insert also shows that a finished cursor blocks no writer even
    // before it is released.
    RawConnection other(m_path);
    EXPECT_EQ(other.exec("INSERT INTO t (n) VALUES (4)", false), SQLITE_OK);
}

TEST_F(Connection, BoundValuesAreStoredLiterally)
{
    const QString texts[] = {
        QStringLiteral("it's"),
        QStringLiteral("say \"hi\"; then"),
        QStringLiteral("'); DROP TABLE t; --"),
        QStringLiteral("100% _done_ \\"),
        QString::fromUtf8("通话录音 — Überprüfung"),
        QString::fromUtf8("\xF0\x9F\x93\x9E phone"), // outside the BMP: a surrogate pair in UTF-16
        QString(QStringLiteral("nul")) + QChar(0) + QStringLiteral("inside"),
        QString(),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // RETURNING hands back the new row number through a query. The temporary cursor dies at
        // the end of this statement, so the INSERT is over before the SELECT below starts.
        const int id = m_db.queryWithValues(QStringLiteral("INSERT INTO t (n, s) VALUES (?, ?) RETURNING nID"),
                               { int(text.size()), text })
                           .intAt(0);
        CppSQLite3Query q = m_db.queryWithValues(QStringLiteral("SELECT s, n, typeof(s) FROM t WHERE nID = ?"), { id });
        ASSERT_FALSE(q.atEnd());
        // The text with the NUL is 3 + 1 + 6 = 10 units long; a bind or read that stopped at the
        // NUL would give "nul" and fail here.
        EXPECT_EQ(q.textAt(0), text);
        EXPECT_EQ(q.intAt(1), text.size());
        EXPECT_EQ(q.textAt(2), "text"); // an empty text is bound as text, not NULL
    }
    // Table t must still be in the schema after the text that contains DROP TABLE was stored.
    EXPECT_EQ(m_db.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 't'")).intAt(0), 1);

    for (std::int32_t n : { INT32_MIN, -1, 0, INT32_MAX }) {
        SCOPED_TRACE(n);
        // The second value is bound as text, and "+ 0" makes SQLite turn it into a number. Both
        // ends of the 32-bit range must survive either way.
        CppSQLite3Query q = m_db.queryWithValues(QStringLiteral("SELECT ?, ? + 0"), { n, QString::number(n) });
        EXPECT_EQ(q.intAt(0), n);
        EXPECT_EQ(q.intAt(1), n);
    }
}

TEST_F(Connection, AReturnedRowNumberReadsAsItsLowThirtyTwoBits)
{
    // Row numbers have 64 bits, but intAt keeps only the low 32.
    EXPECT_EQ(
        m_db.query(QStringLiteral("INSERT INTO t (nID) VALUES (4294967301) RETURNING nID")).intAt(0), 5); // 2^32 + 5
    // SQLite assigns one more than the largest row number, 4294967302, whose low 32 bits are 6.
    EXPECT_EQ(m_db.query(QStringLiteral("INSERT INTO t (n) VALUES (1) RETURNING nID")).intAt(0), 6);
}

TEST_F(Connection, ATransactionIsAllOrNothing)
{
    // A statement that fails inside rolls back what came before it in the transaction.
    EXPECT_THROW(m_db.transaction([&] {
        m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (1)"));
        m_db.execute(QStringLiteral("INSERT INTO nowhere (n) VALUES (2)"));
    }),
        CppSQLite3Exception);
    // The first insert had succeeded by itself, so a count of 0 can only come from the rollback.
    EXPECT_EQ(m_db.query(QStringLiteral("SELECT count(*) FROM t")).intAt(0), 0);

    // The commit's failure rolls back too: here the deferred key check at the end.
    m_db.execute(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    m_db.execute(QStringLiteral("CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));
    m_db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    EXPECT_THROW(m_db.transaction([&] {
        m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (3)"));
        // No parent 99 exists, yet this insert succeeds because the check is deferred to the
        // commit. SQLite keeps the transaction open after such a failed commit, so it has to be
        // rolled back explicitly.
        m_db.execute(QStringLiteral("INSERT INTO child (p) VALUES (99)"));
    }),
        CppSQLite3Exception);
    EXPECT_EQ(m_db.query(QStringLiteral("SELECT count(*) FROM t")).intAt(0), 0);

    // SQLite refuses a BEGIN inside an open transaction, so this also shows that neither failure
    // above left one behind.
    m_db.transaction([&] {
        m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (5)"));
        m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (6)"));
    });
    EXPECT_EQ(m_db.query(QStringLiteral("SELECT group_concat(n) FROM t")).textAt(0), "5,6");
}

TEST_F(Connection, FailedStatementsRaiseAndLeaveNothingUnfinalized)
{
    m_db.execute(QStringLiteral("INSERT INTO t (u) VALUES ('taken')"));
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
        const char* message;
    };
    // abs(-9223372036854775808) overflows because the smallest 64-bit integer has no positive
    // counterpart. It compiles and fails only when run, which separates step errors from compile
    // errors.
    const Case cases[] = {
        { "constraint fails in the step",
            [&] {
                // The wrapper reports the general code 1 here, not SQLite's constraint code 19, so
                // only the text tells a duplicate from other errors.
                m_db.executeWithValues(QStringLiteral("INSERT INTO t (u) VALUES (?)"), { QStringLiteral("taken") });
            },
            1, "SQLITE_ERROR[1]: UNIQUE constraint failed: t.u" },
        { "runtime error in the step",
            [&] { m_db.execute(QStringLiteral("UPDATE t SET n = abs(-9223372036854775808)")); }, 1,
            "SQLITE_ERROR[1]: integer overflow" },
        { "compile error", [&] { m_db.execute(QStringLiteral("INSERT INTO nowhere VALUES (1)")); }, 1,
            "SQLITE_ERROR[1]: no such table: nowhere" },
        { "more values than placeholders",
            [&] {
                // The second value has no placeholder to go to, so binding fails before the UPDATE
                // runs.
                m_db.executeWithValues(QStringLiteral("UPDATE t SET n = ?"), { 1, 2 });
            },
            25, "SQLITE_RANGE[25]: column index out of range" },
        { "query compile error", [&] { m_db.query(QStringLiteral("SELEC 1")); }, 1,
            "SQLITE_ERROR[1]: near \"SELEC\": syntax error" },
        { "query binding error", [&] { m_db.queryWithValues(QStringLiteral("SELECT 1"), { 1 }); }, 25,
            "SQLITE_RANGE[25]: column index out of range" },
        { "query fails in the first step", [&] { m_db.query(QStringLiteral("SELECT abs(-9223372036854775808)")); }, 1,
            "SQLITE_ERROR[1]: integer overflow" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int code = 0;
        EXPECT_EQ(raisedMessage(c.call, &code), QString::fromUtf8(c.message));
        EXPECT_EQ(code, c.code);
    }
    // A statement left behind would make the close fail with SQLITE_BUSY.
    EXPECT_NO_THROW(m_db.close());
}

TEST_F(Connection, AdvanceFailureReleasesTheCursor)
{
    m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (1), (2)"));
    // Row 1 evaluates to 1 and row 2 overflows, so the query itself succeeds and the error comes
    // from advance.
    CppSQLite3Query q
        = m_db.query(QStringLiteral("SELECT CASE n WHEN 2 THEN abs(-9223372036854775808) ELSE n END FROM t"));
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(q.intAt(0), 1);
    EXPECT_EQ(raisedMessage([&] { q.advance(); }), "SQLITE_ERROR[1]: integer overflow");
    // atEnd raises instead of returning true, so a loop cannot take a failed read for the end of
    // the rows.
    EXPECT_EQ(raisedMessage([&] { q.atEnd(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_NO_THROW(m_db.close());
}

TEST_F(Connection, AssigningACursorFinalizesTheOldStatement)
{
    m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (1), (2)"));
    CppSQLite3Query q = m_db.query(QStringLiteral("SELECT n, s FROM t ORDER BY n"));
    ASSERT_FALSE(q.atEnd());
    // Looking the name up before the assignment matters: positions remembered from this statement
    // would give 1 for s, while the next statement has it at 0.
    EXPECT_EQ(q.columnIndex(u"s"), 1);
    q = m_db.query(QStringLiteral("SELECT s, n FROM t ORDER BY n DESC"));
    // Column names are those of the statement taken over, not of the one it replaced.
    EXPECT_EQ(q.columnIndex(u"s"), 0);
    EXPECT_EQ(q.intAt(q.columnIndex(u"n")), 2);
    q = std::move(q); // self-assignment keeps the statement
    EXPECT_EQ(q.intAt(1), 2);
    q.release();
    // Had the first statement survived the assignment, the close would fail.
    EXPECT_NO_THROW(m_db.close());
}

TEST_F(Connection, CloseWithALiveCursorFailsAndKeepsTheConnection)
{
    CppSQLite3Query q = m_db.query(QStringLiteral("SELECT 1"));
    int code = 0;
    EXPECT_EQ(raisedMessage([&] { m_db.close(); }, &code),
        "SQLITE_BUSY[5]: unable to close due to unfinalized statements or unfinished backups");
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(m_db.isOpen());
    // The temporary cursor is gone at the end of this line, so q alone still stands in the way of
    // the close.
    EXPECT_EQ(m_db.query(QStringLiteral("SELECT 2")).intAt(0), 2);
    q.release();
    EXPECT_NO_THROW(m_db.close());
    EXPECT_FALSE(m_db.isOpen());
}

TEST_F(Connection, CursorMayOutliveItsConnection)
{
    // Destruction never throws: the connection closes once the cursor is gone.
    auto db = std::make_unique<CppSQLite3DB>();
    db->open(m_path);
    CppSQLite3Query q = db->query(QStringLiteral("SELECT 41 + 1"));
    // Unlike close, which raises while a cursor is alive, destroying the connection leaves q's row
    // readable.
    db.reset();
    EXPECT_EQ(q.intAt(0), 42);
}

TEST_F(Connection, SchemaChangedByAnotherConnectionIsCompiledAgain)
{
    m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (1)"));
    RawConnection other(m_path);

    // Our connection has the old schema loaded; the other adds a column behind its back.
    other.exec("ALTER TABLE t ADD COLUMN extra INTEGER DEFAULT 7");
    CppSQLite3Query q = m_db.query(QStringLiteral("SELECT * FROM t"));
    ASSERT_FALSE(q.atEnd());
    // The star has to expand against the new schema, 4 + 1 = 5 columns; a stale compilation would
    // give 4.
    EXPECT_EQ(q.columnCount(), 5);
    EXPECT_EQ(q.intAt(q.columnIndex(u"extra")), 7);
    // While q stands on a row it holds a read lock, which would block the other connection's
    // CREATE TABLE below.
    q.release();

    other.exec("CREATE TABLE unrelated (x)");
    // Any schema change makes compiled statements stale, even one that does not touch t. The bound
    // 2 and 8 must still reach the row when the statement is compiled again.
    EXPECT_EQ(m_db.executeWithValues(QStringLiteral("INSERT INTO t (n, extra) VALUES (?, ?)"), { 2, 8 }), 0);
    EXPECT_EQ(other.number("SELECT extra FROM t WHERE n = 2"), 8);

    other.exec("CREATE INDEX t_n ON t (n)");
    EXPECT_EQ(m_db.queryWithValues(QStringLiteral("SELECT count(*) FROM t WHERE n >= ?"), { 1 }).intAt(0), 2);
}

TEST_F(Connection, LockedDatabaseIsWaitedForThenReportedBusy)
{
    RawConnection other(m_path);
    // An exclusive lock keeps out readers as well as writers, so the reads below fail too.
    other.exec("BEGIN EXCLUSIVE");

    // With no time to wait, a write and a read both fail loudly instead of pretending success,
    // also once the schema is known and only the step meets the lock.
    CppSQLite3DB impatient;
    // Set before open, so the value has to carry over to the connection made afterwards.
    impatient.setBusyTimeout(0);
    impatient.open(m_path);
    int code = 0;
    EXPECT_EQ(raisedMessage([&] { impatient.execute(QStringLiteral("INSERT INTO t (n) VALUES (1)")); }, &code),
        "SQLITE_BUSY[5]: database is locked");
    other.exec("COMMIT");
    // With the lock gone, this query loads the schema. Its cursor dies at once, which frees the
    // read lock and lets the next BEGIN EXCLUSIVE succeed.
    impatient.query(QStringLiteral("SELECT * FROM t"));
    other.exec("BEGIN EXCLUSIVE");
    EXPECT_EQ(raisedMessage([&] { impatient.execute(QStringLiteral("INSERT INTO t (n) VALUES (1)")); }, &code),
        "SQLITE_BUSY[5]: database is locked");
    EXPECT_EQ(code, 5);
    EXPECT_EQ(raisedMessage([&] { impatient.query(QStringLiteral("SELECT * FROM t")); }, &code),
        "SQLITE_BUSY[5]: database is locked");
    EXPECT_NO_THROW(impatient.close());

    // With the default wait, the write goes through once the other connection lets go.
    std::atomic<bool> waiting { false };
    std::thread releaser([&] {
        // Holds the countdown until the main thread is about to write, so the 100 ms are not used
        // up by thread start-up.
        while (!waiting)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.exec("COMMIT");
    });
    waiting = true;
    EXPECT_EQ(m_db.execute(QStringLiteral("INSERT INTO t (n) VALUES (5)")), 0);
    // The releaser uses the other connection, so it must finish before that connection is queried
    // below.
    releaser.join();
    EXPECT_EQ(other.number("SELECT count(*) FROM t WHERE n = 5"), 1);
}
