/*
 * Gives the evidence tests a station folder of their own and a way to run outside programs on it.
 * Each test starts from a copy of the built database template and a newly made key. A test then
 * adds recordings, drains the worker so that they reach the chain, and reads the chain or the
 * written files back. The database and the key live in the fixture, so repeated drains continue
 * the same chain.
 */
#include "EvidenceTestSupport.h"

#include <QCryptographicHash>
#include <QFile>

namespace evidencetest {

ToolRun run(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    // Error text arrives in the same output, so tests can look for messages a tool writes to
    // stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ToolRun result;
    // A program that does not start in 10 seconds or end in 60 gives the untouched default result,
    // without its partial output. It is killed and waited for, so no child outlives the call.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.output = QString::fromUtf8(process.readAll());
    // exitCode means nothing after a crash, so -1 stands in and cannot pass for success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void EvidenceTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QFile::copy(storetest::builtTemplate(), path("DOraData.fdb"))) << "the build makes the template";
    // QFile::copy carries the source's permissions over, and a read-only template would leave a
    // database that cannot be written.
    QFile::setPermissions(path("DOraData.fdb"), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QDir(folder()).mkpath("RecData/2024-03-05"));
    ASSERT_TRUE(m_db.Open(path("DOraData.fdb")));
    ASSERT_TRUE(m_db.HasEvidence());
    bool created = false;
    QString problem;
    m_key = evidence::StationKey::loadOrCreate(path("evidence"), created, problem);
    ASSERT_TRUE(m_key) << problem.toStdString();
    // The folder is new, so the key must have been made here, not loaded.
    ASSERT_TRUE(created);
}

int EvidenceTest::addRecording(const QString& name, const QByteArray& bytes, const QString& digits)
{
    // The record holds the path relative to the data folder, while the file itself is written
    // under the full path.
    const QString relative = QStringLiteral("RecData/2024-03-05/") + name;
    EXPECT_TRUE(storetest::writeFile(path(relative), bytes));
    CRecordData r;
    r.nChannel = 1;
    r.strName = QStringLiteral("ZEV100");
    r.strStartTime = QStringLiteral("2024-03-05 10:00:00");
    r.nTimeLength = 42;
    r.strCallerID = QStringLiteral("5551234");
    r.strDTMF = digits;
    r.strFile = relative;
    r.strPauses = QStringLiteral("1000:500");
    int nID = 0;
    EXPECT_TRUE(m_db.InsertRecord(r, nID));
    return nID;
}

void EvidenceTest::drain(bool sign)
{
    evidence::EvidenceWorker::Settings settings;
    settings.evidenceFolder = path("evidence");
    settings.idlePriority = false;
    evidence::EvidenceWorker worker(m_db, &*m_key, settings, {});
    worker.setStationName(QStringLiteral("desk1"));
    worker.drain(sign);
}

QList<ChainRecord> EvidenceTest::chain()
{
    QList<ChainRecord> entries;
    EXPECT_TRUE(m_db.ReadChain(0, 0, entries));
    return entries;
}

} // namespace evidencetest
