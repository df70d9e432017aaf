/*
 * Carries out the administrator's jobs at the command line: adding a portal user, checking the
 * access log's chain, and preparing a database server with roles, tables, rights, a first admin
 * and a configuration file. The first two jobs connect as the configuration says, through
 * openConfigured; setup may run before that file exists, so it connects as the database superuser
 * instead. Each job runs straight down and ends at the first failed step it tests, with a nonzero
 * exit code. Setup looks for the roles, database, admin and configuration file before making them,
 * so a second run keeps those it finds.
 */
#include "portal/PortalCommands.h"

#include "portal/Accounts.h"
#include "portal/PortalConfig.h"
#include "portal/PortalSchema.h"
#include "portal/Secrets.h"
#include "recorder/archive/AccessLog.h"
#include "recorder/archive/ArchiveSchema.h"
#include "recorder/archive/PgConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSaveFile>

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace portal {

namespace {

using archive::PgConnection;
using archive::PgValue;

void say(FILE* to, const QString& text)
{
    // The text goes out through fputs, not as a printf format, so a percent sign in a name or a
    // database error is printed as it stands.
    std::fputs(qUtf8Printable(text + u'\n'), to);
    std::fflush(to);
}

// Reads one line from standard input, without its newline. Echo is only touched when input is a
// terminal whose settings could be read, because those saved settings are what is put back
// afterwards. At end of input the result is empty, which the commands treat as no password given.
QByteArray readLine(bool echo)
{
    termios saved {};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal && !echo) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt
        // do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal && !echo) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the user's Enter does not move the cursor; without this newline the next
        // message would follow on the prompt's line.
        std::fputs("\n", stderr);
    }
    QByteArray bytes(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return bytes;
}

// Names the effective system user for the access log, since no portal login stands behind these
// commands. A user id without a passwd entry still gives a usable name, such as "uid 1000".
QString osUser()
{
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("uid %1").arg(geteuid());
}

// An identifier quoted for SQL: only fixed role and database names from the command line go
// through here, never a value from a request.
QByteArray ident(const QString& name)
{
    // Role and database names cannot be bound as parameters in CREATE or GRANT, so they are put
    // into the text. Doubling inner quotes keeps the name one identifier: a"b becomes "a""b". The
    // outer quotes are also what lets a name with a hyphen, such as the default zev100rs-portal,
    // parse at all.
    QByteArray q = name.toUtf8();
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Loads the configuration and opens the archive with it. On false the reason has already been
// written to err, so callers just return 1. The config is filled in before the connection is
// tried, because its archive string is what db is opened with.
bool openConfigured(const QString& configFile, PgConnection& db, PortalConfig& config, FILE* err)
{
    QString problem;
    const auto loaded = loadConfig(configFile, problem);
    if (!loaded) {
        say(err, problem);
        return false;
    }
    config = *loaded;
    if (!db.open(config.archive, "read-write")) {
        say(err,
            QStringLiteral("cannot connect to the archive (%1): %2")
                .arg(archive::describeConnection(config.archive).value_or(QString()), db.lastError().text));
        return false;
    }
    return true;
}

} // namespace

QByteArray readPassword(const char* prompt, QString& problem)
{
    // A script supplies a single line, with no prompt and no second entry to compare. The prompts
    // further down go to stderr, so they do not mix with redirected standard output.
    if (!isatty(STDIN_FILENO))
        return readLine(true);
    std::fputs(prompt, stderr);
    QByteArray first = readLine(false);
    std::fputs("Again: ", stderr);
    QByteArray second = readLine(false);
    // Both entries must match, since a slip cannot be seen with echo off. The second copy is wiped
    // in either case; the first is wiped only on a mismatch, as otherwise it is the result and the
    // caller wipes it after use.
    const bool same = sameSecret(first, second);
    wipe(second);
    if (!same) {
        wipe(first);
        problem = QStringLiteral("the two passwords differ");
    }
    return first;
}

// Exit code 2 means an argument was wrong, 1 that a later step failed. The role and name are
// checked before anything is opened, and the password is asked for only once the database and its
// portal tables are ready, so nobody types it twice for a command that could not have worked.
int addUserCommand(const QString& configFile, const QString& name, const QString& roleText, const QStringList& offices,
    bool allStations, FILE* out, FILE* err)
{
    const auto role = roleFromName(roleText);
    if (!role) {
        say(err, QStringLiteral("--role is admin, supervisor, listener or auditor"));
        return 2;
    }
    if (!validUserName(name)) {
        say(err, QStringLiteral("a user name is 1 to 64 letters, digits, '.', '_', '-' or '@'"));
        return 2;
    }
    PgConnection db;
    PortalConfig config;
    if (!openConfigured(configFile, db, config, err))
        return 1;
    QString problem;
    if (!ensurePortalSchema(db, problem)) {
        say(err, problem);
        return 1;
    }
    QByteArray password = readPassword("Password for the new user: ", problem);
    if (password.isEmpty()) {
        say(err, problem.isEmpty() ? QStringLiteral("no password given") : problem);
        return 1;
    }
    Accounts accounts(db, config);
    const bool added = accounts.addUser(name, password, *role, allStations, offices, problem);
    wipe(password);
    if (!added) {
        say(err, QStringLiteral("cannot add %1: %2").arg(name, problem));
        return 1;
    }
    // Reached only after the user was added, so a refused attempt leaves no user-add entry here.
    archive::appendAccess(db,
        archive::AccessEntry { QStringLiteral("portal"), osUser(), QStringLiteral("user-add"), {}, 0, 0,
            QStringLiteral("%1 as %2 (command line)").arg(name, roleName(*role)), QStringLiteral("local") });
    say(out, QStringLiteral("added %1 as %2").arg(name, roleName(*role)));
    return 0;
}

// Tells three outcomes apart for scripts: 0 when the chain is whole, 3 when an entry is broken,
// and 1 when the log could not be read and nothing is known about it. The broken entry is reported
// on out, because it is the answer asked for and not a failure of the command.
int verifyLogCommand(const QString& configFile, FILE* out, FILE* err)
{
    PgConnection db;
    PortalConfig config;
    if (!openConfigured(configFile, db, config, err))
        return 1;
    const auto check = archive::verifyAccessLog(db);
    if (!check) {
        say(err, QStringLiteral("cannot read the access log: %1").arg(db.lastError().text));
        return 1;
    }
    if (check->firstBroken) {
        say(out,
            QStringLiteral("access log: %1 entries; entry %2 is broken: %3")
                .arg(check->entries)
                .arg(*check->firstBroken)
                .arg(check->why));
        return 3;
    }
    say(out, QStringLiteral("access log: %1 entries, the chain is whole").arg(check->entries));
    return 0;
}

// Works in two connections, because a PostgreSQL connection belongs to one database: the first
// makes roles and the database, the second fills that database. After that come the first admin
// and the configuration file.
int setupCommand(const SetupOptions& o, FILE* out, FILE* err)
{
    // Debian's server lets its superuser in through the socket as the system user "postgres":
    // the connection is made as that user, the rest of the work as root.
    QString admin = o.adminConnection;
    uid_t restore = geteuid();
    bool switched = false;
    if (admin.isEmpty()) {
        admin = QStringLiteral("host=/var/run/postgresql user=postgres dbname=postgres");
        // Only root can take on another user's id, so any other caller connects as itself. A
        // connection string given in the options skips the switch altogether.
        if (const passwd* pw = getpwnam("postgres"); pw && geteuid() == 0) {
            switched = seteuid(pw->pw_uid) == 0;
        }
    }
    PgConnection server;
    const bool opened = server.open(admin);
    // The old user is restored before the result of open is looked at, so that no path goes on as
    // postgres. The later steps, such as writing the configuration file, need the starting user's
    // rights.
    if (switched && seteuid(restore) != 0) {
        say(err, QStringLiteral("cannot return to the user the setup started as"));
        return 1;
    }
    if (!opened) {
        say(err, QStringLiteral("cannot reach the database server as its superuser: %1").arg(server.lastError().text));
        return 1;
    }
    auto run = [&](PgConnection& db, const QByteArray& sql) {
        if (db.run(sql.constData()))
            return true;
        say(err, QStringLiteral("setup failed at \"%1\": %2").arg(QString::fromUtf8(sql), db.lastError().text));
        return false;
    };
    // An empty optional means the query itself failed, which must not be taken for a missing role;
    // the caller then reports the server's last error.
    auto roleExists = [&](const QString& role) -> std::optional<bool> {
        const auto r = server.exec("SELECT 1 FROM pg_roles WHERE rolname = $1::text", { PgValue::text(role) });
        if (!r)
            return std::nullopt;
        return r->rows() == 1;
    };
    const QByteArray owner = "archive_owner";
    // The roles come before the database, which names archive_owner as its owner. The three
    // archive roles cannot log in: they hold rights, and a station's own login is made a member of
    // archive_station. Only the portal's role logs in itself.
    for (const auto& [role, login] : std::initializer_list<std::pair<QString, bool>> {
             { QStringLiteral("archive_owner"), false }, { QStringLiteral("archive_station"), false },
             { QStringLiteral("archive_reader"), false }, { o.portalRole, true } }) {
        const auto exists = roleExists(role);
        if (!exists) {
            say(err, server.lastError().text);
            return 1;
        }
        if (!*exists && !run(server, "CREATE ROLE " + ident(role) + (login ? " LOGIN" : " NOLOGIN")))
            return 1;
    }
    const auto dbExists
        = server.exec("SELECT 1 FROM pg_database WHERE datname = $1::text", { PgValue::text(o.database) });
    if (!dbExists) {
        say(err, server.lastError().text);
        return 1;
    }
    if (dbExists->rows() == 0 && !run(server, "CREATE DATABASE " + ident(o.database) + " OWNER " + owner))
        return 1;
    // What remains has to happen inside the archive's own database, which needs a new connection.
    server.close();

    // The tables are made as their owner, in the new database.
    QString inDatabase = admin + QStringLiteral(" dbname=") + o.database;
    // The server checks the system user when a connection is made, so this second connection needs
    // the same switch as the first.
    if (switched && seteuid(getpwnam("postgres")->pw_uid) != 0)
        return 1;
    PgConnection db;
    const bool inOpened = db.open(inDatabase);
    if (switched && seteuid(restore) != 0)
        return 1;
    if (!inOpened) {
        say(err, QStringLiteral("cannot open the new database: %1").arg(db.lastError().text));
        return 1;
    }
    const QByteArray portal = ident(o.portalRole);
    const QByteArray database = ident(o.database);
    // The superuser first gives archive_owner the right to create in this database and its public
    // schema, then becomes that role. Without SET ROLE the tables would belong to the superuser,
    // and the default privileges set below for archive_owner would not cover tables made later.
    if (!run(db, "GRANT CONNECT ON DATABASE " + database + " TO archive_station, archive_reader, " + portal)
        || !run(db, "GRANT CREATE ON DATABASE " + database + " TO " + owner)
        || !run(db, "ALTER SCHEMA public OWNER TO " + owner) || !run(db, "SET ROLE " + owner))
        return 1;
    QString problem;
    if (!archive::ensureSchema(db, problem) || !ensurePortalSchema(db, problem)) {
        say(err, problem);
        return 1;
    }
    // These still run as archive_owner, which may grant rights on what it owns. Granting a right
    // already held is no error in PostgreSQL, so the list can be run again.
    const std::initializer_list<QByteArray> grants {
        // Stations: send, follow details, report status, add to the log; never delete.
        "GRANT SELECT, INSERT, UPDATE ON recordings, station_status TO archive_station",
        "GRANT SELECT ON archive_schema TO archive_station, archive_reader, " + portal,
        "GRANT SELECT, INSERT ON access_log TO archive_station, " + portal,
        "GRANT USAGE ON SEQUENCE access_log_id_seq TO archive_station, " + portal,
        "GRANT EXECUTE ON FUNCTION archive_add_month(timestamptz) TO archive_station",
        "ALTER DEFAULT PRIVILEGES FOR ROLE archive_owner GRANT SELECT, INSERT, UPDATE ON TABLES TO archive_station",
        "ALTER DEFAULT PRIVILEGES FOR ROLE archive_owner GRANT SELECT ON TABLES TO archive_reader",
        "GRANT SELECT ON recordings, station_status TO archive_reader",
        // The tables made above are past the default privileges: the stations' evidence.
        "GRANT SELECT, INSERT ON chain_entries, manifests, station_keys TO archive_station",
        "GRANT SELECT ON chain_entries, manifests, station_keys TO archive_reader, " + portal,
        // The portal: read calls, change mark, memo and hold; its own tables in full.
        "GRANT SELECT ON recordings, station_status TO " + portal,
        "GRANT UPDATE (mark, memo, hold) ON recordings TO " + portal,
        "GRANT USAGE ON SCHEMA portal TO " + portal,
        "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA portal TO " + portal,
    };
    for (const QByteArray& sql : grants)
        if (!run(db, sql))
            return 1;
    // Back to the superuser, whose rights the queries on portal.users and the access log entry
    // below run with.
    if (!run(db, "RESET ROLE"))
        return 1;

    PortalConfig config;
    config.archive = o.portalConnection.isEmpty()
        ? QStringLiteral("host=/var/run/postgresql dbname=%1 user=%2").arg(o.database, o.portalRole)
        : o.portalConnection;
    Accounts accounts(db, config);
    // Looks for any user with the admin role, not for adminName, so a portal that already has an
    // admin under another name gets no second one and no password is asked for.
    const auto adminExists = db.exec("SELECT 1 FROM portal.users WHERE role = 'admin'");
    if (!adminExists) {
        say(err, db.lastError().text);
        return 1;
    }
    if (adminExists->rows() == 0) {
        QByteArray password
            = o.adminPassword.isEmpty() ? readPassword("Password for the first admin: ", problem) : o.adminPassword;
        if (password.isEmpty()) {
            say(err, problem.isEmpty() ? QStringLiteral("no password given") : problem);
            return 1;
        }
        const bool added = accounts.addUser(o.adminName, password, Role::Admin, true, {}, problem);
        wipe(password);
        if (!added) {
            say(err, QStringLiteral("cannot add the first admin: %1").arg(problem));
            return 1;
        }
        archive::appendAccess(db,
            archive::AccessEntry { QStringLiteral("portal"), osUser(), QStringLiteral("user-add"), {}, 0, 0,
                QStringLiteral("%1 as admin (setup)").arg(o.adminName), QStringLiteral("local") });
        say(out, QStringLiteral("made the first admin, %1").arg(o.adminName));
    }

    if (QFileInfo::exists(o.configFile)) {
        say(out, QStringLiteral("kept the configuration already in %1").arg(o.configFile));
    } else {
        QDir().mkpath(QFileInfo(o.configFile).absolutePath());
        // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
        // leaves no half-written configuration that the next run would keep. The loopback address
        // matters: parseConfig refuses plain HTTP on any other.
        QSaveFile file(o.configFile);
        const QByteArray text = "# zev100rs-portal: written by --setup; see man zev100rs-portal\n"
                                "listen = 127.0.0.1\nport = 8080\narchive = "
            + config.archive.toUtf8() + "\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            say(err, QStringLiteral("cannot write %1: %2").arg(o.configFile, file.errorString()));
            return 1;
        }
        say(out, QStringLiteral("wrote %1").arg(o.configFile));
    }
    // With sslmode=verify-full libpq compares this host name with the server's certificate, so
    // stationHost is needed where the certificate carries another name than the machine's own.
    const QString host = o.stationHost.isEmpty() ? QHostInfo::localHostName() : o.stationHost;
    say(out,
        QStringLiteral("Stations connect with: host=%1 dbname=%2 user=<desk> sslmode=verify-full\n"
                       "Give each desk a login of its own: CREATE ROLE desk1 LOGIN IN ROLE archive_station;"
                       " then \\password desk1 (see /usr/share/doc/zev100rs-portal).")
            .arg(host, o.database));
    return 0;
}

} // namespace portal
