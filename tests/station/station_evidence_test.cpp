// The station's evidence end to end through its own calls: a stored call is digested and
// chained, a hold keeps it from the operator's delete, the digits policy trims what is stored,
// and the exit signs a manifest that covers the call.
#include "StationFixture.h"

#include "recorder/evidence/EvidenceVerifier.h"
#include "recorder/evidence/ManifestFolder.h"

#include <QSignalSpy>

using namespace shelltest;

namespace {

class StationEvidenceTest : public StationTest { };

TEST_F(StationEvidenceTest, AStoredCallIsChainedHeldAndCoveredByTheExitsManifest)
{
    Station& station = startStation();
    EXPECT_EQ(station.evidenceKeyId().size(), 16);
    EXPECT_TRUE(QFileInfo::exists(station.evidencePublicKeyPath()));
    QList<int> digested;
    QObject::connect(
        &station, &Station::recordingDigested, &station, [&](int nID, const QString&) { digested << nID; });
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return digested.size() == 1; }));

    // Verified off the GUI thread.
    QList<evidence::RecordingIntegrity> checks;
    QObject::connect(&station, &Station::recordingVerified, &station,
        [&](const evidence::RecordingIntegrity& result) { checks << result; });
    station.verifyRecording(digested[0]);
    ASSERT_TRUE(pumpUntil([&] { return checks.size() == 1; }));
    EXPECT_EQ(checks[0].state, evidence::RecordingIntegrity::State::Unchanged);

    // Held: the operator's delete leaves it and says why.
    const QList<CRecordData> rows = station.recentRecords();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(station.setHold(rows, true), QList<int> { digested[0] });
    EXPECT_TRUE(m_folder.logHasInOrder({ QStringLiteral("MAIN_MSG: record %1 put on legal hold").arg(digested[0]) }));
    const RecordingDeletion outcome = station.deleteRecordings(station.recentRecords());
    ASSERT_EQ(outcome.notDeleted.size(), 1);
    EXPECT_EQ(outcome.notDeleted[0].reason, RecordingDeletion::Reason::Held);
    SEARCH_CRITERIA_TAG held;
    held.strFrom = QStringLiteral("2000-01-01 00:00:00");
    held.strTo = QStringLiteral("2100-01-01 00:00:00");
    held.bHold = true;
    QList<CRecordData> found;
    ASSERT_TRUE(station.searchRecords(held, found));
    EXPECT_EQ(found.size(), 1);

    QSignalSpy quit(&station, &Station::quitReady);
    station.requestExit();
    ASSERT_TRUE(pumpUntil([&] { return quit.count() >= 1; }));
    ASSERT_TRUE(station.finishExit());
    const std::optional<evidence::Manifest> last = evidence::ManifestFolder(m_folder.filePath("evidence")).newest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->entries, 3) << "genesis, the call, its hold";
    m_station.reset();
    const evidence::VerifyReport report = evidence::verifyDataFolder(m_folder.path());
    EXPECT_TRUE(report.ok()) << report.differences.join('\n').toStdString() << report.problem.toStdString();
}

TEST_F(StationEvidenceTest, TheDigitsPolicyIsStoredAndKeptAcrossAStart)
{
    {
        Station& station = startStation();
        EXPECT_EQ(station.digitsPolicy(), evidence::DigitsPolicy::KeepAll);
        EXPECT_TRUE(station.setDigitsPolicy(evidence::DigitsPolicy::KeepLastFour));
        m_station.reset();
    }
    EXPECT_EQ(m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'DigitsKept'"), "last4");
    EXPECT_EQ(startStation().digitsPolicy(), evidence::DigitsPolicy::KeepLastFour);
}

} // namespace
