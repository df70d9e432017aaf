// The archive client against the private server: upserts, details, searches and fetches.

#include "recorder/archive/ArchiveClient.h"

#include "archive/ArchiveTestSupport.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <string>

using namespace archive;
using archivetest::ScratchDatabase;

namespace {

// 2024-05-06 10:00:00 UTC.
constexpr std::int64_t kDay = 1714989600;

// Builds a complete upload whose audio depends on the number alone, so a test that needs other
// bytes or details overwrites those fields before sending.
ArchiveClient::Upload recording(const QString& station, std::int64_t id, std::int64_t start)
{
    ArchiveClient::Upload u;
    u.recording.key = RecordingKey { station, id, start };
    u.recording.lengthSeconds = 60;
    u.recording.channelName = QStringLiteral("ZEV100");
    u.recording.format = QStringLiteral("mp3");
    u.audio = archivetest::audioBytes(int(id));
    return u;
}

// A file that cannot be opened gives a marker text, not an empty array; otherwise the check of the
// zero-byte recording would pass on a file that is missing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

class ArchiveClientTest : public ::testing::Test {
protected:
    // googletest makes a new fixture for each test, so every test here starts with its own scratch
    // database and may count rows from zero.
    void SetUp() override
    {
        ASSERT_TRUE(m_client.open(m_scratch.connection())) << m_client.lastError().text.toStdString();
    }

    std::int64_t rows() { return m_scratch.number("SELECT count(*) FROM recordings"); }

    // Members are destroyed in reverse order, so the client closes its connection before the
    // scratch database goes. Keep the client below it.
    ScratchDatabase m_scratch;
    ArchiveClient m_client;
};

TEST_F(ArchiveClientTest, SendingARecordingAgainKeepsOneRowWithTheLatestValues)
{
    ArchiveClient::Upload u = recording(QStringLiteral("desk-1"), 7, kDay);
    // Starting at -1 shows that the call really wrote the count, since both 1 and 0 are meaningful
    // results.
    int inserted = -1;
    ASSERT_TRUE(m_client.upsert({ u }, &inserted)) << m_client.lastError().text.toStdString();
    EXPECT_EQ(inserted, 1);

    // The key stays as it was and everything set here changes, including format and audio, so the
    // second sending must replace the row's values and not merely skip a known key.
    u.recording.memo = QStringLiteral("called back");
    u.recording.mark = true;
    u.recording.callerId = QStringLiteral("0301234567");
    u.recording.format = QStringLiteral("wav");
    u.audio = archivetest::audioBytes(99, 3000);
    ASSERT_TRUE(m_client.upsert({ u }, &inserted));
    // The count covers new rows only: a row that was updated succeeds but adds nothing to it.
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(rows(), 1);

    SearchCriteria all;
    all.from = kDay - 1;
    all.to = kDay + 1;
    const auto found = m_client.search(all);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    const ArchivedRecording& r = found->front();
    EXPECT_EQ(r.key, u.recording.key);
    EXPECT_EQ(r.memo, QStringLiteral("called back"));
    EXPECT_TRUE(r.mark);
    EXPECT_EQ(r.callerId, QStringLiteral("0301234567"));
    EXPECT_EQ(r.format, QStringLiteral("wav"));
    const auto file = m_client.fetchAudio(u.recording.key);
    ASSERT_TRUE(file) << m_client.lastError().text.toStdString();
    EXPECT_EQ(fileBytes(file->fileName()), u.audio);
    // The suffix comes from the stored format, which the second sending changed from mp3 to wav.
    EXPECT_TRUE(file->fileName().endsWith(QStringLiteral(".wav")));
}

TEST_F(ArchiveClientTest, AudioComesBackByteForByteInAFileThatGoesWithIt)
{
    // Around the size of one read slice, and nothing at all.
    for (int size : { 0, 1, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3 * (1 << 20) + 17 }) {
        SCOPED_TRACE(size);
        // The size doubles as the recording's number, which gives each pass its own key although
        // station and start time are the same.
        ArchiveClient::Upload u = recording(QStringLiteral("desk-1"), size, kDay);
        // The sizes lie one byte below, at and above 1048576, where an error in joining slices
        // would show. The last, 3145745 bytes, takes three whole slices and a rest of 17.
        u.audio = archivetest::audioBytes(size, size);
        ASSERT_TRUE(m_client.upsert({ u })) << m_client.lastError().text.toStdString();
        // The path is declared outside the inner block so that it can still be looked up once the
        // file object is gone.
        QString path;
        {
            const auto file = m_client.fetchAudio(u.recording.key);
            ASSERT_TRUE(file) << m_client.lastError().text.toStdString();
            path = file->fileName();
            EXPECT_TRUE(path.endsWith(QStringLiteral(".mp3")));
            EXPECT_EQ(fileBytes(path), u.audio);
        }
        EXPECT_FALSE(QFile::exists(path)) << "the temporary file goes with its object";
    }
}

TEST_F(ArchiveClientTest, TheStartTimeBelongsToARecordingsName)
{
    // The same number again after a station's database started over, and at another station.
    ASSERT_TRUE(m_client.upsert({ recording(QStringLiteral("desk-1"), 1, kDay),
        recording(QStringLiteral("desk-1"), 1, kDay + 3600), recording(QStringLiteral("desk-2"), 1, kDay) }));
    EXPECT_EQ(rows(), 3);
    // One second past the first start time matches none of the three keys, so a lookup by station
    // and number alone would wrongly find something here.
    const auto missing = m_client.fetchAudio(RecordingKey { QStringLiteral("desk-1"), 1, kDay + 1 });
    EXPECT_FALSE(missing);
    EXPECT_EQ(m_client.lastError().text, QStringLiteral("the recording is not in the archive"));
    // The server did answer, so a recording that is absent must not be reported as a lost
    // connection.
    EXPECT_FALSE(m_client.lastError().unreachable);
}

TEST_F(ArchiveClientTest, DetailsFollowArchivedRecordingsOnly)
{
    ASSERT_TRUE(m_client.upsert({ recording(QStringLiteral("desk-1"), 1, kDay) }));
    ArchivedRecording archived = recording(QStringLiteral("desk-1"), 1, kDay).recording;
    // The apostrophe would end an SQL literal if the text were pasted into the statement, so its
    // unchanged return shows that it travels as data.
    archived.memo = QStringLiteral("it's urgent");
    archived.mark = true;
    archived.digits = QStringLiteral("12#");
    // This key is never uploaded. It shares a batch with an archived one to show that an unknown
    // recording is passed over without failing the call or holding back the other.
    ArchivedRecording notYet = recording(QStringLiteral("desk-1"), 2, kDay).recording;
    notYet.memo = QStringLiteral("later");
    int updated = -1;
    ASSERT_TRUE(m_client.updateDetails({ archived, notYet }, &updated)) << m_client.lastError().text.toStdString();
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(rows(), 1) << "details make no recording";
    EXPECT_EQ(m_scratch.text("SELECT memo || '|' || mark || '|' || digits FROM recordings"),
        QStringLiteral("it's urgent|true|12#"));
}

TEST_F(ArchiveClientTest, SearchesSelectByEveryCriterionAndMatchTextsLiterally)
{
    struct Row {
        const char* station;
        std::int64_t id;
        std::int64_t start;
        const char* caller;
        const char* callee;
        const char* digits;
        const char* memo;
        bool mark;
    };
    // Rows are set up as matches and near misses: "100%" beside "1000", "a_b" beside "axb". Start
    // times differ throughout, so newest first has just one correct order. The last row starts
    // 86400 seconds after the first, one second past the searched day.
    const Row data[] = {
        { "desk-1", 1, kDay, "030 1111", "", "", "Order 100% paid", false },
        { "desk-1", 2, kDay + 60, "0302222", "555", "", "order 1000", true },
        { "desk-2", 1, kDay + 120, "", "0301111", "", "a_b", false },
        { "desk-2", 2, kDay + 180, "", "", "0301111#", "axb", true },
        { "desk-3", 1, kDay + 240, "", "", "", "C:\\calls\\x", false },
        { "desk-3", 2, kDay + 300, "", "", "", "'); DROP TABLE recordings; --", false },
        { "desk-1", 3, kDay + 86400, "0301111", "", "", "next day", true },
    };
    QList<ArchiveClient::Upload> uploads;
    for (const Row& r : data) {
        ArchiveClient::Upload u = recording(QString::fromUtf8(r.station), r.id, r.start);
        u.recording.callerId = QString::fromUtf8(r.caller);
        u.recording.calleeId = QString::fromUtf8(r.callee);
        u.recording.digits = QString::fromUtf8(r.digits);
        u.recording.memo = QString::fromUtf8(r.memo);
        u.recording.mark = r.mark;
        // Index 5 is the digit after "desk-", so together with the number 2 this picks exactly one
        // row, desk-1/2, for the caller's name.
        if (r.id == 2 && r.station[5] == '1')
            u.recording.callerName = QStringLiteral("Alice Smith");
        uploads.append(u);
    }
    ASSERT_TRUE(m_client.upsert(uploads)) << m_client.lastError().text.toStdString();

    struct Case {
        const char* name;
        SearchCriteria criteria;
        const char* expected; // "station/id" newest first
    };
    // Starts from a range of 24 hours, kDay to kDay + 86399, and applies the case's change last,
    // so that a case may also replace the range itself.
    auto day = [](auto&& change) {
        SearchCriteria c;
        c.from = kDay;
        c.to = kDay + 86399;
        change(c);
        return c;
    };
    // A case fails on a missing key, an extra one or a wrong order. For example, "100%" must give
    // desk-1/1 alone; taken as a wildcard, the percent sign would also let in "order 1000" of
    // desk-1/2.
    const Case cases[] = {
        { "one day, every station", day([](SearchCriteria&) {}),
            "desk-3/2 desk-3/1 desk-2/2 desk-2/1 desk-1/2 desk-1/1" },
        { "both ends included", day([](SearchCriteria& c) {
             // The rows at +60 and +120 lie exactly on the ends, so leaving out either end would
             // lose one of them.
             c.from = kDay + 60;
             c.to = kDay + 120;
         }),
            "desk-2/1 desk-1/2" },
        { "one station", day([](SearchCriteria& c) { c.station = QStringLiteral("desk-2"); }), "desk-2/2 desk-2/1" },
        { "marked", day([](SearchCriteria& c) { c.markedOnly = true; }), "desk-2/2 desk-1/2" },
        { "memo, any case", day([](SearchCriteria& c) { c.memo = QStringLiteral("ORDER"); }), "desk-1/2 desk-1/1" },
        { "percent literally", day([](SearchCriteria& c) { c.memo = QStringLiteral("100%"); }), "desk-1/1" },
        { "underscore literally", day([](SearchCriteria& c) { c.memo = QStringLiteral("a_b"); }), "desk-2/1" },
        { "backslash literally", day([](SearchCriteria& c) { c.memo = QStringLiteral("\\calls\\"); }), "desk-3/1" },
        { "quotes literally", day([](SearchCriteria& c) { c.memo = QStringLiteral("'); DROP"); }), "desk-3/2" },
        { "number as caller, callee or digits", day([](SearchCriteria& c) { c.number = QStringLiteral("301111"); }),
            "desk-2/2 desk-2/1 desk-1/1" },
        { "number with separators", day([](SearchCriteria& c) { c.number = QStringLiteral("(030) 11-11"); }),
            "desk-2/2 desk-2/1 desk-1/1" },
        { "number finds the caller's name", day([](SearchCriteria& c) { c.number = QStringLiteral("alice"); }),
            "desk-1/2" },
        { "number and station", day([](SearchCriteria& c) {
             // The same digits also occur in both desk-2 rows and in desk-1/3. The station rules
             // out the former and the day the latter, which leaves desk-1/1, stored as "030 1111".
             c.number = QStringLiteral("0301111");
             c.station = QStringLiteral("desk-1");
         }),
            "desk-1/1" },
        { "limit", day([](SearchCriteria& c) { c.limit = 2; }), "desk-3/2 desk-3/1" },
        { "range the wrong way round", day([](SearchCriteria& c) { std::swap(c.from, c.to); }), "" },
        { "unknown station", day([](SearchCriteria& c) { c.station = QStringLiteral("desk-1' OR '1'='1"); }), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty result is still a successful search, so the cases that expect no keys must pass
        // this check too.
        const auto found = m_client.search(c.criteria);
        ASSERT_TRUE(found) << m_client.lastError().text.toStdString();
        std::string keys;
        for (const ArchivedRecording& r : *found)
            keys += (keys.empty() ? "" : " ") + r.key.station.toStdString() + '/' + std::to_string(r.key.recordId);
        EXPECT_EQ(keys, c.expected);
    }
    // The count runs after all searches, so it also shows that the SQL fragments in the memo and
    // station texts changed nothing.
    EXPECT_EQ(rows(), 7);
}

} // namespace
