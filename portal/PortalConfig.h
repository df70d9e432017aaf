#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace portal {

// The settings of /etc/zev100rs/portal.conf: "name = value" lines, '#' starts a comment.
struct PortalConfig {
    QString listen = QStringLiteral("127.0.0.1"); // the address to listen on
    std::uint16_t port = 8443;
    // Both given: the portal speaks TLS itself. Neither: plain HTTP, on a loopback address only
    // (behind a reverse proxy that speaks TLS).
    QString tlsCertificate;
    QString tlsKey;
    // Plain HTTP behind a proxy that speaks TLS: the cookie is still marked Secure.
    bool behindTlsProxy = false;
    // The client's address is the first in X-Forwarded-For (only behind a proxy that sets it).
    bool trustForwardedFor = false;
    QString archive; // libpq connection string, without a password
    QString webRoot = QStringLiteral("/usr/share/zev100rs-portal/web");
    std::chrono::seconds sessionIdle { 30 * 60 };
    std::chrono::seconds sessionAbsolute { 12 * 3600 };
    // A session checked against the database is taken on trust for this long (0: checked on
    // every request); a change this portal makes is seen at once, one made elsewhere within it.
    std::chrono::seconds sessionRecheck { 1 };
    int ioThreads = 2; // accept, read and write
    int queryThreads = 4; // each with its own archive connection
    std::chrono::seconds readTimeout { 30 }; // a request's arrival, and an idle keep-alive
    std::chrono::seconds writeTimeout { 60 }; // each piece of an answer
    // Failed logins in a row (per name and per address) before each further try must wait;
    // the wait doubles from loginDelay up to loginDelayLimit.
    int loginFreeFailures = 3;
    std::chrono::seconds loginDelay { 2 };
    std::chrono::seconds loginDelayLimit { 300 };
    // Audio lately read from the archive kept in memory, in MiB (0: none).
    int audioCacheMegabytes = 256;
    // A station silent for this long is shown as silent.
    std::chrono::seconds stationSilent { 300 };

    bool tls() const { return !tlsCertificate.isEmpty(); }
    bool secureCookies() const { return tls() || behindTlsProxy; }
};

// Reads the configuration; on a fault nullopt with error = "FILE:LINE: what is wrong".
std::optional<PortalConfig> parseConfig(const QString& text, const QString& fileName, QString& error);
std::optional<PortalConfig> loadConfig(const QString& fileName, QString& error);

inline constexpr const char* kDefaultConfigFile = "/etc/zev100rs/portal.conf";

} // namespace portal
