#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace portal {

// The command line's jobs besides serving. Each returns the program's exit code and writes
// its words to out and err; none prints a password.

// Reads a password: from the terminal without echo (asked twice), or the first line of
// standard input when that is no terminal (for scripts). Empty on failure or mismatch.
QByteArray readPassword(const char* prompt, QString& problem);

int addUserCommand(const QString& configFile, const QString& name, const QString& role, const QStringList& offices,
    bool allStations, FILE* out, FILE* err);
int verifyLogCommand(const QString& configFile, FILE* out, FILE* err);

struct SetupOptions {
    // The database superuser's connection; empty: Debian's local server as "postgres".
    QString adminConnection;
    QString database = QStringLiteral("archive");
    QString portalRole = QStringLiteral("zev100rs-portal");
    QString adminName = QStringLiteral("admin");
    QString configFile = QStringLiteral("/etc/zev100rs/portal.conf");
    // What the written configuration's archive line says; empty: Debian's local socket as the
    // portal's role.
    QString portalConnection;
    QString stationHost; // the host name the stations are told; empty: this machine's
    // Set by a caller that has the first admin's password already (the tests); otherwise it is
    // read from the terminal.
    QByteArray adminPassword;
};
int setupCommand(const SetupOptions& options, FILE* out, FILE* err);

} // namespace portal
