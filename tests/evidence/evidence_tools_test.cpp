// What the station writes, checked with stock tools: Debian's minisign, sha256sum, and the
// chain's encoding as docs/evidence.md writes it down.
#include "EvidenceTestSupport.h"

#include "recorder/evidence/ManifestFolder.h"
#include "recorder/evidence/Minisign.h"
#include "recorder/evidence/ProofExport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

using namespace evidencetest;

namespace {

// Adds three recordings and drains once before each test, so every test starts with a chain and a
// manifest already written. The expected counts below rest on this: a change to SetUp changes them
// too.
class EvidenceTools : public EvidenceTest {
protected:
    void SetUp() override
    {
        EvidenceTest::SetUp();
        // Each file differs in length and content: call1.mp3 is 2000 bytes of 'l', call2.mp3 4000
        // of 'm' and call3.mp3 6000 of 'n'. Files mixed up with each other therefore cannot share
        // a hash.
        for (int i = 1; i <= 3; ++i)
            m_ids << addRecording(QStringLiteral("call%1.mp3").arg(i), QByteArray(qsizetype(2000) * i, char('k' + i)),
                "4111111111111111");
        drain();
    }

    // A copy of the folder elsewhere, as another machine would receive it.
    QString elsewhere(const QString& from)
    {
        const QString to = m_other.path();
        // Relative paths are kept, so manifests stay in their subfolder. QFile::copy makes no
        // folders, which is why mkpath runs before each copy.
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + QStringLiteral("/") + QDir(from).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).path());
            EXPECT_TRUE(QFile::copy(file, target));
        }
        return to;
    }

    QList<CRecordData> records()
    {
        QList<CRecordData> all;
        EXPECT_TRUE(m_db.GetAllRecords(all));
        // addRecording stores paths relative to the data folder; they are made full here before
        // the list goes to the export.
        for (CRecordData& r : all)
            r.strFile = m_db.FullFilePath(r.strFile);
        return all;
    }

    QList<int> m_ids;
    QTemporaryDir m_export;
    QTemporaryDir m_other;
};

TEST_F(EvidenceTools, StockMinisignChecksTheManifestAndRefusesAChangedOne)
{
    const QList<evidence::ManifestFolder::File> manifests = evidence::ManifestFolder(path("evidence")).files();
    // One drain with new entries has run, so one manifest is expected; the checks below rely on
    // index 0.
    ASSERT_EQ(manifests.size(), 1);
    const QString pub = path("evidence/station.pub");
    const ToolRun good = run("minisign", { "-V", "-p", pub, "-m", manifests[0].path });
    EXPECT_EQ(good.exitCode, 0) << good.output.toStdString();
    EXPECT_TRUE(good.output.contains("Trusted comment: ZEV100RS manifest station=desk1")) << good.output.toStdString();
    // The count is of chain entries, not of recordings: three recordings go with four entries.
    EXPECT_TRUE(good.output.contains("entries=4")) << good.output.toStdString();

    // The signature file stays as it was and only the text changes. If the text did not hold
    // "entries: 4", replace would do nothing, the old signature would still fit and the
    // expectation below would fail, so the test cannot pass by accident.
    QByteArray changed = manifests[0].text;
    changed.replace("entries: 4", "entries: 5");
    storetest::writeFile(manifests[0].path, changed);
    EXPECT_NE(run("minisign", { "-V", "-p", pub, "-m", manifests[0].path }).exitCode, 0);
}

TEST_F(EvidenceTools, ASignatureOfStockMinisignIsCheckedAsItsOwn)
{
    const QString pub = path("theirs.pub");
    const QString sec = path("theirs.key");
    // -W makes a secret key without a password; otherwise minisign would ask for one and the run
    // would wait for input.
    ASSERT_EQ(run("minisign", { "-G", "-W", "-p", pub, "-s", sec }).exitCode, 0);
    storetest::writeFile(path("note.txt"), "a note\n");
    // The signature lands beside the note as note.txt.minisig, minisign's default name, and -t
    // sets the trusted comment that verify must hand back.
    ASSERT_EQ(run("minisign", { "-S", "-s", sec, "-m", path("note.txt"), "-t", "their comment" }).exitCode, 0);
    QString problem;
    const auto key = evidence::minisign::parsePublicKeyFile(storetest::fileBytes(pub), problem);
    ASSERT_TRUE(key) << problem.toStdString();
    QString comment;
    EXPECT_TRUE(
        evidence::minisign::verify(*key, "a note\n", storetest::fileBytes(path("note.txt.minisig")), comment, problem))
        << problem.toStdString();
    EXPECT_EQ(comment, "their comment");
    // The right key with other text must fail, so the signature is tied to the content and not
    // just to the key.
    EXPECT_FALSE(evidence::minisign::verify(
        *key, "another note\n", storetest::fileBytes(path("note.txt.minisig")), comment, problem));
    // Here the text is right and the key is the station's. The message must name the key as the
    // cause, so that a mix-up of keys is not reported as altered content.
    EXPECT_FALSE(evidence::minisign::verify(
        m_key->publicKey(), "a note\n", storetest::fileBytes(path("note.txt.minisig")), comment, problem));
    EXPECT_TRUE(problem.contains("another key")) << problem.toStdString();
}

TEST_F(EvidenceTools, AnExportWithProofIsCheckedElsewhereWithSha256sumAndMinisignAlone)
{
    const evidence::ProofExportResult result
        = evidence::exportWithProof(m_db, *m_key, QStringLiteral("desk1"), records(), m_export.path());
    ASSERT_TRUE(result.ok()) << (result.problems.isEmpty() ? "" : result.problems[0].text.toStdString());
    // The checks run on a second copy, with that folder as the working directory. The names in
    // SHA256SUMS and the README commands must therefore work as relative paths, without help from
    // the station's folder.
    const QString there = elsewhere(m_export.path());
    for (const char* name : { "SHA256SUMS", "SHA256SUMS.minisig", "chain.tsv", "station.pub", "README.txt",
             "calllog.csv", "call1.mp3", "call3.mp3" })
        EXPECT_TRUE(QFileInfo::exists(there + "/" + name)) << name;

    // Each step as README.txt gives it.
    const QString readme = QString::fromUtf8(storetest::fileBytes(there + "/README.txt"));
    EXPECT_TRUE(readme.contains("minisign -V -p station.pub -m SHA256SUMS"));
    EXPECT_TRUE(readme.contains(m_key->keyId()));
    const ToolRun signature = run("minisign", { "-V", "-p", "station.pub", "-m", "SHA256SUMS" }, there);
    EXPECT_EQ(signature.exitCode, 0) << signature.output.toStdString();
    const ToolRun sums = run("sha256sum", { "-c", "SHA256SUMS" }, there);
    EXPECT_EQ(sums.exitCode, 0) << sums.output.toStdString();
    // sha256sum prints one OK line for each listed file that matches. Its exit code says nothing
    // about files left out of the list, so the number of lines is checked as well.
    EXPECT_EQ(sums.output.count(": OK"), 5) << sums.output.toStdString();
    const QStringList manifests = QDir(there + "/manifests").entryList({ "*.txt" }, QDir::Files);
    ASSERT_EQ(manifests.size(), 1);
    // Manifests in the export are checked with the same station.pub as SHA256SUMS, so one public
    // key is enough for the receiver.
    EXPECT_EQ(run("minisign", { "-V", "-p", "station.pub", "-m", "manifests/" + manifests[0] }, there).exitCode, 0);

    // A changed byte in a copy is found.
    QByteArray bytes = storetest::fileBytes(there + "/call2.mp3");
    // call2.mp3 was written as 'm' throughout, so 'x' is a real change. The length stays the same,
    // which leaves only the hash to show it.
    bytes[10] = 'x';
    storetest::writeFile(there + "/call2.mp3", bytes);
    const ToolRun changed = run("sha256sum", { "-c", "SHA256SUMS" }, there);
    EXPECT_NE(changed.exitCode, 0);
    EXPECT_TRUE(changed.output.contains("call2.mp3: FAILED")) << changed.output.toStdString();
    // The folder holds one export with proof only.
    EXPECT_FALSE(evidence::exportWithProof(m_db, *m_key, QStringLiteral("desk1"), records(), m_export.path()).ok());
}

// The recomputation docs/evidence.md gives, run on an export's chain.tsv.
TEST_F(EvidenceTools, TheDocumentedEncodingRecomputesEveryHash)
{
    // call1.mp3 is deleted and call2.mp3 is put on hold, then the worker drains again. The
    // recomputation so runs over a chain whose recordings changed after the first drain, not just
    // over fresh ones.
    m_db.DeleteRecordFor(m_ids[0], CRecordDatabase::DeletionReason::Operator);
    m_db.UpdateHold(m_ids[1], true);
    drain();
    const evidence::ProofExportResult result
        = evidence::exportWithProof(m_db, *m_key, QStringLiteral("desk1"), records(), m_export.path());
    ASSERT_TRUE(result.ok());
    const QString doc = QString::fromUtf8(storetest::fileBytes(QStringLiteral(STATION_SOURCE_DIR "/docs/evidence.md")));
    // The dot has to match line breaks for a block of several lines, and the lazy match stops at
    // the first closing fence. Only the first python block in the document is run, so a block
    // placed above it would be taken instead.
    const QRegularExpressionMatch script
        = QRegularExpression(QStringLiteral("```python\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption)
              .match(doc);
    ASSERT_TRUE(script.hasMatch()) << "docs/evidence.md holds the recomputation";
    // The script is run as it stands in the document, so an encoding change that is not carried
    // over to the document fails here.
    storetest::writeFile(path("recompute.py"), script.captured(1).toUtf8());
    const ToolRun checked = run("python3", { path("recompute.py"), m_export.filePath("chain.tsv") });
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    EXPECT_TRUE(checked.output.contains("4 entries, all hashes recomputed")) << checked.output.toStdString();
}

TEST_F(EvidenceTools, VerifyOnTheCommandLineNeedsNoDisplayAndExitsNonZeroOnADifference)
{
    const QString program = QStringLiteral(STATION_DIR "/ZEV100RS");
    const ToolRun clean = run(program, { "--verify", folder() });
    EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
    EXPECT_TRUE(clean.output.contains("3 recording(s), 4 chain entries, 1 manifest(s): everything is as recorded"))
        << clean.output.toStdString();
    // Only the file goes; its database row and chain entry stay, and that difference is what the
    // second run has to report.
    QFile::remove(path("RecData/2024-03-05/call3.mp3"));
    const ToolRun missing = run(program, { "--verify", folder() });
    // Exactly 1, not just non-zero: run gives -1 for a crash, which a looser check would accept as
    // a found difference.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.output.contains("missing file: recording 3 (RecData/2024-03-05/call3.mp3)"))
        << missing.output.toStdString();
}

} // namespace
