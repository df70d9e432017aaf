// The desk's own plays, exports, deletes and holds reach the archive's access log, under the
// station's name and the desktop's user, in the same chain as the portal's entries: also those
// done while the server was away, and each once, however often it is sent.
#include "StationFixture.h"
#include "archive/ArchiveTestSupport.h"

#include "recorder/archive/AccessLog.h"
#include "recorder/archive/ArchiveRecording.h"

#include <QTemporaryDir>

namespace shelltest {
namespace {

using namespace std::chrono_literals;

// Runs a station that sends to a real archive. The archive is named through an environment
// variable, which holds for the whole process, so TearDown clears it: a station in a later test
// would otherwise send to a database that is gone.
class StationAccessLogTest : public StationTest {
protected:
    void TearDown() override
    {
        StationTest::TearDown();
        qunsetenv("ZEV100RS_ARCHIVE");
    }
    Station& startArchivingStation(const QString& connection)
    {
        // Set before the station is made, so it is there however early the station reads it.
        qputenv("ZEV100RS_ARCHIVE", connection.toUtf8());
        StationSettings s = settings();
        // Short times let a test see within moments that the server went away or came back.
        s.archive.retryBase = 50ms;
        s.archive.retryLimit = 200ms;
        s.archive.pollPeriod = 100ms;
        s.archive.reportPeriod = 100ms;
        m_station = std::make_unique<Station>(s);
        m_current = m_station.get();
        EXPECT_TRUE(m_station->open());
        m_station->start();
        return *m_station;
    }
    // Counts the entries still waiting in the station's own database file. They can be read there
    // while the archive is down.
    long long accessSpooled() const { return m_folder.sqlNumber("SELECT count(*) FROM AccessSpool"); }
    // One of the portal's entries, as its writer appends them.
    static bool portalEntry(const QString& connection, const QString& action)
    {
        // Opens a connection of its own for each entry and goes around the station, so the two
        // writers share nothing but the log.
        archive::PgConnection db;
        archive::AccessEntry e;
        e.source = QStringLiteral("portal");
        e.actor = QStringLiteral("auditor1");
        e.action = action;
        e.address = QStringLiteral("192.0.2.7");
        return db.open(connection) && archive::appendAccess(db, e).has_value();
    }
};

TEST_F(StationAccessLogTest, TheDesksActionsDoneWhileTheArchiveIsAwayArriveOnceInThePortalsChain)
{
    // The test stops and starts the server, so it needs one that no other test is using.
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    archivetest::ScratchDatabase archive(server.connection());
    Station& s = startArchivingStation(archive.connection());
    QList<int> digested;
    QObject::connect(&s, &Station::recordingDigested, &s, [&](int nID, const QString&) { digested << nID; });
    ASSERT_TRUE(call(2));
    ASSERT_TRUE(call(3));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return digested.size() == 2; }));
    // Both recordings are digested and in the archive before the server goes, which leaves the
    // desk's actions as the thing to be delivered later.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0; }, 20s));
    ASSERT_TRUE(portalEntry(archive.connection(), QStringLiteral("login")));
    QList<CRecordData> records = s.recentRecords();
    ASSERT_EQ(records.size(), 2);
    // The order in which recentRecords() lists them is not relied on: first is the recording with
    // the lower ID.
    std::sort(records.begin(), records.end(), [](const CRecordData& a, const CRecordData& b) { return a.nID < b.nID; });
    const CRecordData first = records[0];
    const CRecordData second = records[1];

    ASSERT_TRUE(server.down());
    QTemporaryDir plain;
    QTemporaryDir proof;
    s.playStarted(first);
    ASSERT_TRUE(s.exportRecordings(records, plain.path()).problems.isEmpty());
    ASSERT_TRUE(s.exportRecordingsWithProof({ second }, proof.path()).ok());
    ASSERT_EQ(s.setHold({ second }, true), QList<int> { second.nID });
    ASSERT_EQ(s.setHold({ second }, false), QList<int> { second.nID });
    ASSERT_EQ(s.deleteRecordings({ first }).deleted, QList<int> { first.nID });
    // One play, two for the plain export of two recordings, one for the export with proof, one
    // hold, one release and one delete make 7.
    EXPECT_EQ(accessSpooled(), 7) << "every one waits in the station's file";
    // As if the archive had taken them and its answer never came back: they go again.
    ASSERT_TRUE(m_folder.sql(QStringLiteral("CREATE TABLE SentOnce AS SELECT * FROM AccessSpool")));

    ASSERT_TRUE(server.up());
    // The connection that the scratch database held was lost when the server stopped.
    ASSERT_TRUE(archive.reopen());
    // The first delivery has to be complete before the copies go in; otherwise the two could mix
    // and there would be no second sending to test.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return accessSpooled() == 0; }, 20s));
    // Puts the saved entries back with the same strKey values, by which the archive can tell that
    // it has them already.
    ASSERT_TRUE(
        m_folder.sql(QStringLiteral("INSERT INTO AccessSpool (strKey, strTime, strUser, strAction, "
                                    "strStation, nID, strStartTime, strDetail) SELECT strKey, strTime, "
                                    "strUser, strAction, strStation, nID, strStartTime, strDetail FROM SentOnce")));
    // The rows were written behind the station's back, so it is asked to send now.
    s.sendToArchiveNow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return accessSpooled() == 0; }, 20s));
    ASSERT_TRUE(portalEntry(archive.connection(), QStringLiteral("logout")));

    const QString name = s.archiveTarget().station;
    const QString user = StationAccessLog::desktopUser();
    ASSERT_FALSE(user.isEmpty());
    struct Expected {
        const char* action;
        CRecordData record;
        QString detailEnd; // after the desk's time
    };
    const QString plainDetail = QStringLiteral("Z; to ") + plain.path();
    const QString proofDetail = QStringLiteral("Z; with proof to ") + proof.path();
    const QString none = QStringLiteral("Z");
    // In the order the desk did them, which is also the order expected in the log. The plain
    // export gives one entry per recording, in the order of the list passed to it.
    const std::vector<Expected> expected {
        { "play", first, none },
        { "export", first, plainDetail },
        { "export", second, plainDetail },
        { "export", second, proofDetail },
        { "hold", second, none },
        { "release", second, none },
        { "delete", first, none },
    };
    const archive::PgResult log = archive.query(
        "SELECT source, actor, action, station, record_id, start_time, detail FROM access_log ORDER BY id");
    // 7 actions and the portal's login and logout make 9 rows. A repeated entry from the second
    // sending would show here as a higher count.
    ASSERT_EQ(log.rows(), int(expected.size()) + 2) << "each once, between the portal's two";
    EXPECT_EQ(log.text(0, 0), QStringLiteral("portal"));
    EXPECT_EQ(log.text(log.rows() - 1, 0), QStringLiteral("portal"));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& want = expected[i];
        SCOPED_TRACE(want.action);
        // Row 0 is the portal's login, so the first action is in row 1.
        const int row = int(i) + 1;
        std::int64_t startTime = 0;
        // The station keeps the start as local text and the archive as a number, so the text is
        // converted before the two are compared.
        ASSERT_TRUE(archive::startTimeFromLocal(want.record.strStartTime, startTime));
        EXPECT_EQ(log.text(row, 0), name);
        EXPECT_EQ(log.text(row, 1), user);
        EXPECT_EQ(log.text(row, 2), QString::fromUtf8(want.action));
        EXPECT_EQ(log.text(row, 3), name);
        EXPECT_EQ(log.number(row, 4), want.record.nID);
        EXPECT_EQ(log.number(row, 5), startTime);
        // The time of the action is not known to the test, so the detail is checked at its
        // beginning and its end: at the desk 20..., then Z and, for an export, the folder.
        EXPECT_TRUE(log.text(row, 6).startsWith(QStringLiteral("at the desk 20"))) << log.text(row, 6).toStdString();
        EXPECT_TRUE(log.text(row, 6).endsWith(want.detailEnd)) << log.text(row, 6).toStdString();
    }

    // The check --verify-log runs finds the mixed chain whole.
    archive::PgConnection db;
    ASSERT_TRUE(db.open(archive.connection()));
    const std::optional<archive::ChainCheck> check = archive::verifyAccessLog(db);
    ASSERT_TRUE(check);
    // The number of entries shows that the check went through all the rows and did not stop early;
    // an empty firstBroken says that every link held.
    EXPECT_EQ(check->entries, log.rows());
    EXPECT_FALSE(check->firstBroken) << check->why.toStdString();
}

} // namespace
} // namespace shelltest
