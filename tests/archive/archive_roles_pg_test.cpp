// The roles docs/archive.md tells an administrator to make, made exactly as written there: a desk
// adds, changes, searches and fetches; it never deletes; it cannot make the tables itself.

#include "recorder/archive/ArchiveClient.h"

#include "archive/ArchiveTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace archive;

namespace {

// The block of SQL the documentation gives, as written there.
QByteArray documentedRoles()
{
    // STATION_SOURCE_DIR is a string literal set by the build and joined to the path at compile
    // time, so the test finds the document from any working directory.
    QFile doc(QStringLiteral(STATION_SOURCE_DIR "/docs/archive.md"));
    if (!doc.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = doc.readAll();
    // The fence is matched together with the first comment line, which tells this block from other
    // SQL in the document.
    const QByteArray start = "```sql\n-- archive roles\n";
    const qsizetype from = text.indexOf(start);
    const qsizetype to = text.indexOf("```", from + start.size());
    // Seven is the length of the opening fence with its line break, so the result starts at "--
    // archive roles" and stops before the closing fence. If either marker is absent the result is
    // empty, which the test reports as a missing block.
    return from < 0 || to < 0 ? QByteArray() : text.mid(from + 7, to - from - 7);
}

class ArchiveRoles : public ::testing::Test {
protected:
    // Roles belong to the whole server and not to one database, so what an aborted run left behind
    // would make the script fail. Hence the cleaning before as well as after.
    void SetUp() override { dropAll(); }
    void TearDown() override { dropAll(); }

    void dropAll()
    {
        PgConnection admin;
        ASSERT_TRUE(admin.open(m_server)) << admin.lastError().text.toStdString();
        // The database goes first, since PostgreSQL will not drop a role that still owns objects
        // or holds rights in it. FORCE ends sessions that are still connected.
        admin.run("DROP DATABASE IF EXISTS archive WITH (FORCE)");
        admin.run("DROP ROLE IF EXISTS desk1, supervisor1, archive_station, archive_reader, archive_owner");
    }

    QString as(const char* user) const
    {
        return m_server + QStringLiteral(" user=%1 dbname=archive").arg(QString::fromUtf8(user));
    }

    const QString m_server = archivetest::serverConnection();
};

TEST_F(ArchiveRoles, LetADeskAddChangeAndReadButNeverDelete)
{
    const QByteArray sql = documentedRoles();
    ASSERT_FALSE(sql.isEmpty()) << "docs/archive.md has no roles block";
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("roles.sql"));
    {
        // The inner block closes the file, which writes out its buffer before psql reads it.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sql);
    }
    QProcess psql;
    // ON_ERROR_STOP gives a non-zero exit code at the first failing statement; without it psql
    // would go on and the check below would pass. -X keeps a user's own psql settings out.
    psql.start(QStringLiteral("psql"),
        { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-d"), m_server, QStringLiteral("-f"), script });
    ASSERT_TRUE(psql.waitForFinished(60000));
    ASSERT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();

    ArchiveClient desk;
    // The tables do not exist yet and the desk may not make them, so opening fails with a pointer
    // to the owner's connection. The server was reached, hence unreachable stays false.
    EXPECT_FALSE(desk.open(as("desk1")));
    EXPECT_TRUE(desk.lastError().text.contains(QStringLiteral("owner's connection")))
        << desk.lastError().text.toStdString();
    EXPECT_FALSE(desk.lastError().unreachable);

    ArchiveClient owner;
    // The owner's opening makes the tables, after which the same desk client can open. This order
    // is the point of the test.
    ASSERT_TRUE(owner.open(as("archive_owner"))) << owner.lastError().text.toStdString();
    ASSERT_TRUE(desk.open(as("desk1"))) << desk.lastError().text.toStdString();
    ArchiveClient::Upload u;
    u.recording.key = RecordingKey { QStringLiteral("desk-1"), 1, 1714989600 };
    u.recording.format = QStringLiteral("mp3");
    u.audio = archivetest::audioBytes(1);
    ASSERT_TRUE(desk.upsert({ u })) << desk.lastError().text.toStdString();
    // A repeat updates the existing row, so the desk needs the right to change as well as to add.
    ASSERT_TRUE(desk.upsert({ u })) << "sent again: " << desk.lastError().text.toStdString();
    u.recording.memo = QStringLiteral("noted");
    int updated = 0;
    ASSERT_TRUE(desk.updateDetails({ u.recording }, &updated)) << desk.lastError().text.toStdString();
    EXPECT_EQ(updated, 1);
    EXPECT_TRUE(desk.fetchAudio(u.recording.key)) << desk.lastError().text.toStdString();
    // The desk's own plays and exports go to the access log, each once however often it is sent.
    AccessEntry played { QStringLiteral("desk-1"), QStringLiteral("operator"), QStringLiteral("play"),
        QStringLiteral("desk-1"), 1, 1714989600, {}, {} };
    // The same entry goes out twice under one key: the first sending adds 1, the second succeeds
    // and adds 0.
    for (const int appended : { 1, 0 }) {
        int added = -1;
        ASSERT_TRUE(desk.appendAccess({ played }, { QStringLiteral("desk-1/entry-1") }, &added))
            << desk.lastError().text.toStdString();
        EXPECT_EQ(added, appended);
    }

    ArchiveClient supervisor;
    // This role cannot write, so it opens for searching only.
    ASSERT_TRUE(supervisor.open(as("supervisor1"), ArchiveClient::Purpose::Search))
        << supervisor.lastError().text.toStdString();
    // The capital letters match the memo "noted", so finding it shows that the desk's change is
    // visible to the supervisor.
    const auto found = supervisor.search(SearchCriteria { 0, 4102444800, {}, false, QStringLiteral("NOTED"), {}, 10 });
    ASSERT_TRUE(found) << supervisor.lastError().text.toStdString();
    EXPECT_EQ(found->size(), 1);
    EXPECT_TRUE(supervisor.fetchAudio(u.recording.key));
    EXPECT_FALSE(supervisor.upsert({ u })) << "a supervisor only reads";

    // A plain connection sends the statements directly, so the refusal has to come from the
    // server's rights and not from the client.
    PgConnection raw;
    ASSERT_TRUE(raw.open(as("desk1")));
    // The partition is named separately because PostgreSQL checks rights on it by itself when it
    // is addressed directly. The recording starts in May 2024 and is stored there.
    for (const char* statement : { "DELETE FROM recordings", "DELETE FROM recordings_2024_05", "TRUNCATE recordings",
             "DROP TABLE recordings" }) {
        SCOPED_TRACE(statement);
        EXPECT_FALSE(raw.run(statement));
        // 42501 means insufficient privilege. Any other failure, such as a misspelt table, has a
        // different code and would not pass.
        EXPECT_EQ(raw.lastError().sqlState, QByteArray("42501")) << raw.lastError().text.toStdString();
    }
    EXPECT_EQ(owner.search(SearchCriteria { 0, 4102444800, {}, false, {}, {}, 10 })->size(), 1);
}

} // namespace
