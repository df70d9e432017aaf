// The desk's actions never wait on the access spool: one that cannot be written is said once
// in the event log, shows no box, and the action is done all the same.
#include "StationFixture.h"

#include <QTemporaryDir>

namespace shelltest {
namespace {

class StationAccessLogSpool : public StationTest { };

TEST_F(StationAccessLogSpool, AnActionIsSpooledUnderTheDesktopsUserAndGoesOnWhenTheSpoolCannotBeWritten)
{
    Station& s = startStation();
    ASSERT_TRUE(call(2));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows() == 1; }));
    const CRecordData record = s.recentRecords().first();

    s.playStarted(record);
    EXPECT_EQ(m_folder.sqlText(QStringLiteral("SELECT strUser || ' ' || strAction || ' ' || nID FROM AccessSpool")),
        QStringLiteral("%1 play %2").arg(StationAccessLog::desktopUser()).arg(record.nID));

    ASSERT_TRUE(m_folder.sql(QStringLiteral("DROP TABLE AccessSpool")));
    const auto told = [&] { return m_folder.logMessages().filter(QStringLiteral("is not in the access log")); };
    EXPECT_EQ(s.setHold({ record }, true), QList<int> { record.nID });
    EXPECT_EQ(s.setHold({ record }, false), QList<int> { record.nID });
    QTemporaryDir folder;
    EXPECT_TRUE(s.exportRecordings({ record }, folder.path()).problems.isEmpty());
    EXPECT_EQ(s.deleteRecordings({ record }).deleted, QList<int> { record.nID });
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(told().size(), 1) << "said once";
    EXPECT_TRUE(told().first().startsWith(QStringLiteral("MAIN_MSG: the hold of 1 recording(s) is not in the access "
                                                         "log: ")))
        << told().first().toStdString();
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

} // namespace
} // namespace shelltest
