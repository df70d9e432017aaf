// The station sends its calls to the central archive: every call arrives once, with its file's
// bytes, also when the server was away while it was stored.
#include "StationFixture.h"
#include "archive/ArchiveTestSupport.h"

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
    // Away until both calls are stored under their final names, so the worker's first look
    // meets each call whole and not between its row and its final name.
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    archivetest::ScratchDatabase archive(server.connection());
    ASSERT_TRUE(server.down());
    useArchive(archive.connection());
    Station& s = startArchivingStation();
    EXPECT_FALSE(s.archiveTarget().station.isEmpty()) << "the host name by default";

    ASSERT_TRUE(call(2));
    ASSERT_TRUE(call(3));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const QList<CRecordData> stored = s.recentRecords();
        return stored.size() == 2 && std::all_of(stored.begin(), stored.end(), [](const CRecordData& record) {
            return record.strFile.contains(QStringLiteral("_ID"));
        });
    }));
    ASSERT_TRUE(server.up());
    ASSERT_TRUE(archive.reopen());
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
    const auto timesSent = [&] {
        archive::PgConnection reader;
        std::optional<archive::PgResult> sent;
        if (reader.open(server.connection()))
            sent = reader.exec("SELECT string_agg(times_sent::text, ',' ORDER BY record_id) FROM recordings");
        return sent ? sent->text(0, 0) : QStringLiteral("<none>");
    };
    // Sent once, or twice when a pass fell between its row and its final name.
    const QString firstSent = timesSent();

    ASSERT_TRUE(server.down());
    ASSERT_TRUE(call(3));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 1; }, 10s))
        << "the status bar shows it waits";
    EXPECT_EQ(rows(), 2) << "recording never waits for the server";

    ASSERT_TRUE(server.up());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return s.archiveWaiting() == 0; }, 20s));
    EXPECT_EQ(timesSent(), firstSent + QStringLiteral(",1")) << "none sent again for the outage";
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
