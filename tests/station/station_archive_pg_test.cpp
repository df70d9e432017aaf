// The station sends its calls to the central archive: every call arrives once, with its file's
// bytes, also when the server was away while it was stored.
#include "StationFixture.h"
#include "archive/ArchiveTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace shelltest {
namespace {

using namespace std::chrono_literals;

QString fileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

class StationArchiveTest : public StationTest {
protected:
    void useArchive(const QString& connection) { qputenv("ZEV100RS_ARCHIVE", connection.toUtf8()); }
    void TearDown() override
    {
        StationTest::TearDown();
        qunsetenv("ZEV100RS_ARCHIVE");
    }
    StationSettings archiveSettings()
    {
        StationSettings s = settings();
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
    long long spooled() const { return m_folder.sqlNumber("SELECT count(*) FROM ArchiveSpool"); }
    // Every local recording is in the archive, byte for byte, once.
    void expectArchived(archivetest::ScratchDatabase& archive)
    {
        const QList<CRecordData> local = station().recentRecords();
        ASSERT_FALSE(local.isEmpty());
        for (const CRecordData& record : local) {
            const archive::PgValues key { archive::PgValue::number(record.nID) };
            EXPECT_EQ(archive.number("SELECT count(*) FROM recordings WHERE record_id = $1", key), 1) << record.nID;
            EXPECT_EQ(archive.number("SELECT times_sent FROM recordings WHERE record_id = $1", key), 1) << record.nID;
            EXPECT_EQ(archive.text("SELECT md5(audio) FROM recordings WHERE record_id = $1", key),
                fileMd5(station().recordingPath(record.strFile)))
                << record.nID;
        }
    }
};

TEST_F(StationArchiveTest, CallsArriveWithTheirFilesBytes)
{
    archivetest::ScratchDatabase archive;
    useArchive(archive.connection());
    Station& s = startArchivingStation();
    EXPECT_FALSE(s.archiveTarget().station.isEmpty()) << "the host name by default";

    ASSERT_TRUE(call(2));
    ASSERT_TRUE(call(3));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 2; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0 && spooled() == 0; }, 20s));
    expectArchived(archive);

    // A memo typed later follows the recording.
    const CRecordData first = s.recentRecords().first();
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
    EXPECT_EQ(archive.number("SELECT count(*) FROM recordings"), 2);
}

TEST_F(StationArchiveTest, CallStoredWhileTheServerIsAwayArrivesOnceItIsBack)
{
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    useArchive(server.connection());
    Station& s = startArchivingStation();
    ASSERT_TRUE(call(2));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 1; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0 && spooled() == 0; }, 20s));

    ASSERT_TRUE(server.down());
    ASSERT_TRUE(call(3));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 1; }, 10s))
        << "the status bar shows it waits";
    EXPECT_EQ(rows(), 2) << "recording never waits for the server";

    ASSERT_TRUE(server.up());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0; }, 20s));
    archive::PgConnection reader;
    ASSERT_TRUE(reader.open(server.connection()));
    const std::optional<archive::PgResult> counted = reader.exec("SELECT count(*), sum(times_sent) FROM recordings");
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->text(0, 0), QStringLiteral("2"));
    EXPECT_EQ(counted->text(0, 1), QStringLiteral("2")) << "none sent twice";
}

TEST_F(StationArchiveTest, ItsStatusReachesTheArchiveAndFollowsItsBoxes)
{
    archivetest::ScratchDatabase archive;
    useArchive(archive.connection());
    Station& s = startArchivingStation();
    auto reported = [&] {
        return archive.number("SELECT count(*) FROM pg_tables WHERE tablename = 'station_status'") == 1
            && archive.number("SELECT count(*) FROM station_status") == 1;
    };
    ASSERT_TRUE(testsupport::pumpUntil(reported, 20s));
    const QString name = s.channels().front().strName;
    const QString listening = QStringLiteral("[{\"name\":\"%1\",\"state\":\"listening\"}]").arg(name);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return archive.text("SELECT boxes FROM station_status") == listening; }))
        << archive.text("SELECT boxes FROM station_status").toStdString();
    EXPECT_EQ(archive.text("SELECT station FROM station_status"), s.archiveTarget().station);
    EXPECT_EQ(archive.text("SELECT version FROM station_status"), QCoreApplication::applicationVersion());
    EXPECT_EQ(archive.text("SELECT storing::text FROM station_status"), QStringLiteral("true"));
    // A call on the box: the next report says so.
    ASSERT_TRUE(callStarted());
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return archive.text("SELECT boxes FROM station_status").contains(QStringLiteral("\"recording\"")); }));
    for (int i = 0; i < kStopBuffers; ++i)
        ASSERT_TRUE(m_input.stream()->feed(kSilent));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 1; }));
}

TEST_F(StationArchiveTest, WithoutAnArchiveNothingWaits)
{
    Station& s = startStation();
    ASSERT_TRUE(call(2));
    EXPECT_EQ(s.archiveWaiting(), -1);
    EXPECT_TRUE(s.archiveTarget().connection.isEmpty());
}

} // namespace
} // namespace shelltest
