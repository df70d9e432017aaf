#pragma once

#include "support/StationFolder.h" // failure messages show texts as text

#include "recorder/archive/PgConnection.h"
#include "recorder/store/RecordDatabase.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace archivetest {

// The private server's administrator connection (tools/pgbox env; ctest passes it).
QString serverConnection();

// The connection string with another database.
QString withDatabase(const QString& connection, const QString& database);

// A database of its own for one test on the private server, dropped afterwards.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString& server = serverConnection());
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const QString& name() const { return m_name; }
    QString connection() const { return withDatabase(m_server, m_name); }

    // Opens the administrator's connection again, after the server was away (OwnServer).
    bool reopen();
    // As the administrator, in this database; a failure fails the test.
    archive::PgResult query(const char* sql, const archive::PgValues& values = {});
    std::int64_t number(const char* sql, const archive::PgValues& values = {});
    QString text(const char* sql, const archive::PgValues& values = {});

private:
    QString m_server;
    QString m_name;
    archive::PgConnection m_admin;
};

// A station's folder: its database made from the built template, and recordings with files.
class StationFolder {
public:
    StationFolder();
    CRecordDatabase& db() { return m_db; }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // A stored recording with a final file holding audio; its id.
    int addRecording(const QString& startTime, const QByteArray& audio,
        const QString& extension = QStringLiteral("mp3"), const QString& caller = {});
    int waiting();

private:
    QTemporaryDir m_dir;
    CRecordDatabase m_db;
    int m_files = 0;
};

// Bytes that stand for one recording's audio: every byte value, NULs and quotes included.
QByteArray audioBytes(int seed, int size = 20000);

// A server of the test's own (tools/pgbox in a folder of its own), for tests that take it away.
class OwnServer {
public:
    OwnServer();
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool started() const { return m_started; }
    QString connection() const;
    bool down();
    bool up();
    // Stops every process of the server (SIGSTOP) or lets them go on: a server that hangs.
    bool freeze();
    bool thaw();

private:
    bool pgbox(const QString& command);
    std::vector<int> processes() const;

    QTemporaryDir m_dir;
    bool m_started = false;
    bool m_frozen = false;
};

} // namespace archivetest
