// The station sends its calls to the central archive: every call arrives once, with its file's
// bytes, also when the server was away while it was stored.
#include "StationFixture.h"
#include "archive/ArchiveTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace shelltest {
namespace {

using namespace std::chrono_literals;

// Gives lower-case hex, the form that PostgreSQL's md5() returns, so the two can be compared as
// text. A file that cannot be read gives an empty string, which equals no digest.
QString fileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

// Runs a station against a real PostgreSQL archive and compares what arrives with the local rows
// and files. A test calls useArchive() before it makes the station, or leaves it out and sets the
// archive through the settings.
class StationArchiveTest : public StationTest {
protected:
    void useArchive(const QString& connection) { qputenv("ZEV100RS_ARCHIVE", connection.toUtf8()); }
    void TearDown() override
    {
        StationTest::TearDown();
        // The variable belongs to the process, and the tests below that need a station without an
        // archive rely on its being unset.
        qunsetenv("ZEV100RS_ARCHIVE");
    }
    StationSettings archiveSettings()
    {
        StationSettings s = settings();
        // After a failure the next try comes within 50 to 200 ms, so a test that brings the server
        // back need not wait long.
        s.archive.retryBase = 50ms;
        s.archive.retryLimit = 200ms;
        s.archive.pollPeriod = 100ms;
        s.archive.reportPeriod = 100ms;
        return s;
    }
    Station& startArchivingStation()
    {
        m_station = std::make_unique<Station>(archiveSettings());
        m_current = m_station.get();
        EXPECT_TRUE(m_station->open());
        m_station->start();
        return *m_station;
    }
    // Counts what is left in the station's file. The tests often ask for this together with
    // archiveWaiting(), which is the station's own idea of it; both have to reach 0 before the
    // archive is compared.
    long long spooled() const { return m_folder.sqlNumber("SELECT count(*) FROM ArchiveSpool"); }
    // Every local recording is in the archive, byte for byte, once.
    void expectArchived(archivetest::ScratchDatabase& archive)
    {
        const QList<CRecordData> local = station().recentRecords();
        // Without this an empty list would pass, as the loop below would check nothing. A failed
        // ASSERT leaves just this helper, not the test that called it.
        ASSERT_FALSE(local.isEmpty());
        for (const CRecordData& record : local) {
            const archive::PgValues key { archive::PgValue::number(record.nID) };
            EXPECT_EQ(archive.number("SELECT count(*) FROM recordings WHERE record_id = $1", key), 1) << record.nID;
            // Sending a recording again raises times_sent in its row and adds no second row, so
            // the count above could not show a repeat.
            EXPECT_EQ(archive.number("SELECT times_sent FROM recordings WHERE record_id = $1", key), 1) << record.nID;
            // The server computes the digest from the bytes it stored, and the station's side is
            // computed from the file on disk.
            EXPECT_EQ(archive.text("SELECT md5(audio) FROM recordings WHERE record_id = $1", key),
                fileMd5(station().recordingPath(record.strFile)))
                << record.nID;
        }
    }
};

TEST_F(StationArchiveTest, CallsArriveWithTheirFilesBytes)
{
    // Away until both calls are stored under their final names, so the worker's first look
    // meets each call whole and not between its row and its final name.
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    archivetest::ScratchDatabase archive(server.connection());
    // The scratch database has to be created while the server runs, so the server is stopped after
    // that and before the station starts.
    ASSERT_TRUE(server.down());
    useArchive(archive.connection());
    Station& s = startArchivingStation();
    EXPECT_FALSE(s.archiveTarget().station.isEmpty()) << "the host name by default";

    ASSERT_TRUE(call(2));
    ASSERT_TRUE(call(3));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const QList<CRecordData> stored = s.recentRecords();
        // The ID is put into the name at the end of storing, so _ID in both names means that
        // nothing about these two files will change any more.
        return stored.size() == 2 && std::all_of(stored.begin(), stored.end(), [](const CRecordData& record) {
            return record.strFile.contains(QStringLiteral("_ID"));
        });
    }));
    ASSERT_TRUE(server.up());
    // Stopping the server ended the scratch database's connection, and the comparisons below need
    // a working one.
    ASSERT_TRUE(archive.reopen());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0 && spooled() == 0; }, 20s));
    expectArchived(archive);

    // A memo typed later follows the recording.
    const CRecordData first = s.recentRecords().first();
    // The quotes show that the text arrives unchanged and is not taken for SQL on the way.
    ASSERT_TRUE(s.setMemo(first.nID, QStringLiteral("call back 'today'")));
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            return archive.text(
                       "SELECT memo FROM recordings WHERE record_id = $1", { archive::PgValue::number(first.nID) })
                == QStringLiteral("call back 'today'");
        },
        10s));

    // Deleting here leaves the archive's copy.
    s.deleteRecordings({ first });
    // Two calls were stored and one was deleted at the station, yet both are still counted here.
    EXPECT_EQ(archive.number("SELECT count(*) FROM recordings"), 2);
}

TEST_F(StationArchiveTest, CallStoredWhileTheServerIsAwayArrivesOnceItIsBack)
{
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    // Uses the server's own database and not a scratch one, so the station finds no recordings
    // table and has to set it up itself.
    useArchive(server.connection());
    Station& s = startArchivingStation();
    ASSERT_TRUE(call(2));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 1; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0 && spooled() == 0; }, 20s));
    // Lists times_sent for each recording in the order of the IDs, such as 1 after the first call
    // and 1,1 after the second. It opens a new connection each time, because one kept open would
    // not survive the stop of the server.
    const auto timesSent = [&] {
        archive::PgConnection reader;
        std::optional<archive::PgResult> sent;
        if (reader.open(server.connection()))
            sent = reader.exec("SELECT string_agg(times_sent::text, ',' ORDER BY record_id) FROM recordings");
        // A value that no list of numbers can equal, so a failed query is seen in the comparison.
        return sent ? sent->text(0, 0) : QStringLiteral("<none>");
    };
    // Sent once, or twice when a pass fell between its row and its final name.
    const QString firstSent = timesSent();

    ASSERT_TRUE(server.down());
    ASSERT_TRUE(call(3));
    // Waits for exactly 1: the first call was delivered before the outage and must not be counted
    // again.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 1; }, 10s))
        << "the status bar shows it waits";
    EXPECT_EQ(rows(), 2) << "recording never waits for the server";

    ASSERT_TRUE(server.up());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0; }, 20s));
    // If the first call was sent twice, firstSent is 2 and the list must be 2,1. The tries made
    // while the server was away may not raise either number.
    EXPECT_EQ(timesSent(), firstSent + QStringLiteral(",1")) << "none sent again for the outage";
}

TEST_F(StationArchiveTest, RecordingsFromBeforeTheArchiveGoOnlyWhenAskedAndHoldUpNoNewCall)
{
    // The file of a version without the archive: three recordings and no spool.
    for (const char* name :
        { "ArchiveSpool_NewRecording", "ArchiveSpool_FinalFile", "ArchiveSpool_Details", "ArchiveSpool_Deleted" })
        ASSERT_TRUE(m_folder.sql(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name))));
    // The triggers went first because SQLite keeps a trigger that writes to a dropped table when
    // it belongs to another table, and the next insert would then fail in it.
    ASSERT_TRUE(m_folder.sql("DROP TABLE ArchiveSpool"));
    // Removes ArchiveSendEarlier along with the other archive settings, so the station has to fall
    // back on its default.
    ASSERT_TRUE(m_folder.sql("DELETE FROM SystemConfig WHERE strName LIKE 'Archive%'"));
    ASSERT_TRUE(QDir().mkpath(m_folder.filePath("RecData/20240101")));
    for (int i = 1; i <= 3; ++i) {
        // Both %1 are replaced by the same number: for 2 the file is 20240101_100002_ID2.mp3.
        const QString file = QStringLiteral("RecData/20240101/20240101_10000%1_ID%1.mp3").arg(i);
        QFile audio(m_folder.filePath(file));
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
        ASSERT_EQ(audio.write(archivetest::audioBytes(i, 3000)), 3000);
        audio.close();
        // Written before the station opens the file, so these rows come from a time without a
        // spool. They take the IDs 1 to 3, and their start times are one second apart, which gives
        // oldest first a meaning.
        ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (nID, nChannel, strName, strStartTime, "
                                                "nTimeLength, strFile) VALUES (%1, 1, 'ZEV100', '2024-01-01 "
                                                "10:00:0%1', 1, '%2')")
                                     .arg(i)
                                     .arg(file)));
    }
    archivetest::ScratchDatabase archive;
    useArchive(archive.connection());
    Station& s = startArchivingStation();

    // Off by default: today's call goes, the earlier ones stay.
    ASSERT_TRUE(call(2));
    // The three earlier rows and the new call.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 4; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0 && spooled() == 0; }, 20s));
    EXPECT_FALSE(s.systemSettings().sendEarlierRecordings);
    // The spool is empty and yet one recording is in the archive: the three earlier ones are not
    // even waiting.
    EXPECT_EQ(archive.number("SELECT count(*) FROM recordings"), 1);

    SystemSettings earlier = s.systemSettings();
    earlier.sendEarlierRecordings = true;
    // Changed while the station runs; the earlier recordings must start to go without a restart.
    ASSERT_TRUE(s.changeSystemSettings(earlier).ok());
    EXPECT_EQ(m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'ArchiveSendEarlier'"), "1");
    // Waits for the three earlier recordings and today's call, 4 in all. That today's call was not
    // sent a second time is checked by expectArchived().
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return archive.number("SELECT count(*) FROM recordings") == 4 && s.archiveWaiting() == 0; }, 20s));
    expectArchived(archive);
    EXPECT_EQ(m_folder.logCount("[Archive] sending 3 earlier recordings, oldest first"), 1);
    EXPECT_EQ(m_folder.logCount("[Archive] the earlier recordings are all on their way"), 1);
}

// An archive set in the settings is sent to from then on, and under the name stored; taken
// away again, nothing waits for it.
TEST_F(StationArchiveTest, AnArchiveSetInTheSettingsIsSentToAtOnce)
{
    // useArchive() is not called here, so the station starts without an archive and gets it from
    // the settings alone.
    archivetest::ScratchDatabase archive;
    Station& s = startArchivingStation();
    ASSERT_TRUE(call(2));
    // The call is spooled although there is no archive yet, which is why it can still be sent once
    // one is set.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 1 && spooled() > 0; }));
    // The value -1 stands for no archive at all, as opposed to 0, where there is one and nothing
    // waits for it.
    EXPECT_EQ(s.archiveWaiting(), -1);

    SystemSettings settings = s.systemSettings();
    settings.archiveConnection = archive.connection();
    settings.archiveStation = QStringLiteral("desk-7");
    ASSERT_TRUE(s.changeSystemSettings(settings).ok());
    EXPECT_EQ(s.archiveTarget().connection, archive.connection());
    EXPECT_EQ(s.archiveTarget().station, "desk-7");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0 && spooled() == 0; }, 20s));
    expectArchived(archive);
    EXPECT_EQ(archive.number("SELECT count(*) FROM recordings WHERE station = 'desk-7'"), 1);

    // The station name desk-7 stays in the settings; an empty connection is enough to turn the
    // archive off.
    settings.archiveConnection.clear();
    ASSERT_TRUE(s.changeSystemSettings(settings).ok());
    EXPECT_EQ(s.archiveWaiting(), -1);
}

TEST_F(StationArchiveTest, ItsStatusReachesTheArchiveAndFollowsItsBoxes)
{
    archivetest::ScratchDatabase archive;
    useArchive(archive.connection());
    Station& s = startArchivingStation();
    // The table may not exist yet, and a query on it would then fail, so pg_tables is asked first
    // and && skips the second query until it is there. Exactly one row is wanted: later reports
    // replace the first and do not pile up.
    auto reported = [&] {
        return archive.number("SELECT count(*) FROM pg_tables WHERE tablename = 'station_status'") == 1
            && archive.number("SELECT count(*) FROM station_status") == 1;
    };
    ASSERT_TRUE(testsupport::pumpUntil(reported, 20s));
    const QString name = s.channels().front().strName;
    // The whole JSON text is compared, so the fixture must have just one box, and names and
    // spacing count as well.
    const QString listening = QStringLiteral("[{\"name\":\"%1\",\"state\":\"listening\"}]").arg(name);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return archive.text("SELECT boxes FROM station_status") == listening; }))
        << archive.text("SELECT boxes FROM station_status").toStdString();
    EXPECT_EQ(archive.text("SELECT station FROM station_status"), s.archiveTarget().station);
    EXPECT_EQ(archive.text("SELECT version FROM station_status"), QCoreApplication::applicationVersion());
    // The cast turns PostgreSQL's boolean into the word true; without it the text form would be t.
    EXPECT_EQ(archive.text("SELECT storing::text FROM station_status"), QStringLiteral("true"));
    // A call on the box: the next report says so.
    ASSERT_TRUE(callStarted());
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return archive.text("SELECT boxes FROM station_status").contains(QStringLiteral("\"recording\"")); }));
    // Silence ends the call, so that it is stored before the test finishes and the station is not
    // taken down in the middle of a recording.
    for (int i = 0; i < kStopBuffers; ++i)
        ASSERT_TRUE(m_input.stream()->feed(kSilent));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 1; }));
}

TEST_F(StationArchiveTest, WithoutAnArchiveNothingWaits)
{
    // Made with the fixture's usual settings and with no archive in the environment. The call is
    // stored as ever, and the waiting number is -1, not 1.
    Station& s = startStation();
    ASSERT_TRUE(call(2));
    EXPECT_EQ(s.archiveWaiting(), -1);
    EXPECT_TRUE(s.archiveTarget().connection.isEmpty());
}

} // namespace
} // namespace shelltest
