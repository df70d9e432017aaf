// The station owns its settings: it stores a change in one go and runs with exactly what was
// stored, and a change it cannot store changes nothing it runs with.
#include "recorder/station/Station.h"

#include "StationFixture.h"

#include "recorder/common/VoxLevel.h"
#include "recorder/store/DiskSpace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <utility>

using namespace shelltest;

namespace {

// A drive with 900 MB free whatever the machine has, so the largest quota offered is a number the
// test can name.
class FixedSpace final : public DiskSpace {
public:
    std::optional<std::int64_t> freeBytes(const QString&) const override { return std::int64_t(900) << 20; }
};

class StationSettingsTest : public StationTest {
protected:
    // Hands the fixed drive to the stations the fixture starts. Only its address is passed, so
    // m_space has to be there for as long as a station may ask it.
    StationSettings settings() override
    {
        StationSettings s = StationTest::settings();
        s.space = &m_space;
        return s;
    }
    // Reads the raw text of a row past the station, so a test can tell what was really written
    // from what the station says it runs with. The name goes into the SQL as it is, so pass plain
    // setting names only.
    std::string stored(const char* name) const
    {
        return m_folder.sqlText(QStringLiteral("SELECT strValue FROM SystemConfig WHERE strName = '%1'").arg(name))
            .toStdString();
    }

    FixedSpace m_space;
};

} // namespace

TEST_F(StationSettingsTest, RunsWithWhatIsStoredAndOffersTheDrivesSpace)
{
    // Changed before the station starts, because these values are to be picked up by its first
    // read.
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '300' WHERE strName = 'Threshold'"));
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '2' WHERE strName = 'AutoOnTop'"));
    Station& station = startStation();
    EXPECT_EQ(station.systemSettings().quotaMB, 300u);
    EXPECT_TRUE(station.systemSettings().popUpOnStart) << "any text but empty and 0 is on";
    EXPECT_EQ(station.storedSystemSettings(), station.systemSettings());
    EXPECT_EQ(station.systemSettingsChoices().largestQuotaMB, 900) << "900 MB free, nothing used yet";

    SystemSettings wanted = station.systemSettings();
    wanted.quotaMB = 450;
    wanted.deleteMB = 20;
    wanted.keepDays = 30;
    wanted.popUpOnStart = false;
    wanted.archiveStation = QStringLiteral("desk-7");
    const SettingsOutcome<SystemSettings> outcome = station.changeSystemSettings(wanted);
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    // Whole structs are compared, so a field the change did not mean to touch would show up as
    // well.
    EXPECT_EQ(outcome.stored, wanted);
    EXPECT_EQ(station.systemSettings(), wanted);
    EXPECT_EQ(stored("Threshold"), "450");
    EXPECT_EQ(stored("Delete"), "20");
    EXPECT_EQ(stored("KeepDays"), "30");
    // Switches are written as "0" or "1", so the "2" put there by hand above is gone once the
    // settings are stored.
    EXPECT_EQ(stored("AutoOnTop"), "0");
    EXPECT_EQ(stored("ArchiveStation"), "desk-7");
}

TEST_F(StationSettingsTest, AChangeThatCannotBeStoredChangesNothingItRunsWith)
{
    Station& station = startStation();
    const SystemSettings before = station.systemSettings();
    // The last row of the change fails: the rows before it must not stay either.
    ASSERT_TRUE(m_folder.sql("CREATE TRIGGER refuse BEFORE UPDATE ON SystemConfig WHEN NEW.strName = "
                             "'ResumeCode' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
    // None of these three fields is the resume code, yet the trigger on its row still fires: a
    // change writes the rows of unchanged settings too. That lets a late failure test whether the
    // earlier rows are taken back.
    SystemSettings wanted = before;
    wanted.quotaMB = before.quotaMB + 100;
    wanted.popUpOnStart = !before.popUpOnStart;
    wanted.archiveStation = QStringLiteral("desk-7");
    const SettingsOutcome<SystemSettings> outcome = station.changeSystemSettings(wanted);
    EXPECT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("disk I/O error"))) << outcome.error.toStdString();
    // After a failure the outcome carries the settings still in force, not the ones asked for, so
    // a caller can show them as they are.
    EXPECT_EQ(outcome.stored, before);
    EXPECT_EQ(station.systemSettings(), before);
    EXPECT_EQ(station.storedSystemSettings(), before);
    EXPECT_TRUE(m_boxes->texts().isEmpty()) << "the caller tells the operator, once";

    // A password is refused before anything is written.
    ASSERT_TRUE(m_folder.sql("DROP TRIGGER refuse"));
    // With the trigger gone, only the check of the value can refuse this. The other three changes
    // are still in wanted, so the comparison below also shows that none of them slipped through.
    wanted.archiveConnection = QStringLiteral("host=db password=secret");
    EXPECT_FALSE(station.changeSystemSettings(wanted).ok());
    EXPECT_EQ(station.storedSystemSettings(), before);
}

// The calls kept in trust are settings like the others: one value, stored in one go, read at
// the next start; codes that cannot be told apart are refused before anything is written.
TEST_F(StationSettingsTest, TheDigitsKeptAndThePauseCodesAreStoredWithTheOthers)
{
    {
        Station& station = startStation();
        const SystemSettings defaults = station.systemSettings();
        EXPECT_EQ(defaults.digitsKept, evidence::DigitsPolicy::KeepAll);
        EXPECT_FALSE(defaults.pauseByCodes);
        EXPECT_EQ(defaults.pauseCode, "*5");
        EXPECT_EQ(defaults.resumeCode, "*6");
        EXPECT_FALSE(defaults.sendEarlierRecordings);

        SystemSettings wanted = defaults;
        wanted.digitsKept = evidence::DigitsPolicy::KeepLastFour;
        wanted.pauseByCodes = true;
        wanted.pauseCode = QStringLiteral("*7");
        wanted.resumeCode = QStringLiteral("#8");
        wanted.sendEarlierRecordings = true;
        ASSERT_TRUE(station.changeSystemSettings(wanted).ok());
        // The policy is kept as a word and not as the enum's number, so the order of the enum's
        // values does not matter to a stored file.
        EXPECT_EQ(stored("DigitsKept"), "last4");
        EXPECT_EQ(stored("PauseByCodes"), "1");
        EXPECT_EQ(stored("PauseCode"), "*7");
        EXPECT_EQ(stored("ResumeCode"), "#8");
        EXPECT_EQ(stored("ArchiveSendEarlier"), "1");
        EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: digits keyed during a call: last4 kept",
            "MAIN_MSG: recordings pause and resume by codes keyed on the line" }));

        // In turn: a pause code that the resume code ends with, so keying "*5" would also complete
        // "5"; two equal codes; an empty resume code; a character no phone key sends; and a code
        // of nine keys.
        for (const auto& [pause, resume] : { std::pair { "5", "*5" }, std::pair { "*5", "*5" }, std::pair { "*5", "" },
                 std::pair { "*5x", "*6" }, std::pair { "123456789", "*6" } }) {
            SCOPED_TRACE(pause);
            SystemSettings bad = wanted;
            bad.pauseCode = QString::fromLatin1(pause);
            bad.resumeCode = QString::fromLatin1(resume);
            const SettingsOutcome<SystemSettings> refused = station.changeSystemSettings(bad);
            EXPECT_FALSE(refused.ok());
            // The pair is judged together and reported under PauseCode, even where the resume code
            // is the one at fault, as with the empty one.
            EXPECT_EQ(refused.setting, "PauseCode");
            EXPECT_EQ(station.systemSettings(), wanted);
        }
        // The station reference dies here, which is why it lives in a block of its own. The next
        // start has to read everything from the database again.
        m_station.reset();
    }
    EXPECT_EQ(startStation().systemSettings().digitsKept, evidence::DigitsPolicy::KeepLastFour);
    EXPECT_EQ(station().systemSettings().pauseCode, "*7");
    // Settings are read at the start, so the station is closed before the rows go and a new one
    // meets the file without them.
    m_station.reset();

    // A file from before these settings has no rows for them: the defaults.
    ASSERT_TRUE(m_folder.sql("DELETE FROM SystemConfig WHERE strName IN ('DigitsKept', 'PauseByCodes', 'PauseCode', "
                             "'ResumeCode')"));
    const SystemSettings older = startStation().systemSettings();
    EXPECT_EQ(older.digitsKept, evidence::DigitsPolicy::KeepAll);
    EXPECT_FALSE(older.pauseByCodes);
    EXPECT_EQ(older.pauseCode, "*5");
    EXPECT_EQ(older.resumeCode, "*6");
}

TEST_F(StationSettingsTest, AChannelRunsWithItsStoredSettingsAndKeepsThemWhenTheyCannotBeStored)
{
    // A channel's settings live in two places: name and stop delay in the DOraConfig table, the
    // VOX level in this file. A change has to succeed or fail in both.
    const QString lang = m_folder.filePath("lang.ini");
    Station& station = startStation();
    QSignalSpy changed(&station, &Station::channelsChanged);
    const std::optional<ChannelSettings> before = station.channelSettings(1);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->name, "ZEV100");
    EXPECT_EQ(before->voxLevel, readVoxLevel(lang).level);
    EXPECT_FALSE(station.channelSettings(2)) << "no second box";

    ChannelSettings wanted = *before;
    wanted.name = QStringLiteral("Front desk");
    wanted.stopDelaySec = 4;
    wanted.voxLevel = 222;
    const SettingsOutcome<ChannelSettings> outcome = station.changeChannelSettings(1, wanted);
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_EQ(station.channelSettings(1), wanted);
    EXPECT_EQ(station.channels().first().strName, "Front desk");
    EXPECT_EQ(station.channels().first().nRecStopDelaySec, 4);
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM DOraConfig WHERE nID = 1"), "Front desk");
    EXPECT_EQ(m_folder.sqlNumber("SELECT nRecStopDelaySec FROM DOraConfig WHERE nID = 1"), 4);
    EXPECT_EQ(readVoxLevel(lang).level, 222);
    // Three settings changed in one call are announced once, not once for each.
    EXPECT_EQ(changed.count(), 1);

    // The next call carries the name it was stored with.
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    ASSERT_TRUE(call(2));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM RecordData WHERE nID = 1"), "Front desk");

    // Only the table refuses; lang.ini could still be written. A level of 99 in it afterwards
    // would mean half of the change had been kept.
    ASSERT_TRUE(m_folder.sql("CREATE TRIGGER refuse BEFORE UPDATE ON DOraConfig "
                             "BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
    ChannelSettings refused = wanted;
    refused.name = QStringLiteral("Back office");
    refused.fileFormat = 1;
    refused.voxLevel = 99;
    const SettingsOutcome<ChannelSettings> failed = station.changeChannelSettings(1, refused);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.stored, wanted);
    EXPECT_EQ(station.channelSettings(1), wanted);
    EXPECT_EQ(station.channels().first().strName, "Front desk");
    EXPECT_EQ(readVoxLevel(lang).level, 222) << "nothing of a refused change is kept";
    // Still the one signal from the change that succeeded: a refused change announces nothing.
    EXPECT_EQ(changed.count(), 1);
}
