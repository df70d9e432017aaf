/*
 * Answers the portal's API requests under /api/v1. PortalApi::handle() deals with login itself,
 * then finds the session, first in the kept sessions and then through the accounts, checks that a
 * changing request came from the portal's page, and passes an ApiContext to the handler for the
 * resource. That context carries the request, database, user and access log, and its methods write
 * log entries and answer which stations the user sees. The free functions build the shared JSON
 * answers and write calls, either from parsed rows or straight from a query's result.
 */
#include "portal/PortalApi.h"

#include "portal/ApiContext.h"
#include "portal/JsonWriter.h"
#include "portal/Secrets.h"
#include "recorder/archive/AccessLog.h"
#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <QDateTime>

#include <algorithm>

namespace portal {

namespace {

// Header names are compared in lower case, so the request must hold them that way. From "a=1; b=2"
// the name b gives 2; the '=' in the comparison keeps a longer name with the same start from
// matching. The first match wins, and an absent cookie gives an empty array.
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
    // The role's rights are spelled out one by one, so the page need not know which role may do
    // what.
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
    // Only the start is compared, so a charset after the type is accepted. A request without a
    // body, such as a logout, needs no type.
    if (!request.body.isEmpty() && !request.header("content-type").startsWith("application/json"))
        return false;
    // Login passes null, as there is no session yet whose token could be compared.
    if (csrf)
        return sameSecret(request.header("x-csrf-token"), *csrf);
    return true;
}

} // namespace

bool ApiContext::log(const QString& action, const archive::RecordingKey* key, const QString& detail)
{
    // Blocks until the ticket is settled and returns its result; logLater() lets the caller go on
    // with other work and wait later.
    return logLater(action, key, detail)->wait();
}

std::shared_ptr<LogTicket> ApiContext::logLater(
    const QString& action, const archive::RecordingKey* key, const QString& detail)
{
    archive::AccessEntry e;
    e.source = QStringLiteral("portal");
    // Before login there is no user, so the actor is empty unless the caller has filled in
    // ctx.user.
    e.actor = user ? user->name : QString();
    e.action = action;
    if (key) {
        e.station = key->station;
        e.recordId = key->recordId;
        e.startTime = key->startTime;
    }
    e.detail = detail;
    e.address = request.address;
    return accessLog.submit(std::move(e));
}

bool ApiContext::seesStation(const QString& station) const
{
    // Without a user no station is seen. The station list counts only for users not allowed all
    // stations.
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
    // The entry is waited for before the 403 is returned; it names the call when a key is given.
    ctx.log(QStringLiteral("denied"), key, what);
    return errorResponse(403, QStringLiteral("your role may not do this"));
}

std::optional<QJsonObject> jsonBody(const ApiRequest& request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    // Valid JSON that is not an object, such as an array, is refused like broken JSON, so callers
    // have a single failure to answer.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool callKey(const QList<QString>& segments, qsizetype first, archive::RecordingKey& key)
{
    // The key takes three segments from first on: station, record id, start time. For
    // /api/v1/calls/A/17/1700 first is 3, so at least 6 segments are needed. Further segments are
    // left to the caller.
    if (segments.size() < first + 3 || segments[first].isEmpty())
        return false;
    bool idOk = false;
    bool startOk = false;
    key.station = segments[first];
    key.recordId = segments[first + 1].toLongLong(&idOk);
    key.startTime = segments[first + 2].toLongLong(&startOk);
    // On false the key may already be partly filled and must not be used.
    return idOk && startOk;
}

QString callLink(const archive::RecordingKey& key)
{
    return QStringLiteral("/call/%1/%2/%3")
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(key.station)))
        .arg(key.recordId)
        .arg(key.startTime);
}

// The field names here are those of the overload for query results below; a field added to one
// belongs in the other too, or a call would look different depending on how it was fetched.
void writeCall(JsonWriter& out, const archive::CallRow& row)
{
    const archive::ArchivedRecording& r = row.recording;
    out.beginObject();
    out.key("station");
    out.value(r.key.station);
    out.key("id");
    out.value(std::int64_t(r.key.recordId));
    out.key("start");
    out.value(std::int64_t(r.key.startTime));
    out.key("length");
    out.value(std::int64_t(r.lengthSeconds));
    out.key("channel");
    out.value(r.channelName);
    out.key("caller_id");
    out.value(r.callerId);
    out.key("caller_name");
    out.value(row.callerName);
    out.key("callee_id");
    out.value(r.calleeId);
    out.key("digits");
    out.value(r.digits);
    out.key("mark");
    out.value(r.mark);
    out.key("memo");
    out.value(r.memo);
    out.key("hold");
    out.value(row.hold);
    out.key("format");
    out.value(r.format);
    out.key("link");
    out.value(callLink(r.key));
    out.endObject();
}

// Writes a row without making a CallRow or any QString: the texts are views into the result, which
// must outlive the call. The columns are found by CallColumn, so the query has to select them in
// that order.
void writeCall(JsonWriter& out, const archive::PgResult& r, int row)
{
    using archive::CallColumn;
    auto v = [&](CallColumn c) { return r.view(row, int(c)); };
    auto text = [&](const char* key, CallColumn c) {
        out.key(key);
        out.value(v(c));
    };
    auto flag = [&](const char* key, CallColumn c) {
        out.key(key);
        // PostgreSQL writes a true boolean as "t" in text form; anything else, an empty value
        // included, becomes false.
        out.value(v(c) == "t");
    };
    out.beginObject();
    text("station", CallColumn::Station);
    out.key("id");
    // The digits are copied as they stand, with no conversion to an integer and back.
    out.number(v(CallColumn::RecordId));
    out.key("start");
    out.number(v(CallColumn::StartTime));
    out.key("length");
    out.number(v(CallColumn::Length));
    text("channel", CallColumn::Channel);
    text("caller_id", CallColumn::CallerId);
    text("caller_name", CallColumn::CallerName);
    text("callee_id", CallColumn::CalleeId);
    text("digits", CallColumn::Digits);
    flag("mark", CallColumn::Mark);
    text("memo", CallColumn::Memo);
    flag("hold", CallColumn::Hold);
    text("format", CallColumn::Format);
    // As callLink() writes it: the station percent-encoded as QUrl does (unreserved kept).
    const QByteArrayView station = v(CallColumn::Station);
    // Encoding is needed only when some character is outside the unreserved set: "A-1" goes in
    // unchanged, "A 1" becomes "A%201". An empty station counts as plain.
    const bool plain = std::all_of(station.begin(), station.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~';
    });
    QByteArray link;
    link.reserve(station.size() + 40);
    link += "/call/";
    link += plain ? station.toByteArray() : station.toByteArray().toPercentEncoding();
    link += '/';
    link += v(CallColumn::RecordId);
    link += '/';
    link += v(CallColumn::StartTime);
    out.key("link");
    out.value(QByteArrayView(link));
    out.endObject();
}

QJsonObject callJson(const archive::CallRow& row)
{
    // One writer of a call's fields, for a page of them and for one alike.
    JsonWriter out;
    writeCall(out, row);
    // Parsing the text back costs more than filling an object directly, which matters little for a
    // single call; pages of calls should use writeCall().
    return QJsonDocument::fromJson(out.bytes()).object();
}

PortalApi::PortalApi(const PortalConfig& config)
    : m_config(config)
    , m_sessions(config.sessionRecheck)
    , m_audio(std::int64_t(config.audioCacheMegabytes) * 1024 * 1024)
    , m_accessLog(config.archive)
{
}

ApiResponse PortalApi::notLogged()
{
    return unavailable();
}

QByteArray PortalApi::cookieName() const
{
    // Browsers accept a __Host- cookie only when it is Secure, has Path=/ and names no Domain. The
    // places that set the cookie therefore add Secure under this same condition; over plain HTTP
    // the prefixed name would be dropped.
    return m_config.secureCookies() ? QByteArrayLiteral("__Host-zev100rs_session")
                                    : QByteArrayLiteral("zev100rs_session");
}

ApiResponse PortalApi::handle(const ApiRequest& request, archive::PgConnection& db)
{
    // All the routing sits in a lambda, so that each of its returns still passes the Cache-Control
    // step at the end.
    ApiResponse response = [&] {
        const QList<QString>& s = request.segments;
        // From here on s[2] exists.
        if (s.size() < 3 || s[0] != u"api" || s[1] != u"v1")
            return errorResponse(404, QStringLiteral("no such resource"));
        Accounts accounts(db, m_config);
        ApiContext ctx { request, db, m_config, accounts, m_accessLog, m_audio, std::nullopt };
        const QByteArray token = cookieValue(request, cookieName());
        const QString& what = s[2];

        // Login comes before the session lookup, because whoever sends it has no session yet.
        if (what == u"session" && s.size() == 3 && request.method == "POST") {
            if (!fromOwnPage(request, request.tls, nullptr))
                return errorResponse(403, QStringLiteral("the request did not come from the portal's page"));
            const auto body = jsonBody(request);
            if (!body)
                return errorResponse(400, QStringLiteral("a JSON object with name and password is needed"));
            const QString name = body->value(QStringLiteral("name")).toString();
            QByteArray password = body->value(QStringLiteral("password")).toString().toUtf8();
            const Accounts::Login login = accounts.login(name, password, request.address);
            // Wiped before the outcome is looked at, so no return below can skip it.
            wipe(password);
            archive::AccessEntry entry;
            switch (login.outcome) {
            case Accounts::Login::Outcome::Failed:
                return unavailable();
            case Accounts::Login::Outcome::Wait: {
                // Nobody is logged in; this user only gives the log entry the name that was tried.
                // It has the Listener role, no stations and an empty token, and goes no further
                // than this request.
                ctx.user = SessionUser { name, Role::Listener, false, {}, {} };
                ctx.log(QStringLiteral("login-delayed"));
                ApiResponse r = errorResponse(429, QStringLiteral("too many failed logins: wait before trying again"));
                // The remaining wait, so the client knows when another try makes sense.
                r.setHeader("Retry-After", QByteArray::number(qlonglong(login.retryAfter.count())));
                return r;
            }
            case Accounts::Login::Outcome::Refused:
                // As above, the name is set for the log only. The answer does not say whether the
                // name or the password was wrong.
                ctx.user = SessionUser { name, Role::Listener, false, {}, {} };
                ctx.log(QStringLiteral("login-failed"));
                return errorResponse(401, QStringLiteral("wrong name or password"));
            case Accounts::Login::Outcome::Opened:
                break;
            }
            ctx.user = login.user;
            ctx.log(QStringLiteral("login"));
            // The page gets the forgery-check token in the body and must send it back as
            // x-csrf-token with each change. It cannot read the session token, since the cookie is
            // HttpOnly.
            ApiResponse r = jsonResponse(200,
                QJsonObject { { QStringLiteral("user"), userJson(login.user) },
                    { QStringLiteral("csrf"), QString::fromLatin1(login.user.csrf) } });
            QByteArray cookie = cookieName() + '=' + login.token + "; Path=/; HttpOnly; SameSite=Strict";
            if (m_config.secureCookies())
                cookie += "; Secure";
            r.setHeader("Set-Cookie", cookie);
            return r;
        }

        // Kept sessions are looked up by the token's digest, not by the token itself. Without a
        // cookie the digest is empty.
        const QByteArray digest = token.isEmpty() ? QByteArray() : tokenDigest(token);
        ctx.user = m_sessions.find(digest);
        if (!ctx.user) {
            // Read before the accounts are asked and handed to keep() with their answer, so the
            // number dates from before the lookup; taken afterwards, it could not show a clear()
            // that came in between.
            const std::uint64_t generation = m_sessions.generation();
            bool failed = false;
            std::chrono::milliseconds left { 0 };
            ctx.user = accounts.session(token, failed, &left);
            // A failed lookup is kept apart from an unknown session: a 401 would send a user back
            // to login only because the database was away.
            if (failed)
                return unavailable();
            if (!ctx.user)
                return errorResponse(401, QStringLiteral("not logged in, or the session has ended"));
            m_sessions.keep(digest, *ctx.user, left, generation);
        }
        const bool reading = request.method == "GET" || request.method == "HEAD";
        // GET and HEAD skip this check, so handlers must not change anything on them.
        if (!reading && !fromOwnPage(request, request.tls, &ctx.user->csrf))
            return errorResponse(403, QStringLiteral("the request did not come from the portal's page"));
        // Who may see what changes with a session, a user or an office: the sessions kept are
        // checked afresh once the change is made.
        struct Recheck {
            SessionCache& sessions;
            bool needed;
            // Runs when the lambda returns, after the handler has built its answer, on each path
            // out of it. The sessions are cleared even when the change was refused, which only
            // costs new lookups.
            ~Recheck()
            {
                if (needed)
                    sessions.clear();
            }
        } recheck { m_sessions, !reading && (what == u"session" || what == u"users" || what == u"offices") };

        if (what == u"session" && s.size() == 3) {
            if (reading)
                return jsonResponse(200,
                    QJsonObject { { QStringLiteral("user"), userJson(*ctx.user) },
                        { QStringLiteral("csrf"), QString::fromLatin1(ctx.user->csrf) } });
            if (request.method == "DELETE") {
                // When the session could not be ended the cookie stays with the browser, so the
                // user can try again.
                if (!accounts.logout(token))
                    return unavailable();
                ctx.log(QStringLiteral("logout"));
                ApiResponse r;
                r.status = 204;
                // Max-Age=0 makes the browser drop the cookie; name and path must match those set
                // at login, or the old one would remain.
                QByteArray cookie = cookieName() + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
                if (m_config.secureCookies())
                    cookie += "; Secure";
                r.setHeader("Set-Cookie", cookie);
                return r;
            }
            // A POST with exactly this path was answered as a login above, so other methods such
            // as PUT end here.
            return errorResponse(405, QStringLiteral("not a method of this resource"));
        }
        // From here on ctx.user is set, and the handlers may rely on it. What the user's role
        // allows has not been checked yet.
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
        // Reached only with a session: without one, an unknown name under /api/v1 gets 401. A
        // longer path such as /api/v1/session/x ends here too.
        return errorResponse(404, QStringLiteral("no such resource"));
    }();
    // Answers hold call data and session tokens, so by default browsers and proxies may not store
    // them. A handler that set its own Cache-Control keeps it.
    if (response.header("Cache-Control").isEmpty())
        response.setHeader("Cache-Control", "no-store");
    return response;
}

} // namespace portal
