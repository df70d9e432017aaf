/*
 * Checks the arithmetic between byte counts and what the disk bar shows. Used bytes become
 * megabytes, evaluateDiskStatus sets them against the quota and the free space of the drive, and
 * diskStatusText puts the resulting view into words. A quota that cannot be met goes through
 * overQuotaDiskStatus instead. Tables of cases hold amounts right beside the limits where an
 * answer changes.
 */
#include "recorder/store/DiskSpace.h"
#include "recorder/store/DiskStatusRule.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr std::int64_t kMB = 1048576;

TEST(DiskStatusRule, LevelPercentageAndTextFollowSinglePrecision)
{
    struct Case {
        std::uint32_t used, quota;
        DiskBarLevel level;
        int percent;
        std::uint32_t free;
    };
    // The colour follows the ratio and not the shown percentage, which is cut to a whole number:
    // 7000 and 7001 of 10000 both read 70, yet only the second is yellow.
    const Case cases[] = {
        { 0, 100, DiskBarLevel::Green, 0, 100 },
        { 53, 100, DiskBarLevel::Green, 52, 47 }, // 0.53f * 100 is just below 53
        { 59, 100, DiskBarLevel::Green, 58, 41 },
        { 69, 100, DiskBarLevel::Green, 69, 31 },
        { 70, 100, DiskBarLevel::Green, 70, 30 }, // 0.7f is below the double 0.7
        { 71, 100, DiskBarLevel::Yellow, 71, 29 },
        { 80, 100, DiskBarLevel::Yellow, 80, 20 },
        { 90, 100, DiskBarLevel::Yellow, 90, 10 }, // 0.9f is below the double 0.9
        { 91, 100, DiskBarLevel::Red, 91, 9 },
        { 100, 100, DiskBarLevel::Red, 100, 0 },
        { 0, 0, DiskBarLevel::Green, 0, 1 }, // a quota of 0 counts as 1 MB
        { 1, 0, DiskBarLevel::Red, 100, 0 },
        { 7000, 10000, DiskBarLevel::Green, 70, 3000 }, // the same ratio in single precision
        { 7001, 10000, DiskBarLevel::Yellow, 70, 2999 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.used << " of " << c.quota);
        const DiskStatusView view = evaluateDiskStatus(c.used, c.quota);
        EXPECT_FALSE(view.overQuota);
        EXPECT_EQ(view.level, c.level);
        EXPECT_EQ(view.percent, c.percent);
        EXPECT_EQ(view.freeMB, c.free);
        EXPECT_EQ(view.usedMB, c.used);
        EXPECT_EQ(view.quotaMB, c.quota == 0 ? 1u : c.quota);
        EXPECT_EQ(diskStatusText(QStringLiteral("Free"), view, QStringLiteral("Used")),
            QStringLiteral("Free %1 MB;  %2% Used").arg(c.free).arg(c.percent));
    }
}

TEST(DiskStatusRule, AboveTheQuotaShowsNothingAndClampsUsedToTheQuota)
{
    const DiskStatusView over = evaluateDiskStatus(101, 100);
    EXPECT_TRUE(over.overQuota);
    EXPECT_EQ(over.usedMB, 100u);
    // The quota of 0 first becomes 1; 2 is above that, and the used figure is then cut to 1.
    const DiskStatusView empty = evaluateDiskStatus(2, 0);
    EXPECT_TRUE(empty.overQuota);
    EXPECT_EQ(empty.quotaMB, 1u);
    EXPECT_EQ(empty.usedMB, 1u);
}

// The free figure never promises more than the drive has; the rest follows the quota.
TEST(DiskStatusRule, FreeSpaceIsHeldToWhatTheDriveHas)
{
    struct Case {
        std::optional<std::uint32_t> driveFree;
        std::uint32_t free;
    };
    // 2048 - 248 leaves 1800, and the smaller of that and the drive's figure is shown. A drive
    // with 0 left is a real answer, unlike no answer, which leaves the 1800 alone.
    const Case cases[] = { { std::nullopt, 1800 }, { 5000, 1800 }, { 1800, 1800 }, { 300, 300 }, { 0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driveFree.value_or(9999));
        const DiskStatusView view = evaluateDiskStatus(248, 2048, c.driveFree);
        EXPECT_EQ(view.freeMB, c.free);
        EXPECT_EQ(view.percent, 12);
        EXPECT_EQ(view.level, DiskBarLevel::Green);
    }
}

TEST(DiskStatusRule, AQuotaOutOfReachShowsAFullRedBarAndTheTruePercentage)
{
    const DiskStatusView view = overQuotaDiskStatus(150, 100);
    EXPECT_FALSE(view.overQuota) << "it is shown";
    EXPECT_EQ(view.usedMB, 100u);
    EXPECT_EQ(view.freeMB, 0u);
    EXPECT_EQ(view.percent, 150);
    EXPECT_EQ(view.level, DiskBarLevel::Red);
}

TEST(DiskStatusRule, LanguageTextsAreTakenLiterally)
{
    const DiskStatusView view = evaluateDiskStatus(5, 10);
    // Filling in the placeholders one after another would put a number into the %2 of the label
    // itself.
    EXPECT_EQ(diskStatusText(QStringLiteral("%2 free"), view, QStringLiteral("100% used")),
        QStringLiteral("%2 free 5 MB;  50% 100% used"));
}

TEST(DiskStatusRule, UsedBytesCountEveryStartedMegabyteAndOneMore)
{
    struct Case {
        std::int64_t bytes;
        std::uint32_t expected;
    };
    // Division by 1048576 plus one, so exactly one megabyte reads as 2. The largest 64-bit count
    // would give about 2^43 megabytes and is held to the largest 32-bit number.
    const Case cases[] = {
        { 1, 1 },
        { kMB - 1, 1 },
        { kMB, 2 },
        { kMB + 1, 2 },
        { 0, 0 }, // nothing used is nothing, not the figure before
        { -5, 0 },
        { std::int64_t(5000) * kMB, 5001 },
        { std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint32_t>::max() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(usedMegabytes(c.bytes), c.expected);
    }
}

TEST(DiskStatusRule, SettingsReadAsUnsignedAmounts)
{
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    // The leading number counts: a space or plus before it and text after it do no harm. A
    // negative amount becomes 0, one past 32 bits the largest that fits.
    const Case cases[] = { { "", 0 }, { "abc", 0 }, { "100", 100 }, { " 42", 42 }, { "+7", 7 }, { "12MB", 12 },
        { "-1", 0 }, { "4096", 4096 }, { "4294967295", 4294967295u }, { "99999999999", 4294967295u } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settingMegabytes(QString::fromLatin1(c.text)), c.expected);
    }
}

class FixedSpace final : public DiskSpace {
public:
    explicit FixedSpace(std::optional<std::int64_t> bytes)
        : m_bytes(bytes)
    {
    }
    std::optional<std::int64_t> freeBytes(const QString&) const override { return m_bytes; }

private:
    std::optional<std::int64_t> m_bytes;
};

TEST(DiskSpace, FreeMegabytesAreWholeAndNeverNegative)
{
    struct Case {
        std::optional<std::int64_t> bytes;
        int expected;
    };
    // Rounded down, so one byte short of a megabyte is 0. 2^60 bytes are 2^40 megabytes, more than
    // an int holds, and are cut to its largest value.
    const Case cases[] = { { std::nullopt, 0 }, { -kMB, 0 }, { 0, 0 }, { kMB - 1, 0 }, { kMB, 1 }, { 3 * kMB + 5, 3 },
        { std::int64_t(1) << 60, std::numeric_limits<int>::max() } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.value_or(-1));
        EXPECT_EQ(GetDriveFreeMB(QStringLiteral("/anywhere"), FixedSpace(c.bytes)), c.expected);
    }
}

TEST(DiskSpace, TheRealDiskAnswersForFoldersNotMadeYet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int here = GetDriveFreeMB(dir.path());
    EXPECT_GT(here, 0);
    // The path does not exist, so the answer has to come from the drive it would lie on. The two
    // calls are moments apart, and 64 MB allow for others writing in between.
    EXPECT_NEAR(GetDriveFreeMB(dir.filePath(QStringLiteral("RecData/20261215"))), here, 64);
}

} // namespace
