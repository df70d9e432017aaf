// The station's evidence end to end through its own calls: a stored call is digested and
// chained, a hold keeps it from the operator's delete, the exit signs a manifest that covers
// the call, and its export with proof is checked elsewhere with stock tools.
#include "StationFixture.h"

#include "recorder/evidence/EvidenceVerifier.h"
#include "recorder/evidence/ManifestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <utility>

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

// As someone checking a recording elsewhere does it: the call exported with proof is checked
// with sha256sum and minisign alone, in a copy of the folder with nothing of the station's.
TEST_F(StationEvidenceTest, ARecordedCallExportedWithProofIsCheckedWithStockToolsAlone)
{
    Station& station = startStation();
    QList<int> digested;
    QObject::connect(
        &station, &Station::recordingDigested, &station, [&](int nID, const QString&) { digested << nID; });
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return digested.size() == 1; }));
    QTemporaryDir exported;
    const evidence::ProofExportResult result
        = station.exportRecordingsWithProof(station.recentRecords(), exported.path());
    ASSERT_TRUE(result.ok()) << (result.problems.isEmpty() ? "" : result.problems[0].text.toStdString());
    ASSERT_EQ(result.files.copiedFiles.size(), 1);

    QTemporaryDir elsewhere;
    for (const QString& name : QDir(exported.path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(exported.filePath(name), elsewhere.filePath(name))) << name.toStdString();
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess tool;
        tool.setWorkingDirectory(elsewhere.path());
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(program, arguments);
        const bool ended = tool.waitForFinished(60000);
        return std::pair { ended && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAll()) };
    };
    const auto [signature, signatureSays] = run("minisign", { "-V", "-p", "station.pub", "-m", "SHA256SUMS" });
    EXPECT_EQ(signature, 0) << signatureSays.toStdString();
    const auto [sums, sumsSay] = run("sha256sum", { "-c", "SHA256SUMS" });
    EXPECT_EQ(sums, 0) << sumsSay.toStdString();
    EXPECT_TRUE(sumsSay.contains(QFileInfo(result.files.copiedFiles[0]).fileName() + ": OK")) << sumsSay.toStdString();

    // One byte of the copy changed, and the same check says so.
    const QString copy = elsewhere.filePath(QFileInfo(result.files.copiedFiles[0]).fileName());
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(100));
    ASSERT_EQ(file.write("x", 1), 1);
    file.close();
    EXPECT_NE(run("sha256sum", { "-c", "SHA256SUMS" }).first, 0);
}

} // namespace
