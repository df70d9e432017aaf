#pragma once

#include "portal/AccessLogWriter.h"
#include "portal/AudioCache.h"
#include "portal/HttpMessage.h"
#include "portal/PortalConfig.h"
#include "portal/SessionCache.h"

namespace archive {
class PgConnection;
}

namespace portal {

// The JSON API under /api/v1/ (docs/portal.md): sessions, calls and their audio, peaks and
// changes, exports, stations, offices, the access log and users. Each request is answered by
// one call on a query thread with that thread's archive connection; nothing here knows of
// sockets. Safe from several threads at once: what it keeps (the sessions lately checked, audio
// lately read, the access log's writer) is safe from any thread.
class PortalApi {
public:
    explicit PortalApi(const PortalConfig& config);

    ApiResponse handle(const ApiRequest& request, archive::PgConnection& db);
    // What goes out instead of an answer whose access log entry could not be written.
    static ApiResponse notLogged();

    // The session cookie's name: "__Host-" prefixed when it is Secure.
    QByteArray cookieName() const;

    // Writes what the access log was handed; requests after it fail.
    void stop() { m_accessLog.stop(); }

private:
    const PortalConfig& m_config;
    SessionCache m_sessions;
    AudioCache m_audio;
    AccessLogWriter m_accessLog;
};

} // namespace portal
