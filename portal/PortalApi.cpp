#include "portal/PortalApi.h"

#include "portal/ApiContext.h"
#include "portal/Secrets.h"
#include "recorder/archive/AccessLog.h"
#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <QDateTime>

namespace portal {

namespace {

QByteArray cookieValue(const ApiRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers) {
        if (key != "cookie")
            continue;
        for (QByteArray part : value.split(';')) {
            part = part.trimmed();
            if (part.startsWith(name + '='))
                return part.mid(name.size() + 1);
        }
    }
    return {};
}

QJsonObject userJson(const SessionUser& user)
{
    QJsonObject can;
    for (const auto& [right, name] :
        std::initializer_list<std::pair<Right, const char*>> { { Right::Search, "search" }, { Right::Play, "play" },
            { Right::Download, "download" }, { Right::Export, "export" }, { Right::Change, "change" },
            { Right::Stations, "stations" }, { Right::AccessLog, "access_log" }, { Right::Users, "users" } })
        can.insert(QLatin1String(name), roleMay(user.role, right));
    return QJsonObject { { QStringLiteral("name"), user.name }, { QStringLiteral("role"), roleName(user.role) },
        { QStringLiteral("all_stations"), user.allStations },
        { QStringLiteral("stations"), QJsonArray::fromStringList(user.stations) }, { QStringLiteral("can"), can } };
}

// A state-changing request must come from the portal's own page: same origin (when the
// browser says), a JSON body type (no plain form can send one across sites), and the
// session's forgery-check token.
bool fromOwnPage(const ApiRequest& request, bool tls, const QByteArray* csrf)
{
    const QByteArray origin = request.header("origin");
    if (!origin.isEmpty()) {
        const QByteArray host = request.header("host");
        if (host.isEmpty() || (origin != "http://" + host && origin != "https://" + host))
            return false;
        Q_UNUSED(tls);
    }
    if (!request.body.isEmpty() && !request.header("content-type").startsWith("application/json"))
        return false;
    if (csrf)
        return sameSecret(request.header("x-csrf-token"), *csrf);
    return true;
}

} // namespace

bool ApiContext::log(const QString& action, const archive::RecordingKey* key, const QString& detail)
{
    archive::AccessEntry e;
    e.source = QStringLiteral("portal");
    e.actor = user ? user->name : QString();
    e.action = action;
    if (key) {
        e.station = key->station;
        e.recordId = key->recordId;
        e.startTime = key->startTime;
    }
    e.detail = detail;
    e.address = request.address;
    return archive::appendAccess(db, e).has_value();
}

bool ApiContext::seesStation(const QString& station) const
{
    return user && (user->allStations || user->stations.contains(station));
}

ApiResponse jsonResponse(int status, const QJsonObject& object)
{
    ApiResponse r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    return r;
}

ApiResponse jsonResponse(int status, const QJsonArray& array)
{
    ApiResponse r;
    r.status = status;
    r.body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    return r;
}

ApiResponse errorResponse(int status, const QString& message)
{
    return jsonResponse(status, QJsonObject { { QStringLiteral("error"), message } });
}

ApiResponse unavailable()
{
    ApiResponse r = errorResponse(503, QStringLiteral("the archive cannot be reached; try again shortly"));
    r.setHeader("Retry-After", "5");
    return r;
}

ApiResponse refuse(ApiContext& ctx, const QString& what, const archive::RecordingKey* key)
{
    ctx.log(QStringLiteral("denied"), key, what);
    return errorResponse(403, QStringLiteral("your role may not do this"));
}

std::optional<QJsonObject> jsonBody(const ApiRequest& request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool callKey(const QList<QString>& segments, qsizetype first, archive::RecordingKey& key)
{
    if (segments.size() < first + 3 || segments[first].isEmpty())
        return false;
    bool idOk = false;
    bool startOk = false;
    key.station = segments[first];
    key.recordId = segments[first + 1].toLongLong(&idOk);
    key.startTime = segments[first + 2].toLongLong(&startOk);
    return idOk && startOk;
}

QString callLink(const archive::RecordingKey& key)
{
    return QStringLiteral("/call/%1/%2/%3")
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(key.station)))
        .arg(key.recordId)
        .arg(key.startTime);
}

QJsonObject callJson(const archive::CallRow& row)
{
    const archive::ArchivedRecording& r = row.recording;
    return QJsonObject { { QStringLiteral("station"), r.key.station }, { QStringLiteral("id"), qint64(r.key.recordId) },
        { QStringLiteral("start"), qint64(r.key.startTime) }, { QStringLiteral("length"), r.lengthSeconds },
        { QStringLiteral("channel"), r.channelName }, { QStringLiteral("caller_id"), r.callerId },
        { QStringLiteral("caller_name"), row.callerName }, { QStringLiteral("callee_id"), r.calleeId },
        { QStringLiteral("digits"), r.digits }, { QStringLiteral("mark"), r.mark }, { QStringLiteral("memo"), r.memo },
        { QStringLiteral("hold"), row.hold }, { QStringLiteral("format"), r.format },
        { QStringLiteral("link"), callLink(r.key) } };
}

PortalApi::PortalApi(const PortalConfig& config)
    : m_config(config)
{
}

QByteArray PortalApi::cookieName() const
{
    return m_config.secureCookies() ? QByteArrayLiteral("__Host-zev100rs_session")
                                    : QByteArrayLiteral("zev100rs_session");
}

ApiResponse PortalApi::handle(const ApiRequest& request, archive::PgConnection& db) const
{
    ApiResponse response = [&] {
        const QList<QString>& s = request.segments;
        if (s.size() < 3 || s[0] != u"api" || s[1] != u"v1")
            return errorResponse(404, QStringLiteral("no such resource"));
        Accounts accounts(db, m_config);
        ApiContext ctx { request, db, m_config, accounts, std::nullopt };
        const QByteArray token = cookieValue(request, cookieName());
        const QString& what = s[2];

        if (what == u"session" && s.size() == 3 && request.method == "POST") {
            if (!fromOwnPage(request, request.tls, nullptr))
                return errorResponse(403, QStringLiteral("the request did not come from the portal's page"));
            const auto body = jsonBody(request);
            if (!body)
                return errorResponse(400, QStringLiteral("a JSON object with name and password is needed"));
            const QString name = body->value(QStringLiteral("name")).toString();
            QByteArray password = body->value(QStringLiteral("password")).toString().toUtf8();
            const Accounts::Login login = accounts.login(name, password, request.address);
            wipe(password);
            archive::AccessEntry entry;
            switch (login.outcome) {
            case Accounts::Login::Outcome::Failed:
                return unavailable();
            case Accounts::Login::Outcome::Wait: {
                ctx.user = SessionUser { name, Role::Listener, false, {}, {} };
                ctx.log(QStringLiteral("login-delayed"));
                ApiResponse r = errorResponse(429, QStringLiteral("too many failed logins: wait before trying again"));
                r.setHeader("Retry-After", QByteArray::number(qlonglong(login.retryAfter.count())));
                return r;
            }
            case Accounts::Login::Outcome::Refused:
                ctx.user = SessionUser { name, Role::Listener, false, {}, {} };
                ctx.log(QStringLiteral("login-failed"));
                return errorResponse(401, QStringLiteral("wrong name or password"));
            case Accounts::Login::Outcome::Opened:
                break;
            }
            ctx.user = login.user;
            ctx.log(QStringLiteral("login"));
            ApiResponse r = jsonResponse(200,
                QJsonObject { { QStringLiteral("user"), userJson(login.user) },
                    { QStringLiteral("csrf"), QString::fromLatin1(login.user.csrf) } });
            QByteArray cookie = cookieName() + '=' + login.token + "; Path=/; HttpOnly; SameSite=Strict";
            if (m_config.secureCookies())
                cookie += "; Secure";
            r.setHeader("Set-Cookie", cookie);
            return r;
        }

        bool failed = false;
        ctx.user = accounts.session(token, failed);
        if (failed)
            return unavailable();
        if (!ctx.user)
            return errorResponse(401, QStringLiteral("not logged in, or the session has ended"));
        const bool reading = request.method == "GET" || request.method == "HEAD";
        if (!reading && !fromOwnPage(request, request.tls, &ctx.user->csrf))
            return errorResponse(403, QStringLiteral("the request did not come from the portal's page"));

        if (what == u"session" && s.size() == 3) {
            if (reading)
                return jsonResponse(200,
                    QJsonObject { { QStringLiteral("user"), userJson(*ctx.user) },
                        { QStringLiteral("csrf"), QString::fromLatin1(ctx.user->csrf) } });
            if (request.method == "DELETE") {
                if (!accounts.logout(token))
                    return unavailable();
                ctx.log(QStringLiteral("logout"));
                ApiResponse r;
                r.status = 204;
                QByteArray cookie = cookieName() + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
                if (m_config.secureCookies())
                    cookie += "; Secure";
                r.setHeader("Set-Cookie", cookie);
                return r;
            }
            return errorResponse(405, QStringLiteral("not a method of this resource"));
        }
        if (what == u"calls")
            return handleCalls(ctx);
        if (what == u"export")
            return handleExport(ctx);
        if (what == u"stations")
            return handleStations(ctx);
        if (what == u"offices")
            return handleOffices(ctx);
        if (what == u"access-log" || what == u"access-log.csv")
            return handleAccessLog(ctx);
        if (what == u"users")
            return handleUsers(ctx);
        return errorResponse(404, QStringLiteral("no such resource"));
    }();
    if (response.header("Cache-Control").isEmpty())
        response.setHeader("Cache-Control", "no-store");
    return response;
}

} // namespace portal
