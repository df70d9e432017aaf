/*
 * Checks how a count of seconds is shown, with colons or with unit texts from the language table.
 * That table is shared by the whole process, so each test loads its own file and the fixture
 * empties the table afterwards.
 */
#include "recorder/common/LangTable.h"

#include "LangTestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct DurationCase {
    std::int64_t seconds;
    const char* plain;
    const char* withUnits;
};

class FormatDurationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = m_dir.filePath("lang.ini");
        langtest::writeFile(path, langtest::kUtf8Mark + "INFO_UNIT_HOUR=H\nINFO_UNIT_MINS=M\nINFO_UNIT_SEC=S\n");
        LoadLangFile(path);
    }
    // Loading a file that does not exist clears the table, so these units do not reach later
    // tests.
    void TearDown() override { LoadLangFile(m_dir.filePath("missing.ini")); }

    QTemporaryDir m_dir;
};

TEST_F(FormatDurationTest, FormsBelowAndFromAnHour)
{
    // 3725 is 1 x 3600 + 2 x 60 + 5, hence "01:02:05"; below 3600 the hours are left out. The
    // smallest 64-bit value has no positive counterpart in its type, so its magnitude, one above
    // the maximum, ends in 08 where the maximum ends in 07.
    const std::vector<DurationCase> cases = {
        { 0, "00:00", "00M00S" },
        { 1, "00:01", "00M01S" },
        { 59, "00:59", "00M59S" },
        { 60, "01:00", "01M00S" },
        { 125, "02:05", "02M05S" },
        { 3599, "59:59", "59M59S" },
        { 3600, "01:00:00", "01H00M00S" },
        { 3725, "01:02:05", "01H02M05S" },
        { 86399, "23:59:59", "23H59M59S" },
        { 359999, "99:59:59", "99H59M59S" },
        { 360000, "100:00:00", "100H00M00S" },
        // Hours beyond 32 bits still print exactly.
        { 10'000'000'000'000, "2777777777:46:40", "2777777777H46M40S" },
        // A negative count (a clock set back) shows its magnitude behind one minus sign.
        { -125, "-02:05", "-02M05S" },
        { -3725, "-01:02:05", "-01H02M05S" },
        { std::numeric_limits<std::int64_t>::min(), "-2562047788015215:30:08", "-2562047788015215H30M08S" },
        { std::numeric_limits<std::int64_t>::max(), "2562047788015215:30:07", "2562047788015215H30M07S" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FormatDuration(c.seconds, false), c.plain);
        EXPECT_EQ(FormatDuration(c.seconds, true), c.withUnits);
    }
}

TEST_F(FormatDurationTest, UnitTextsAreJoinedAsTheyAre)
{
    langtest::writeFile(m_dir.filePath("spaced.ini"),
        langtest::kUtf8Mark + "INFO_UNIT_HOUR= hour =\nINFO_UNIT_MINS= min =\nINFO_UNIT_SEC= sec\n");
    // The second "=" ends the value, so " hour " keeps its trailing space.
    LoadLangFile(m_dir.filePath("spaced.ini"));
    EXPECT_EQ(FormatDuration(3725, true), "01 hour 02 min 05 sec");

    LoadLangFile(m_dir.filePath("missing.ini"));
    // A unit text that is not in the table shows as "*".
    EXPECT_EQ(FormatDuration(3725, true), "01*02*05*");
    EXPECT_EQ(FormatDuration(125, false), "02:05") << "the form without units needs no language file";
}

} // namespace
