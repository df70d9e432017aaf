/*
 * Turns the text of the configuration file into a PortalConfig, or into one message saying what is
 * wrong. loadConfig reads the file and hands its text to parseConfig, which starts from the
 * struct's defaults and lets each line overwrite one field through a table of setters. Rules that
 * span several settings are checked after the last line, so the order of lines does not matter to
 * them. The first fault ends the work, and no partly filled configuration is returned.
 */
#include "portal/PortalConfig.h"

#include "recorder/archive/PgConnection.h"

#include <QFile>
#include <QHostAddress>
#include <QStringList>

#include <functional>
#include <map>

namespace portal {

namespace {

// The words are matched exactly, in lower case: "yes" is taken, "Yes" is not.
std::optional<bool> readBool(const QString& v)
{
    if (v == u"yes" || v == u"true" || v == u"on" || v == u"1")
        return true;
    if (v == u"no" || v == u"false" || v == u"off" || v == u"0")
        return false;
    return std::nullopt;
}

// Both limits are included. Text after the digits, as in "30s", and numbers too large for a long
// long fail the conversion and are refused like those out of range.
std::optional<long long> readNumber(const QString& v, long long least, long long most)
{
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    if (!ok || n < least || n > most)
        return std::nullopt;
    return n;
}

} // namespace

std::optional<PortalConfig> parseConfig(const QString& text, const QString& fileName, QString& error)
{
    PortalConfig c;
    using Setter = std::function<QString(const QString&)>; // empty: taken; else why not
    // Each of these helpers builds a setter that holds a reference to a field of c and its own
    // copy of the limits. The setters therefore must not outlive c, which is why the table is
    // local to this call.
    auto seconds = [](std::chrono::seconds& into, long long least, long long most) {
        return [&into, least, most](const QString& v) -> QString {
            const auto n = readNumber(v, least, most);
            if (!n)
                return QStringLiteral("a whole number of seconds from %1 to %2 is needed").arg(least).arg(most);
            into = std::chrono::seconds(*n);
            return {};
        };
    };
    auto count = [](int& into, long long least, long long most) {
        return [&into, least, most](const QString& v) -> QString {
            const auto n = readNumber(v, least, most);
            if (!n)
                return QStringLiteral("a whole number from %1 to %2 is needed").arg(least).arg(most);
            // The cast loses nothing as long as the limits in the table fit an int; the largest
            // now is 65536.
            into = int(*n);
            return {};
        };
    };
    auto flag = [](bool& into) {
        return [&into](const QString& v) -> QString {
            const auto b = readBool(v);
            if (!b)
                return QStringLiteral("yes or no is needed");
            into = *b;
            return {};
        };
    };
    // Takes any text, an empty one included, and does not look whether the file exists.
    auto path = [](QString& into) {
        return [&into](const QString& v) -> QString {
            into = v;
            return {};
        };
    };
    const std::map<QString, Setter> setters {
        { QStringLiteral("listen"),
            [&](const QString& v) -> QString {
                // QHostAddress reads only literal addresses and looks up no names, so a host name
                // is refused.
                if (QHostAddress(v).isNull())
                    return QStringLiteral("an IP address is needed (such as 127.0.0.1 or ::1)");
                c.listen = v;
                return {};
            } },
        { QStringLiteral("port"),
            [&](const QString& v) -> QString {
                const auto n = readNumber(v, 0, 65535);
                if (!n)
                    return QStringLiteral("a port from 0 to 65535 is needed");
                c.port = std::uint16_t(*n);
                return {};
            } },
        { QStringLiteral("tls_certificate"), path(c.tlsCertificate) },
        { QStringLiteral("tls_key"), path(c.tlsKey) },
        { QStringLiteral("behind_tls_proxy"), flag(c.behindTlsProxy) },
        { QStringLiteral("trust_forwarded_for"), flag(c.trustForwardedFor) },
        { QStringLiteral("archive"),
            [&](const QString& v) -> QString {
                // The string must be readable before it can be searched for a password, hence the
                // order of the two checks.
                if (!archive::describeConnection(v))
                    return QStringLiteral("not a connection string libpq can read");
                if (archive::connectionHasPassword(v))
                    return QStringLiteral("the connection string holds a password: keep it in the portal user's "
                                          "password file (~/.pgpass) instead");
                c.archive = v;
                return {};
            } },
        { QStringLiteral("web_root"), path(c.webRoot) },
        { QStringLiteral("session_idle_seconds"), seconds(c.sessionIdle, 60, 7 * 86400) },
        { QStringLiteral("session_absolute_seconds"), seconds(c.sessionAbsolute, 60, 30 * 86400) },
        { QStringLiteral("session_recheck_seconds"), seconds(c.sessionRecheck, 0, 15) },
        { QStringLiteral("threads"), count(c.ioThreads, 1, 64) },
        { QStringLiteral("query_threads"), count(c.queryThreads, 1, 64) },
        { QStringLiteral("audio_cache_megabytes"), count(c.audioCacheMegabytes, 0, 65536) },
        { QStringLiteral("read_timeout_seconds"), seconds(c.readTimeout, 1, 3600) },
        { QStringLiteral("write_timeout_seconds"), seconds(c.writeTimeout, 1, 3600) },
        { QStringLiteral("login_free_failures"), count(c.loginFreeFailures, 1, 100) },
        { QStringLiteral("login_delay_seconds"), seconds(c.loginDelay, 1, 3600) },
        { QStringLiteral("login_delay_limit_seconds"), seconds(c.loginDelayLimit, 1, 86400) },
        { QStringLiteral("station_silent_seconds"), seconds(c.stationSilent, 60, 86400) },
    };

    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString where = QStringLiteral("%1:%2: ").arg(fileName).arg(i + 1);
        QString line = lines[i];
        // A '#' cuts the line wherever it stands, so "port = 8080 # web" gives 8080, and a value
        // cannot contain one.
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Covers both a line without '=' (-1) and one that begins with it (0), which would have an
        // empty name.
        if (eq <= 0) {
            error = where + QStringLiteral("\"name = value\" expected");
            return std::nullopt;
        }
        const QString name = line.left(eq).trimmed();
        // Only the first '=' separates, so "archive = host=/run dbname=a" keeps "host=/run
        // dbname=a" whole as the value. A setting given twice takes the later line's value.
        const QString value = line.mid(eq + 1).trimmed();
        const auto setter = setters.find(name);
        if (setter == setters.end()) {
            error = where + QStringLiteral("unknown setting \"%1\"").arg(name);
            return std::nullopt;
        }
        if (const QString why = setter->second(value); !why.isEmpty()) {
            error = where + QStringLiteral("%1: %2").arg(name, why);
            return std::nullopt;
        }
    }
    // The faults below lie between settings and not in one line, so their messages name only the
    // file.
    const QString whole = fileName + QStringLiteral(": ");
    // This has to come before the next check: tls() looks at the certificate alone and would count
    // a certificate without a key as TLS.
    if (c.tlsCertificate.isEmpty() != c.tlsKey.isEmpty()) {
        error = whole + QStringLiteral("tls_certificate and tls_key go together");
        return std::nullopt;
    }
    if (!c.tls() && !QHostAddress(c.listen).isLoopback()) {
        error = whole
            + QStringLiteral("plain HTTP is only served on a loopback address (behind a reverse proxy): set "
                             "tls_certificate and tls_key to listen on %1")
                  .arg(c.listen);
        return std::nullopt;
    }
    if (c.archive.isEmpty()) {
        error = whole + QStringLiteral("archive (the connection string) is not set");
        return std::nullopt;
    }
    // Defaults count too: a file that sets only session_absolute_seconds = 600 is refused, because
    // the idle time is still 1800. Equal values pass.
    if (c.sessionIdle > c.sessionAbsolute) {
        error = whole + QStringLiteral("session_idle_seconds is longer than session_absolute_seconds");
        return std::nullopt;
    }
    return c;
}

std::optional<PortalConfig> loadConfig(const QString& fileName, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and does not report a failure itself; without this test a
    // file cut short by a read error would be parsed as if complete.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString());
        return std::nullopt;
    }
    return parseConfig(QString::fromUtf8(bytes), fileName, error);
}

} // namespace portal
