#include "recorder/store/RecordingDeletion.h"

#include "recorder/store/BusyRecordings.h"
#include "recorder/store/StorageCounters.h"
#include "store/RecyclingFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using storetest::kMB;
using Reason = RecordingDeletion::Reason;

class Deleting : public storetest::RecyclingFixture {
protected:
    CRecordData record(int id)
    {
        CRecordData r;
        r.nID = id;
        r.strFile = fileOf(id);
        return r;
    }
};

// Whatever cannot be deleted stays whole and listed, and the caller learns which and why.
TEST_F(Deleting, ARecordingWhoseFileCannotBeRemovedKeepsItsRowAndIsReported)
{
    const int plain = addRecording(QStringLiteral("20261201"), kMB);
    const int missing = addRecording(QStringLiteral("20261201"), kMB);
    ASSERT_TRUE(QFile::remove(fileOf(missing)));
    const int locked = addRecording(QStringLiteral("20261202"), 2 * kMB);
    const int playing = addRecording(QStringLiteral("20261201"), kMB);
    const int storing = addRow(QStringLiteral("tmp"));
    const int fileless = addRow(QString());
    if (!lockDay(QStringLiteral("20261202")))
        GTEST_SKIP() << "no way to make a file undeletable here";
    BusyRecordings busy;
    busy.hold(playing);
    StorageCounters counters;
    counters.setUsedBytes(10 * kMB);
    const QString lockedFile = fileOf(locked);
    CRecordData placeholder = record(storing);
    placeholder.strFile = QStringLiteral("tmp");

    CRecordData noFile = record(fileless);
    noFile.strFile.clear();

    const RecordingDeletion result = deleteRecordings(m_db,
        { record(plain), record(missing), record(locked), record(playing), placeholder, noFile }, &busy, &counters);

    EXPECT_EQ(result.deleted, (QList<int> { plain, missing, fileless })) << "a row without a file just goes";
    ASSERT_EQ(result.notDeleted.size(), 3);
    EXPECT_EQ(result.notDeleted[0].nID, locked);
    EXPECT_EQ(result.notDeleted[0].reason, Reason::FileNotRemoved);
    EXPECT_EQ(result.notDeleted[1].nID, playing);
    EXPECT_EQ(result.notDeleted[1].reason, Reason::InUse);
    EXPECT_EQ(result.notDeleted[2].nID, storing);
    EXPECT_EQ(result.notDeleted[2].reason, Reason::InUse);
    EXPECT_EQ(rowIds(), (std::vector<int> { locked, playing, storing }));
    EXPECT_TRUE(QFileInfo::exists(lockedFile));
    EXPECT_EQ(result.freedBytes, kMB);
    EXPECT_EQ(counters.usedBytes(), 9 * kMB);
    EXPECT_EQ(logCount(QStringLiteral("Error: Can not delete wave file: %1. Code:010").arg(lockedFile)), 1);
}

TEST_F(Deleting, ARowThatCannotBeDeletedIsReportedWithItsFileGone)
{
    const int id = addRecording(QStringLiteral("20261201"), kMB);
    const QString file = fileOf(id);
    storetest::RawConnection(m_path).exec(
        "CREATE TRIGGER keep BEFORE DELETE ON RecordData BEGIN SELECT RAISE(ABORT, 'kept'); END");

    const RecordingDeletion result = deleteRecordings(m_db, { record(id) });

    EXPECT_TRUE(result.deleted.isEmpty());
    ASSERT_EQ(result.notDeleted.size(), 1);
    EXPECT_EQ(result.notDeleted[0].reason, Reason::RowNotRemoved);
    EXPECT_FALSE(QFileInfo::exists(file)) << "a row without its file is what a later recycling clears";
    EXPECT_EQ(m_boxes->texts().size(), 1) << "the database says why";
}

} // namespace
