// The archive's schema on the private server: made once, found current after, brought up from
// an older version, and made by one of several stations that start at once.

#include "recorder/archive/ArchiveClient.h"
#include "recorder/archive/ArchiveSchema.h"

#include "archive/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace archive;
using archivetest::ScratchDatabase;

namespace {

// Lists each relation in the current schema with its kind, sorted by name, so two readings can be
// compared as plain text.
constexpr const char* kObjects
    = "SELECT string_agg(relname || ':' || relkind::text, ' ' ORDER BY relname) FROM pg_class "
      "WHERE relnamespace = current_schema()::regnamespace";

TEST(ArchiveSchema, IsMadeOnceAndOnlyReadWhenCurrent)
{
    ScratchDatabase scratch;
    PgConnection db;
    ASSERT_TRUE(db.open(scratch.connection())) << db.lastError().text.toStdString();
    QString problem;
    const auto first = ensureSchema(db, problem);
    ASSERT_TRUE(first) << problem.toStdString();
    // Zero stands for a database in which no schema was found.
    EXPECT_EQ(first->versionFound, 0);
    EXPECT_EQ(first->version, kSchemaVersion);
    EXPECT_TRUE(first->substringIndexes) << "Debian's server has pg_trgm";
    const QString objects = scratch.text(kObjects);

    const auto second = ensureSchema(db, problem);
    ASSERT_TRUE(second) << problem.toStdString();
    EXPECT_EQ(second->versionFound, kSchemaVersion);
    // An equal listing shows that the second call added or removed no table, index or sequence.
    EXPECT_EQ(scratch.text(kObjects), objects);
    EXPECT_EQ(scratch.number("SELECT count(*) FROM archive_schema"), 1);

    // The table as the archive's users are told it is.
    EXPECT_EQ(scratch.text("SELECT pg_get_partkeydef('recordings'::regclass)"), QStringLiteral("RANGE (start_time)"));
    // PostgreSQL wants the partition column in the primary key of a partitioned table, so
    // start_time has to be part of it.
    EXPECT_EQ(scratch.text("SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = "
                           "'recordings'::regclass AND contype = 'p'"),
        QStringLiteral("PRIMARY KEY (station, record_id, start_time)"));
    // The primary key's index is left out, as the constraint was checked above. Adding or renaming
    // an index in the schema means changing this list, which is in name order.
    EXPECT_EQ(scratch.text("SELECT string_agg(indexrelid::regclass::text, ' ' ORDER BY indexrelid::regclass::text) "
                           "FROM pg_index WHERE "
                           "indrelid = 'recordings'::regclass AND NOT indisprimary"),
        QStringLiteral(
            "recordings_hold recordings_length_order recordings_memo recordings_numbers recordings_station_order "
            "recordings_time_order"));
}

TEST(ArchiveSchema, AnOlderArchiveIsBroughtUpToDateAndKeepsItsRecordings)
{
    ScratchDatabase scratch;
    PgConnection db;
    ASSERT_TRUE(db.open(scratch.connection()));
    QString problem;
    // Version 1 has no substring indexes. The flag is false here and true after the upgrade, so
    // the upgrade must have made them.
    const auto old = ensureSchemaVersion(db, 1, problem);
    ASSERT_TRUE(old) << problem.toStdString();
    EXPECT_EQ(old->version, 1);
    EXPECT_FALSE(old->substringIndexes);
    // The insert below goes past the client, so the month's partition has to be made by hand
    // first.
    scratch.query("SELECT archive_add_month(to_timestamp(1714989072))");
    scratch.query("INSERT INTO recordings (station, record_id, start_time, format, audio) "
                  "VALUES ('desk-1', 1, to_timestamp(1714989072), 'mp3', '\\x00ff')");

    const auto now = ensureSchema(db, problem);
    ASSERT_TRUE(now) << problem.toStdString();
    EXPECT_EQ(now->versionFound, 1);
    EXPECT_EQ(now->version, kSchemaVersion);
    EXPECT_TRUE(now->substringIndexes);
    EXPECT_EQ(scratch.number("SELECT version FROM archive_schema"), kSchemaVersion);
    // The audio includes a zero byte, which would be lost if the upgrade handled the column as
    // text.
    EXPECT_EQ(scratch.text("SELECT encode(audio, 'hex') FROM recordings"), QStringLiteral("00ff"));
}

TEST(ArchiveSchema, StationsStartingTogetherTakeTurns)
{
    ScratchDatabase scratch;
    constexpr int kStations = 4;
    // Both vectors have their full size before the threads start and each thread writes only its
    // own element, so no lock is needed.
    std::vector<QString> problems(kStations);
    std::vector<int> found(kStations, -1);
    std::vector<std::thread> stations;
    for (int i = 0; i < kStations; ++i)
        stations.emplace_back([&, i] {
            // Each thread opens its own connection, because one PostgreSQL connection cannot be
            // used by several threads at once.
            PgConnection db;
            if (!db.open(scratch.connection())) {
                // The error is noted for the main thread to report after the join, and found stays
                // at -1, so a failed station is not counted as a maker.
                problems[std::size_t(i)] = db.lastError().text;
                return;
            }
            if (const auto state = ensureSchema(db, problems[std::size_t(i)]))
                found[std::size_t(i)] = state->versionFound;
        });
    for (std::thread& t : stations)
        t.join();
    int made = 0;
    for (int i = 0; i < kStations; ++i) {
        EXPECT_TRUE(problems[std::size_t(i)].isEmpty()) << problems[std::size_t(i)].toStdString();
        made += found[std::size_t(i)] == 0 ? 1 : 0;
    }
    // More than one station may report that it found version 0, so this is only a lower bound. The
    // single row checked next shows that the version was recorded once.
    EXPECT_GE(made, 1);
    EXPECT_EQ(scratch.number("SELECT count(*) FROM archive_schema"), 1);
    EXPECT_EQ(scratch.number("SELECT version FROM archive_schema"), kSchemaVersion);
}

TEST(ArchiveSchema, EachMonthGetsItsPartitionWhenARecordingNeedsIt)
{
    ScratchDatabase scratch;
    ArchiveClient client;
    ASSERT_TRUE(client.open(scratch.connection())) << client.lastError().text.toStdString();
    // The last second of January and the first of February, in UTC.
    const std::int64_t lastOfJanuary = 1706745599;
    QList<ArchiveClient::Upload> uploads;
    // The second start is 1706745600, the first moment of February; the third is a day before the
    // first. One batch therefore needs two partitions, one of them for two recordings that are not
    // next to each other.
    for (std::int64_t start : { lastOfJanuary, lastOfJanuary + 1, lastOfJanuary - 86400 }) {
        ArchiveClient::Upload u;
        // The start time also serves as the number, so ordering by record_id below is ordering by
        // time and the result shows which time went where.
        u.recording.key = RecordingKey { QStringLiteral("desk-1"), start, start };
        u.recording.format = QStringLiteral("mp3");
        u.audio = QByteArray("abc");
        uploads.append(u);
    }
    ASSERT_TRUE(client.upsert(uploads)) << client.lastError().text.toStdString();
    // tableoid names the partition that really holds each row, so the boundary is checked to the
    // second: 1706745599 is in January's and 1706745600 in February's.
    EXPECT_EQ(scratch.text("SELECT string_agg(tableoid::regclass || '=' || record_id, ' ' ORDER BY record_id) "
                           "FROM recordings"),
        QStringLiteral("recordings_2024_01=1706659199 recordings_2024_01=1706745599 recordings_2024_02=1706745600"));
}

} // namespace
