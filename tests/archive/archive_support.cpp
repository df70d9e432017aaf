#include "archive/ArchiveTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace archivetest {

namespace {

// A conninfo value quoted: spaces, quotes and backslashes keep their meaning.
QString quoted(const QString& value)
{
    QString v = value;
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

} // namespace

QString serverConnection()
{
    const QString fromEnvironment = qEnvironmentVariable("ARCHIVE_TEST_SERVER");
    if (fromEnvironment.isEmpty())
        ADD_FAILURE() << "ARCHIVE_TEST_SERVER is not set: run the tests through ctest, or export "
                         "what tools/pgbox env prints";
    return fromEnvironment;
}

QString withDatabase(const QString& connection, const QString& database)
{
    // The last of a repeated keyword wins.
    return connection + QStringLiteral(" dbname=") + quoted(database);
}

ScratchDatabase::ScratchDatabase(const QString& server)
    : m_server(server)
{
    static std::atomic<int> counter { 0 };
    m_name = QStringLiteral("t_%1_%2").arg(::getpid()).arg(++counter);
    archive::PgConnection admin;
    if (!admin.open(m_server)) {
        ADD_FAILURE() << "cannot reach the test server: " << admin.lastError().text.toStdString();
        return;
    }
    // The name is ours, made of digits and letters: the one text placed into a statement.
    admin.run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name).toUtf8().constData());
    if (!admin.run(QStringLiteral("CREATE DATABASE %1").arg(m_name).toUtf8().constData()))
        ADD_FAILURE() << "cannot create a database: " << admin.lastError().text.toStdString();
    if (!m_admin.open(connection()))
        ADD_FAILURE() << "cannot open the new database: " << m_admin.lastError().text.toStdString();
}

ScratchDatabase::~ScratchDatabase()
{
    m_admin.close();
    archive::PgConnection admin;
    if (admin.open(m_server))
        admin.run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name).toUtf8().constData());
}

bool ScratchDatabase::reopen()
{
    m_admin.close();
    return m_admin.open(connection());
}

archive::PgResult ScratchDatabase::query(const char* sql, const archive::PgValues& values)
{
    std::optional<archive::PgResult> result = m_admin.exec(sql, values);
    if (!result) {
        ADD_FAILURE() << sql << ": " << m_admin.lastError().text.toStdString();
        if (!m_admin.isOpen())
            m_admin.open(connection());
        return {};
    }
    return std::move(*result);
}

std::int64_t ScratchDatabase::number(const char* sql, const archive::PgValues& values)
{
    const archive::PgResult r = query(sql, values);
    return r.rows() > 0 ? r.number(0, 0) : -1;
}

QString ScratchDatabase::text(const char* sql, const archive::PgValues& values)
{
    const archive::PgResult r = query(sql, values);
    return r.rows() > 0 ? r.text(0, 0) : QStringLiteral("<none>");
}

StationFolder::StationFolder()
{
    const QString path = m_dir.filePath(QStringLiteral("DOraData.fdb"));
    if (!QFile::copy(QStringLiteral(STATION_DIR "/DOraData.dfm"), path) || !m_db.Open(path))
        ADD_FAILURE() << "cannot make the station's database from the built template";
    QDir(m_dir.path()).mkpath(QStringLiteral("RecData/20240506"));
}

int StationFolder::addRecording(
    const QString& startTime, const QByteArray& audio, const QString& extension, const QString& caller)
{
    // Stored as the station does: the row first with the file it has, then the final name.
    const QString first = QStringLiteral("RecData/20240506/call%1.wav").arg(++m_files);
    QFile file(path(first));
    if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size()) {
        ADD_FAILURE() << "cannot write " << first.toStdString();
        return 0;
    }
    file.close();
    CRecordData r;
    r.nChannel = 1;
    r.strName = QStringLiteral("ZEV100");
    r.strStartTime = startTime;
    r.nTimeLength = 60;
    r.strCallerID = caller;
    r.strFile = extension == QStringLiteral("wav") ? first : QStringLiteral("tmp");
    int nID = 0;
    if (!m_db.InsertRecord(r, nID)) {
        ADD_FAILURE() << "cannot insert the row";
        return 0;
    }
    const QString final = QStringLiteral("RecData/20240506/call%1_ID%2.%3").arg(m_files).arg(nID).arg(extension);
    if (!QFile::rename(path(first), path(final)) || !m_db.UpdateFile(nID, final))
        ADD_FAILURE() << "cannot give the recording its final name";
    return nID;
}

int StationFolder::waiting()
{
    int count = -1;
    EXPECT_TRUE(m_db.CountArchiveWaiting(count));
    return count;
}

QByteArray audioBytes(int seed, int size)
{
    QByteArray bytes(size, '\0');
    std::uint32_t x = 2463534242u + std::uint32_t(seed) * 7919u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    const char awkward[] = { '\0', '\'', '\\' };
    for (int i = 0; i < size && i < 3; ++i)
        bytes[i] = awkward[i];
    return bytes;
}

OwnServer::OwnServer()
{
    m_started = m_dir.isValid() && pgbox(QStringLiteral("start"));
}

OwnServer::~OwnServer()
{
    thaw();
    pgbox(QStringLiteral("stop"));
}

QString OwnServer::connection() const
{
    return QStringLiteral("host=%1 port=5432 user=postgres dbname=postgres")
        .arg(m_dir.filePath(QStringLiteral("socket")));
}

bool OwnServer::down()
{
    return pgbox(QStringLiteral("down"));
}

bool OwnServer::up()
{
    return pgbox(QStringLiteral("up"));
}

bool OwnServer::pgbox(const QString& command)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGBOX_DIR"), m_dir.path());
    env.insert(QStringLiteral("PGBOX_FAST"), QStringLiteral("1"));
    env.remove(QStringLiteral("PGBOX_PORT"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(STATION_SOURCE_DIR "/tools/pgbox"), { command });
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pgbox " << command.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// The postmaster (first line of its pid file) and every process it started.
std::vector<int> OwnServer::processes() const
{
    QFile pidFile(m_dir.filePath(QStringLiteral("data/postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const int postmaster = pidFile.readLine().trimmed().toInt();
    if (postmaster <= 0)
        return {};
    std::vector<int> pids { postmaster };
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const int pid = it.fileName().toInt(&number);
        if (!number)
            continue;
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

bool OwnServer::freeze()
{
    const std::vector<int> pids = processes();
    if (pids.empty())
        return false;
    for (int pid : pids)
        ::kill(pid, SIGSTOP);
    m_frozen = true;
    return true;
}

bool OwnServer::thaw()
{
    if (!m_frozen)
        return true;
    for (int pid : processes())
        ::kill(pid, SIGCONT);
    m_frozen = false;
    return true;
}

} // namespace archivetest
