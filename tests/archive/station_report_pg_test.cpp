// The station's status reaches the archive through its worker, with what the station says of
// its boxes and disk and what the worker knows waits; a later report replaces the row.
#include "archive/ArchiveTestSupport.h"

#include "recorder/archive/ArchiveWorker.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using archive::ArchiveWorker;
using archive::ArchiveWorkerSettings;
using archive::PgValue;
using archive::StationReport;

namespace {

TEST(StationReport, theWorkerReportsTheStationEveryPeriod)
{
    archivetest::ScratchDatabase scratch;
    archivetest::StationFolder station;
    ArchiveWorkerSettings s;
    s.connection = scratch.connection();
    s.station = QStringLiteral("desk-7");
    s.retryBase = 20ms;
    s.retryLimit = 200ms;
    s.pollPeriod = 20ms;
    s.reportPeriod = 50ms;
    s.timeouts = { 2s, 2s };
    ArchiveWorker worker(station.db(), s);
    worker.setReport(StationReport {
        {}, QStringLiteral("1.2.3"), { { QStringLiteral("Line 1"), QStringLiteral("recording") } }, 0, 1234567, true });
    ASSERT_TRUE(worker.start());
    auto row = [&] {
        return scratch.query("SELECT version, boxes, free_disk_bytes, storing, waiting FROM station_status WHERE "
                             "station = 'desk-7'");
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return scratch.number("SELECT count(*) FROM pg_tables WHERE tablename = 'station_status'") == 1
            && row().rows() == 1;
    }));
    archive::PgResult first = row();
    EXPECT_EQ(first.text(0, 0), QStringLiteral("1.2.3"));
    EXPECT_EQ(first.text(0, 1), QStringLiteral("[{\"name\":\"Line 1\",\"state\":\"recording\"}]"));
    EXPECT_EQ(first.number(0, 2), 1234567);
    EXPECT_TRUE(first.boolean(0, 3));
    EXPECT_EQ(first.number(0, 4), 0);
    // The next report, a period later, carries what changed.
    worker.setReport(StationReport { {}, QStringLiteral("1.2.3"), {}, 0, 99, false });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !row().boolean(0, 3); }));
    EXPECT_EQ(row().number(0, 2), 99);
    worker.stop();
}

} // namespace
