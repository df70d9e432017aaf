// zev100rs-portal: the supervisors' web portal over the central archive.
#include "portal/HttpServer.h"
#include "portal/PortalCommands.h"
#include "portal/PortalConfig.h"
#include "portal/PortalSchema.h"
#include "portal/Secrets.h"
#include "portal/StaticFiles.h"
#include "recorder/archive/PgConnection.h"

#include "StationVersion.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

constexpr const char* kUsage = R"(Usage: zev100rs-portal [--config FILE]
       zev100rs-portal --add-user NAME --role ROLE [--office OFFICE]... [--all-stations] [--config FILE]
       zev100rs-portal --verify-log [--config FILE]
       zev100rs-portal --setup [--admin-connection STRING] [--database NAME] [--admin NAME]
                       [--portal-connection STRING] [--config FILE]
The supervisors' web portal over the central call archive.

  --config FILE      the configuration (default /etc/zev100rs/portal.conf)
  --add-user NAME    add a user; the password is read from the terminal
  --role ROLE        admin, supervisor, listener or auditor
  --office OFFICE    an office whose stations the user sees (repeat for several)
  --all-stations     a supervisor who sees every station
  --verify-log       check the access log's chain; names the first broken entry
  --setup            on a machine with PostgreSQL: make the archive's database, its roles,
                     the first admin and the configuration
  --help             this text
  --version          the version
)";

int usageError(const QString& text)
{
    std::fprintf(stderr, "zev100rs-portal: %s\n(zev100rs-portal --help tells more)\n", qUtf8Printable(text));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QString configFile = QString::fromLatin1(portal::kDefaultConfigFile);
    QString addUser, role;
    QStringList offices;
    bool allStations = false, verify = false, setup = false;
    portal::SetupOptions setupOptions;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto value = [&](QString& into) {
            if (i + 1 >= argc)
                return false;
            into = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        QString v;
        if (a == u"--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == u"--version") {
            std::printf("zev100rs-portal %s\n", kStationVersion);
            return 0;
        }
        if (a == u"--config") {
            if (!value(configFile))
                return usageError(QStringLiteral("--config needs a file"));
        } else if (a == u"--add-user") {
            if (!value(addUser))
                return usageError(QStringLiteral("--add-user needs a name"));
        } else if (a == u"--role") {
            if (!value(role))
                return usageError(QStringLiteral("--role needs a role"));
        } else if (a == u"--office") {
            if (!value(v))
                return usageError(QStringLiteral("--office needs a name"));
            offices.append(v);
        } else if (a == u"--all-stations") {
            allStations = true;
        } else if (a == u"--verify-log") {
            verify = true;
        } else if (a == u"--setup") {
            setup = true;
        } else if (a == u"--admin-connection") {
            if (!value(setupOptions.adminConnection))
                return usageError(QStringLiteral("--admin-connection needs a connection string"));
        } else if (a == u"--portal-connection") {
            if (!value(setupOptions.portalConnection))
                return usageError(QStringLiteral("--portal-connection needs a connection string"));
        } else if (a == u"--database") {
            if (!value(setupOptions.database))
                return usageError(QStringLiteral("--database needs a name"));
        } else if (a == u"--admin") {
            if (!value(setupOptions.adminName))
                return usageError(QStringLiteral("--admin needs a name"));
        } else {
            return usageError(QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }
    if (!portal::initSecrets()) {
        std::fputs("zev100rs-portal: the cryptography library cannot start\n", stderr);
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (int(setup) + int(verify) + int(!addUser.isEmpty()) > 1)
        return usageError(QStringLiteral("--setup, --verify-log and --add-user go one at a time"));
    if (setup) {
        setupOptions.configFile = configFile;
        return portal::setupCommand(setupOptions, stdout, stderr);
    }
    if (verify)
        return portal::verifyLogCommand(configFile, stdout, stderr);
    if (!addUser.isEmpty()) {
        if (role.isEmpty())
            return usageError(QStringLiteral("--add-user needs --role"));
        return portal::addUserCommand(configFile, addUser, role, offices, allStations, stdout, stderr);
    }

    QString problem;
    const auto config = portal::loadConfig(configFile, problem);
    if (!config) {
        std::fprintf(stderr, "zev100rs-portal: %s\n", qUtf8Printable(problem));
        return 1;
    }
    {
        // The tables are checked once at start: a portal that cannot serve says so now.
        archive::PgConnection db;
        if (!db.open(config->archive, "read-write")) {
            std::fprintf(stderr, "zev100rs-portal: cannot connect to the archive (%s): %s\n",
                qUtf8Printable(archive::describeConnection(config->archive).value_or(QString())),
                qUtf8Printable(db.lastError().text));
            return 1;
        }
        if (!portal::checkArchiveSchema(db, problem) || !portal::ensurePortalSchema(db, problem)) {
            std::fprintf(stderr, "zev100rs-portal: %s\n", qUtf8Printable(problem));
            return 1;
        }
    }
    portal::StaticFiles files;
    if (!files.load(config->webRoot, problem)) {
        std::fprintf(stderr, "zev100rs-portal: %s\n", qUtf8Printable(problem));
        return 1;
    }
    portal::standInHash();
    portal::HttpServer server(*config, files);
    if (!server.start(problem)) {
        std::fprintf(stderr, "zev100rs-portal: %s\n", qUtf8Printable(problem));
        return 1;
    }
    std::printf("zev100rs-portal %s listening on %s://%s:%u/\n", kStationVersion, config->tls() ? "https" : "http",
        qUtf8Printable(config->listen.contains(u':') ? u'[' + config->listen + u']' : config->listen),
        unsigned(server.port()));
    std::fflush(stdout);
    server.runUntilSignalled();
    return 0;
}
