#pragma once

#include "portal/HttpMessage.h"
#include "portal/PortalConfig.h"

namespace archive {
class PgConnection;
}

namespace portal {

// The JSON API under /api/v1/ (docs/portal.md): sessions, calls and their audio, peaks and
// changes, exports, stations, offices, the access log and users. Each request is answered by
// one call on a query thread with that thread's archive connection; nothing here knows of
// sockets. Safe from several threads at once (it keeps no state of its own).
class PortalApi {
public:
    explicit PortalApi(const PortalConfig& config);

    ApiResponse handle(const ApiRequest& request, archive::PgConnection& db) const;

    // The session cookie's name: "__Host-" prefixed when it is Secure.
    QByteArray cookieName() const;

private:
    const PortalConfig& m_config;
};

} // namespace portal
