// The start-up count of stored recordings against a real database file: whenever a
// recording is stored relative to the count, it is counted exactly once.
#include "recorder/station/TotalsLoader.h"

#include "support/MessageBoxRecorder.h"
#include "support/StationFolder.h"

#include "recorder/store/RecordDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace shelltest;

namespace {

struct Totals {
    int count = 0;
    std::int64_t seconds = 0;
};

class TotalsLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_folder.makeDatabase());
        ASSERT_TRUE(m_database.Open(m_folder.filePath("DOraData.fdb")));
    }

    // Stores a recording as the window does: a row, and the window's own addition.
    void store(int seconds, Totals& shown)
    {
        CRecordData record;
        record.strStartTime = QStringLiteral("2024-01-01 10:00:00");
        record.nTimeLength = seconds;
        record.strFile = QStringLiteral("x.wav");
        int nID = 0;
        ASSERT_TRUE(m_database.InsertRecord(record, nID));
        ++shown.count;
        shown.seconds += seconds;
    }

    StationFolder m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    CRecordDatabase m_database;
};

TEST_F(TotalsLoaderTest, ARecordingStoredBeforeDuringOrAfterTheCountIsCountedOnce)
{
    enum class When { BeforeTheNote, AfterTheNote, WhileTheLoaderWaits, AfterTheResult };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        { "stored before the highest id is noted", When::BeforeTheNote },
        { "stored after the note, before the loader starts", When::AfterTheNote },
        { "stored while the loader waits", When::WhileTheLoaderWaits },
        { "stored after the loader's result", When::AfterTheResult },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_folder.sql("DELETE FROM RecordData"));
        ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, nTimeLength, strFile) VALUES "
                                 "('2024-01-01 09:00:00', 60, 'a.wav'), ('2024-01-01 09:30:00', 40, 'b.wav')"));
        Totals shown;
        if (c.when == When::BeforeTheNote) {
            // Already in the database at start-up: the loader's to count, not the window's.
            ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, nTimeLength, strFile) VALUES ('2024-01-01 "
                                     "09:45:00', 7, 'c.wav')"));
        }
        int upToId = 0;
        ASSERT_TRUE(m_database.GetMaxRecordID(upToId));
        if (c.when == When::AfterTheNote)
            store(7, shown);

        TotalsLoader loader(m_database, c.when == When::WhileTheLoaderWaits ? 200ms : 0ms);
        std::optional<Totals> loaded;
        std::atomic<bool> done { false };
        ASSERT_TRUE(loader.start(upToId, [&](int count, std::int64_t seconds) {
            loaded = Totals { count, seconds };
            done = true;
        }));
        if (c.when == When::WhileTheLoaderWaits)
            store(7, shown);
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
        loader.stop();
        if (c.when == When::AfterTheResult)
            store(7, shown);

        ASSERT_TRUE(loaded);
        EXPECT_EQ(shown.count + loaded->count, 3);
        EXPECT_EQ(shown.seconds + loaded->seconds, 107);
    }
}

TEST_F(TotalsLoaderTest, StopBeforeTheDelayEndsWithoutACount)
{
    TotalsLoader loader(m_database, 30s);
    std::atomic<bool> called { false };
    ASSERT_TRUE(loader.start(0, [&](int, std::int64_t) { called = true; }));
    loader.stop();
    EXPECT_FALSE(called.load());
}

TEST(TotalsQueryTest, AnEmptyTableHasNoHighestIdAndNoTotals)
{
    StationFolder folder;
    ASSERT_TRUE(folder.makeDatabase());
    ASSERT_TRUE(folder.sql("DELETE FROM RecordData"));
    CRecordDatabase database;
    ASSERT_TRUE(database.Open(folder.filePath("DOraData.fdb")));
    int upToId = -1;
    ASSERT_TRUE(database.GetMaxRecordID(upToId));
    EXPECT_EQ(upToId, 0);
    int count = -1;
    std::int64_t seconds = -1;
    ASSERT_TRUE(database.GetTotalsUpTo(upToId, count, seconds));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(seconds, 0);
}

} // namespace
