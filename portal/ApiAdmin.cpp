/*
 * Answers the portal's administrative requests: station status, offices, the access log and user
 * accounts. Each handler gets the signed-in user, the request and the database through an
 * ApiContext, checks the role's right before it runs a query, and returns an ApiResponse. The
 * access log's query parameters become one LogFilter, which serves both the paged JSON answer and
 * the streamed CSV. Changes to offices and users are logged after they have succeeded, while a CSV
 * export is logged before it starts. Office stations are replaced in a transaction here; user
 * changes go through Accounts.
 */
#include "portal/ApiContext.h"
#include "portal/ExportCsv.h"
#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <QDateTime>

namespace portal {

namespace {

using archive::PgValue;
using archive::PgValues;

// The access log's filters: fixed fragments with bound values.
struct LogFilter {
    // Starts as a true condition so that each filter can be appended with " AND ", and a request
    // without filters still gives valid SQL.
    QByteArray where = "true";
    PgValues values;
    // Binds a value and returns its placeholder. PostgreSQL counts parameters from 1, so the size
    // after the push is the number: the first value gives $1, the second $2. Text and values must
    // stay in step, so a placeholder belongs in the same statement as the values it was made from.
    QByteArray param(PgValue v)
    {
        values.push_back(std::move(v));
        return '$' + QByteArray::number(qsizetype(values.size()));
    }
};

// Builds the condition from the request's parameters; an empty one adds nothing. With from=1000
// and station=A the text ends in "at >= to_timestamp($1::bigint) AND station = $2::text". Only the
// fixed names in the two loops reach the SQL text, what the client sent is bound.
std::optional<LogFilter> logFilter(const ApiRequest& r, QString& problem)
{
    LogFilter f;
    for (const char* name : { "from", "to" }) {
        const QString v = r.param(QLatin1String(name));
        if (v.isEmpty())
            continue;
        // Both bounds are inclusive and in whole seconds: to=1000 takes in an entry at 1000.000
        // but not one at 1000.500.
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok) {
            problem = QStringLiteral("%1 must be seconds since 1970").arg(QLatin1String(name));
            return std::nullopt;
        }
        f.where += QByteArray(" AND at ") + (qstrcmp(name, "from") == 0 ? ">=" : "<=") + " to_timestamp("
            + f.param(PgValue::number(n)) + "::bigint)";
    }
    for (const char* name : { "actor", "action", "station", "source" }) {
        const QString v = r.param(QLatin1String(name));
        if (!v.isEmpty())
            f.where += QByteArray(" AND ") + name + " = " + f.param(PgValue::text(v)) + "::text";
    }
    return f;
}

// logJson and LogCsvSource read these columns by position, so a change in the order must be made
// in both. The entry's time is turned into milliseconds, start_time is passed as it is stored, in
// seconds.
constexpr const char* kLogColumns
    = "id, (extract(epoch FROM at) * 1000)::bigint, source, actor, action, station, record_id, start_time, detail, "
      "address";

QJsonObject logJson(const archive::PgResult& r, int row)
{
    return QJsonObject { { QStringLiteral("id"), qint64(r.number(row, 0)) },
        { QStringLiteral("at_ms"), qint64(r.number(row, 1)) }, { QStringLiteral("source"), r.text(row, 2) },
        { QStringLiteral("actor"), r.text(row, 3) }, { QStringLiteral("action"), r.text(row, 4) },
        { QStringLiteral("station"), r.text(row, 5) }, { QStringLiteral("record_id"), qint64(r.number(row, 6)) },
        { QStringLiteral("start"), qint64(r.number(row, 7)) }, { QStringLiteral("detail"), r.text(row, 8) },
        { QStringLiteral("address"), r.text(row, 9) } };
}

// The whole filtered log as CSV, oldest first, read a block at a time.
class LogCsvSource : public BodySource {
public:
    explicit LogCsvSource(LogFilter filter)
        : m_filter(std::move(filter))
    {
    }

    // Returns the next piece of the file, an empty array once the log is exhausted, or nullopt
    // when the query fails. The connection is handed in on each call, so the source keeps only its
    // position between blocks and no open cursor or transaction.
    std::optional<QByteArray> next(archive::PgConnection& db) override
    {
        if (m_done)
            return QByteArray();
        QByteArray out;
        // Written before the first query's rows, so an export that matches nothing still has its
        // heading. The three leading bytes are the UTF-8 byte order mark, by which spreadsheet
        // programs recognise the encoding.
        if (!m_headed) {
            m_headed = true;
            out = "\xEF\xBB\xBF"
                  "ID,Time (UTC),Source,Actor,Action,Station,Record,Start (UTC),Detail,Address\r\n";
        }
        // Works on a copy, because param() adds a value: with m_filter itself, each block would
        // leave one more stale parameter behind. With two filter values the position is $3 in
        // every block.
        LogFilter f = m_filter;
        // Continues by id instead of by OFFSET, so a late block costs no more than an early one,
        // and entries added during the export don't shift the rows. The ascending order is what
        // makes the last id read a valid starting point.
        const QByteArray sql = QByteArray("SELECT ") + kLogColumns + " FROM access_log WHERE " + f.where + " AND id > "
            + f.param(PgValue::number(m_after)) + "::bigint ORDER BY id LIMIT 2000";
        const auto r = db.exec(sql.constData(), f.values);
        if (!r)
            return std::nullopt;
        // Only a block without rows ends the export, so a short block is followed by one more
        // query. For an empty log the first call still returns the heading, and the call after it
        // returns the empty array.
        if (r->rows() == 0)
            m_done = true;
        for (int row = 0; row < r->rows(); ++row) {
            m_after = r->number(row, 0);
            const auto utc = [](qint64 ms) {
                return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            };
            const qint64 start = r->number(row, 7);
            // The fields follow the heading's order. A record or start of 0 is left blank. The
            // start is in seconds, hence the factor of 1000, and the first 19 characters are the
            // date and time without the milliseconds.
            const QList<QString> fields { QString::number(m_after), utc(r->number(row, 1)), r->text(row, 2),
                r->text(row, 3), r->text(row, 4), r->text(row, 5),
                r->number(row, 6) ? QString::number(r->number(row, 6)) : QString(),
                start ? utc(start * 1000).left(19) : QString(), r->text(row, 8), r->text(row, 9) };
            for (qsizetype i = 0; i < fields.size(); ++i)
                out += (i ? "," : "") + csvField(fields[i]);
            out += "\r\n";
        }
        return out;
    }

private:
    LogFilter m_filter;
    // The id of the last row written; the next block starts above it.
    std::int64_t m_after = 0;
    bool m_headed = false;
    bool m_done = false;
};

QJsonObject officeJson(const QString& name, const QStringList& stations)
{
    return QJsonObject { { QStringLiteral("name"), name },
        { QStringLiteral("stations"), QJsonArray::fromStringList(stations) } };
}

// Reads a JSON list of names, all or nothing: one item that is empty, not a string or longer than
// 200 characters rejects the whole list. An empty array is valid and gives an empty list, which
// callers must keep apart from nullopt.
std::optional<QStringList> stringList(const QJsonValue& v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString() || item.toString().isEmpty() || item.toString().size() > 200)
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

} // namespace

// Lists the state of the stations the user may see. Whether a station is silent is worked out by
// the database against its own clock, so the portal's clock plays no part.
ApiResponse handleStations(ApiContext& ctx)
{
    if (ctx.request.method != "GET" || ctx.request.segments.size() != 3)
        return errorResponse(405, QStringLiteral("not a method of this resource"));
    if (!roleMay(ctx.user->role, Right::Stations))
        return refuse(ctx, QStringLiteral("stations"));
    const auto r = ctx.db.exec("SELECT station, (extract(epoch FROM last_contact) * 1000)::bigint, version, boxes, "
                               "waiting, free_disk_bytes, storing, now() - last_contact > make_interval(secs => "
                               "$1::bigint) FROM station_status ORDER BY station",
        { PgValue::number(ctx.config.stationSilent.count()) });
    if (!r)
        return unavailable();
    QJsonArray list;
    for (int row = 0; row < r->rows(); ++row) {
        const QString station = r->text(row, 0);
        // The query reads all stations; this check is what keeps the others out of the answer.
        if (!ctx.seesStation(station))
            continue;
        // The boxes are stored as JSON text. Anything that doesn't parse to an array is sent as an
        // empty one, so clients can rely on the type.
        const QJsonDocument boxes = QJsonDocument::fromJson(r->bytes(row, 3));
        list.append(QJsonObject { { QStringLiteral("station"), station },
            { QStringLiteral("last_contact_ms"), qint64(r->number(row, 1)) },
            { QStringLiteral("version"), r->text(row, 2) },
            { QStringLiteral("boxes"), boxes.isArray() ? QJsonValue(boxes.array()) : QJsonValue(QJsonArray()) },
            { QStringLiteral("waiting"), qint64(r->number(row, 4)) },
            { QStringLiteral("free_disk_bytes"), qint64(r->number(row, 5)) },
            { QStringLiteral("storing"), r->boolean(row, 6) }, { QStringLiteral("silent"), r->boolean(row, 7) } });
    }
    return jsonResponse(200, QJsonObject { { QStringLiteral("stations"), list } });
}

// Three path segments mean the list of offices, four mean the single office named by the last. The
// list is open to roles that may search or manage users, changes only to the latter.
ApiResponse handleOffices(ApiContext& ctx)
{
    const QList<QString>& s = ctx.request.segments;
    const QByteArray& method = ctx.request.method;
    if (s.size() == 3 && method == "GET") {
        if (!roleMay(ctx.user->role, Right::Search) && !roleMay(ctx.user->role, Right::Users))
            return refuse(ctx, QStringLiteral("offices"));
        // The LEFT JOIN keeps offices without stations. Their one joined row has a null station,
        // which the FILTER drops, and coalesce then turns the missing array into '[]'.
        const auto r = ctx.db.exec("SELECT o.name, coalesce(array_to_json(array_agg(os.station ORDER BY os.station) "
                                   "FILTER (WHERE os.station IS NOT NULL)), '[]') FROM portal.offices o LEFT JOIN "
                                   "portal.office_stations os ON os.office = o.name GROUP BY o.name ORDER BY o.name");
        if (!r)
            return unavailable();
        QJsonArray list;
        for (int row = 0; row < r->rows(); ++row) {
            QStringList stations;
            for (const QJsonValue& v : QJsonDocument::fromJson(r->bytes(row, 1)).array())
                stations.append(v.toString());
            // Only the offices the user sees every station of, or (admin) all.
            bool visible = true;
            // One unseen station hides the office: a user who sees only A doesn't get an office
            // with A and B. An office without stations passes.
            for (const QString& station : stations)
                visible = visible && ctx.seesStation(station);
            if (visible || ctx.user->allStations)
                list.append(officeJson(r->text(row, 0), stations));
        }
        return jsonResponse(200, QJsonObject { { QStringLiteral("offices"), list } });
    }
    if (s.size() != 4 || s[3].isEmpty() || s[3].size() > 200)
        return errorResponse(404, QStringLiteral("no such resource"));
    if (!roleMay(ctx.user->role, Right::Users))
        return refuse(ctx, QStringLiteral("change office %1").arg(s[3]));
    const QString name = s[3];
    // Replaces the office's whole list and creates the office if needed. An empty list is accepted
    // and leaves the office without stations.
    if (method == "PUT") {
        const auto body = jsonBody(ctx.request);
        const auto stations = body ? stringList(body->value(QStringLiteral("stations"))) : std::nullopt;
        if (!stations)
            return errorResponse(400, QStringLiteral("a JSON object with a list of stations is needed"));
        // Every failure after this point leaves through here. Without the ROLLBACK the connection
        // would stay in an aborted transaction, in which PostgreSQL refuses further statements.
        // The check covers a BEGIN that never took effect and a lost connection.
        auto failed = [&] {
            if (ctx.db.isOpen() && ctx.db.inTransaction())
                ctx.db.run("ROLLBACK");
            return unavailable();
        };
        // Clearing and refilling share one transaction, so other connections see the old list or
        // the new one, never a half-filled office.
        if (!ctx.db.run("BEGIN")
            || !ctx.db.run(
                "INSERT INTO portal.offices (name) VALUES ($1::text) ON CONFLICT DO NOTHING", { PgValue::text(name) })
            || !ctx.db.run("DELETE FROM portal.office_stations WHERE office = $1::text", { PgValue::text(name) }))
            return failed();
        for (const QString& station : *stations)
            if (!ctx.db.run("INSERT INTO portal.office_stations (office, station) VALUES ($1::text, $2::text) ON "
                            "CONFLICT DO NOTHING",
                    { PgValue::text(name), PgValue::text(station) }))
                return failed();
        if (!ctx.db.run("COMMIT"))
            return failed();
        ctx.log(QStringLiteral("office-change"), nullptr, name + QStringLiteral(": ") + stations->join(u','));
        return jsonResponse(200, officeJson(name, *stations));
    }
    if (method == "DELETE") {
        const auto r = ctx.db.exec("DELETE FROM portal.offices WHERE name = $1::text", { PgValue::text(name) });
        if (!r)
            return unavailable();
        if (r->affected() == 0)
            return errorResponse(404, QStringLiteral("no such office"));
        ctx.log(QStringLiteral("office-remove"), nullptr, name);
        ApiResponse done;
        done.status = 204;
        return done;
    }
    return errorResponse(405, QStringLiteral("not a method of this resource"));
}

// Serves the log as a page of JSON, newest first, or, when the last segment is access-log.csv, as
// a whole file, oldest first. The filters are the same for both; limit and before apply only to
// the page.
ApiResponse handleAccessLog(ApiContext& ctx)
{
    const ApiRequest& req = ctx.request;
    if (req.method != "GET" || req.segments.size() != 3)
        return errorResponse(405, QStringLiteral("not a method of this resource"));
    if (!roleMay(ctx.user->role, Right::AccessLog))
        return refuse(ctx, QStringLiteral("access log"));
    QString problem;
    auto filter = logFilter(req, problem);
    if (!filter)
        return errorResponse(400, problem);
    if (req.segments[2] == u"access-log.csv") {
        // The export must leave its trace first: if the entry can't be written, no data is sent.
        if (!ctx.log(QStringLiteral("access-log-export"), nullptr, QString::fromUtf8(req.body)))
            return unavailable();
        ApiResponse r;
        r.setHeader("Content-Type", "text/csv; charset=utf-8");
        r.setHeader("Content-Disposition", "attachment; filename=\"access-log.csv\"");
        // The source gets its own copy of the filter, since it is read after this handler has
        // returned.
        r.stream = std::make_shared<LogCsvSource>(*filter);
        return r;
    }
    int limit = 100;
    if (const QString l = req.param(QStringLiteral("limit")); !l.isEmpty()) {
        bool ok = false;
        limit = l.toInt(&ok);
        if (!ok || limit < 1 || limit > 1000)
            return errorResponse(400, QStringLiteral("limit must be from 1 to 1000"));
    }
    if (const QString before = req.param(QStringLiteral("before")); !before.isEmpty()) {
        bool ok = false;
        const qlonglong id = before.toLongLong(&ok);
        if (!ok)
            return errorResponse(400, QStringLiteral("before must be an entry's id"));
        filter->where += " AND id < " + filter->param(PgValue::number(id)) + "::bigint";
    }
    // Asks for one row more than the page holds, to learn whether older entries exist without a
    // second query.
    const QByteArray sql = QByteArray("SELECT ") + kLogColumns + " FROM access_log WHERE " + filter->where
        + " ORDER BY id DESC LIMIT " + filter->param(PgValue::number(limit + 1)) + "::bigint";
    const auto r = ctx.db.exec(sql.constData(), filter->values);
    if (!r)
        return unavailable();
    QJsonArray entries;
    const int shown = std::min(r->rows(), limit);
    for (int row = 0; row < shown; ++row)
        entries.append(logJson(*r, row));
    // The id of the last entry shown is what the client sends as before for the next page. With
    // limit 100 and 101 rows read, next is the 100th row's id and the following page begins with
    // the 101st. It is null when nothing older is left.
    return jsonResponse(200,
        QJsonObject { { QStringLiteral("entries"), entries },
            { QStringLiteral("next"),
                r->rows() > limit ? QJsonValue(qint64(r->number(shown - 1, 0))) : QJsonValue() } });
}

// Lists, adds, changes and removes users, all under the one right checked first. The body is
// parsed ahead of the branches, so a malformed role or office list is refused before any account
// is touched.
ApiResponse handleUsers(ApiContext& ctx)
{
    const QList<QString>& s = ctx.request.segments;
    const QByteArray& method = ctx.request.method;
    if (!roleMay(ctx.user->role, Right::Users))
        return refuse(ctx, QStringLiteral("users"));
    if (s.size() == 3 && method == "GET") {
        const auto r = ctx.db.exec(
            "SELECT u.name, u.role, u.all_stations, u.disabled, coalesce(array_to_json(array_agg(uo.office ORDER BY "
            "uo.office) FILTER (WHERE uo.office IS NOT NULL)), '[]') FROM portal.users u LEFT JOIN portal.user_offices "
            "uo ON uo.user_name = u.name GROUP BY u.name ORDER BY u.name");
        if (!r)
            return unavailable();
        QJsonArray list;
        for (int row = 0; row < r->rows(); ++row)
            list.append(QJsonObject { { QStringLiteral("name"), r->text(row, 0) },
                { QStringLiteral("role"), r->text(row, 1) }, { QStringLiteral("all_stations"), r->boolean(row, 2) },
                { QStringLiteral("disabled"), r->boolean(row, 3) },
                { QStringLiteral("offices"), QJsonDocument::fromJson(r->bytes(row, 4)).array() } });
        return jsonResponse(200, QJsonObject { { QStringLiteral("users"), list } });
    }
    // A DELETE needs no body; the empty object lets the lookups below run and find nothing.
    const auto body = method == "DELETE" ? std::optional<QJsonObject>(QJsonObject()) : jsonBody(ctx.request);
    if (!body)
        return errorResponse(400, QStringLiteral("a JSON object is needed"));
    // Here and for offices, an unset optional means the request didn't mention the field, which
    // differs from an empty list of offices.
    std::optional<Role> role;
    if (body->contains(QStringLiteral("role"))) {
        role = roleFromName(body->value(QStringLiteral("role")).toString());
        if (!role)
            return errorResponse(400, QStringLiteral("role is admin, supervisor, listener or auditor"));
    }
    std::optional<QStringList> offices;
    if (body->contains(QStringLiteral("offices"))) {
        offices = stringList(body->value(QStringLiteral("offices")));
        if (!offices)
            return errorResponse(400, QStringLiteral("offices is a list of office names"));
    }
    // A missing field and one that isn't a JSON boolean both give nullopt, so neither is taken for
    // false.
    auto flag = [&](const char* name) -> std::optional<bool> {
        const QJsonValue v = body->value(QLatin1String(name));
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    };
    QByteArray password = body->value(QStringLiteral("password")).toString().toUtf8();
    QString problem;
    ApiResponse answer;
    if (s.size() == 3 && method == "POST") {
        const QString name = body->value(QStringLiteral("name")).toString();
        if (!role)
            return errorResponse(400, QStringLiteral("a new user needs a role"));
        // Without all_stations and offices in the request, the new user starts with access to no
        // office's stations.
        if (!ctx.accounts.addUser(
                name, password, *role, flag("all_stations").value_or(false), offices.value_or(QStringList()), problem))
            answer = errorResponse(400, problem);
        else {
            ctx.log(QStringLiteral("user-add"), nullptr, QStringLiteral("%1 as %2").arg(name, roleName(*role)));
            answer = jsonResponse(201, QJsonObject { { QStringLiteral("name"), name } });
        }
    } else if (s.size() == 4 && method == "PATCH") {
        // The status depends on the wording of problem: a text beginning "there is no" gives 404,
        // others 400. Rewording that message in changeUser would change the status clients get.
        if (!ctx.accounts.changeUser(s[3], role, flag("all_stations"), offices, flag("disabled"), password, problem))
            answer = errorResponse(problem.startsWith(QStringLiteral("there is no")) ? 404 : 400, problem);
        else {
            QStringList what;
            // Lists the fields sent, for the log, with the password's value left out.
            // QJsonDocument takes only arrays and objects at the top level, so each value is
            // wrapped in an array and the brackets are cut off again: true becomes [true], then
            // true, and the entry reads disabled=true.
            for (const QString& key : body->keys())
                what.append(key == u"password" ? QStringLiteral("password changed")
                                               : key + u'='
                            + QString::fromUtf8(
                                QJsonDocument(QJsonArray { body->value(key) }).toJson(QJsonDocument::Compact))
                                  .mid(1)
                                  .chopped(1));
            ctx.log(
                QStringLiteral("user-change"), nullptr, s[3] + QStringLiteral(": ") + what.join(QStringLiteral(", ")));
            answer = jsonResponse(200, QJsonObject { { QStringLiteral("name"), s[3] } });
        }
    } else if (s.size() == 4 && method == "DELETE") {
        if (s[3] == ctx.user->name)
            answer = errorResponse(400, QStringLiteral("an admin cannot remove their own account"));
        else if (!ctx.accounts.removeUser(s[3], problem))
            answer = errorResponse(404, problem);
        else {
            ctx.log(QStringLiteral("user-remove"), nullptr, s[3]);
            answer.status = 204;
        }
    } else {
        answer = errorResponse(405, QStringLiteral("not a method of this resource"));
    }
    password.fill('\0');
    return answer;
}

} // namespace portal
