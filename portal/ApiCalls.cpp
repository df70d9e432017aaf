/*
 * Answers what lies under /calls: the search, one call's details and changes to its mark, hold and
 * memo; audio and peaks are passed on to their own handlers. handleCalls() picks the handler by
 * the number of path segments and the method. Each handler here checks the role first, and those
 * for a single call then check its station. An action and its log entry belong together: the
 * search hands its entry over early and lets the answer carry the ticket, while the others write
 * theirs before they answer and give a 503 if that fails.
 */
#include "portal/AccessLogWriter.h"
#include "portal/ApiContext.h"
#include "portal/CallQueryParams.h"
#include "portal/JsonWriter.h"
#include "portal/Verification.h"
#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <algorithm>

namespace portal {

namespace {

using archive::PgValue;

// The total is counted this far at most (twenty pages of the usual size); past it the page
// says "more than".
constexpr std::int64_t kTotalLimit = 1000;

// Builds one page of results by cursor. The total is sent with the first page alone; later pages
// leave out "total" and "total_exact", so the client has to remember them.
ApiResponse search(ApiContext& ctx)
{
    if (!roleMay(ctx.user->role, Right::Search))
        return refuse(ctx, QStringLiteral("search"));
    QString problem;
    bool failed = false;
    const auto query = callQueryFrom(ctx, problem, failed);
    // Checked before query: failed means the database could not answer (503), while a missing
    // query without it means bad parameters (400, with the problem as text).
    if (failed)
        return unavailable();
    if (!query)
        return errorResponse(400, problem);
    // The log's commit runs while the archive searches; the answer waits for both, this thread
    // for neither.
    std::shared_ptr<LogTicket> logged = ctx.logLater(QStringLiteral("search"), nullptr, criteriaText(ctx));
    // One more than a page tells whether another follows. The first page is counted in the
    // same round trip.
    archive::CallQuery q = *query;
    // For a page of 50, 51 rows are asked for. If 51 come, 50 are shown and there is a next page;
    // if 50 or fewer come, this is the last.
    q.limit = query->limit + 1;
    std::optional<archive::PgResult> rows;
    std::int64_t counted = 0;
    if (query->after) {
        // A request with a cursor is a later page, so the cost of counting is not paid again.
        rows = archive::searchCallRows(ctx.db, q);
    } else if (auto both = archive::searchAndCountCalls(ctx.db, q, kTotalLimit + 1)) {
        // The count runs to one past the limit, which tells "exactly 1000" from "more". Counted
        // 1000 gives total 1000, exact; counted 1001 gives total 1000, not exact.
        rows = std::move(both->rows);
        counted = both->counted;
    }
    if (!rows)
        return unavailable();
    const bool more = rows->rows() > query->limit;
    const int shown = more ? query->limit : rows->rows();
    JsonWriter out(std::size_t(shown) * 400 + 100);
    out.beginObject();
    if (!query->after) {
        out.key("total");
        out.value(std::min(counted, kTotalLimit));
        out.key("total_exact");
        out.value(counted <= kTotalLimit);
    }
    out.key("calls");
    out.beginArray();
    for (int row = 0; row < shown; ++row)
        writeCall(out, *rows, row);
    out.endArray();
    out.key("next");
    // The cursor is made from the last row shown, not from the extra one: the next page starts
    // after the cursor, and the extra row would otherwise appear on neither page.
    if (more)
        out.value(QByteArrayView(encodeCursor(archive::cursorAfter(archive::callRow(*rows, shown - 1)))));
    else
        out.null();
    out.endObject();
    ApiResponse r;
    r.body = out.bytes();
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    // The entry may still be on its way to the log; the ticket lets the answer wait for it.
    r.logged = std::move(logged);
    return r;
}

// Turns "1200:300;5000:800" into two objects, offset 1200 with length 300 and offset 5000 with
// length 800, in milliseconds. A pair that is not two whole numbers is left out without spoiling
// the rest, and an empty text gives an empty list.
QJsonArray pausesJson(const QString& pauses)
{
    QJsonArray list;
    for (const QString& pair : pauses.split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = pair.split(u':');
        bool a = false, b = false;
        if (parts.size() != 2)
            continue;
        const qint64 offset = parts[0].toLongLong(&a);
        const qint64 length = parts[1].toLongLong(&b);
        if (a && b)
            list.append(
                QJsonObject { { QStringLiteral("offset_ms"), offset }, { QStringLiteral("length_ms"), length } });
    }
    return list;
}

// Gathers the row, its verification and the user's rights, and logs the view last, so that lookups
// which found nothing or failed leave no "view" entry.
ApiResponse oneCall(ApiContext& ctx, const archive::RecordingKey& key)
{
    if (!roleMay(ctx.user->role, Right::Play))
        return refuse(ctx, QStringLiteral("view call"), &key);
    if (!ctx.seesStation(key.station))
        return errorResponse(404, QStringLiteral("no such call"));
    const auto found = archive::findCall(ctx.db, key);
    if (!found)
        return unavailable();
    if (found->isEmpty())
        return errorResponse(404, QStringLiteral("no such call"));
    const archive::CallDetails& d = found->front();
    // nullopt means the check could not be made and gives a 503. A check that was made goes into
    // the answer whatever its outcome, so a bad digest does not hide the call.
    const auto verification = verifyCall(ctx.db, d.row);
    if (!verification)
        return unavailable();
    QJsonObject call = callJson(d.row);
    call.insert(QStringLiteral("size"), qint64(d.audioBytes));
    call.insert(QStringLiteral("pauses"), pausesJson(d.row.pauses));
    // A call without a digest gets null, not an empty string, so the client can tell "none".
    call.insert(QStringLiteral("sha256"), d.row.sha256.isEmpty() ? QJsonValue() : QJsonValue(d.row.sha256));
    QJsonObject verified { { QStringLiteral("digest"), verification->digest },
        { QStringLiteral("chain"), verification->chain } };
    if (!verification->chainDetail.isEmpty())
        verified.insert(QStringLiteral("chain_detail"), verification->chainDetail);
    if (!verification->keyId.isEmpty())
        verified.insert(QStringLiteral("key_id"), verification->keyId);
    call.insert(QStringLiteral("verification"), verified);
    const Role role = ctx.user->role;
    // Lets the page show the fitting buttons. It is no permission in itself: the handlers for
    // audio and changes ask roleMay() again.
    call.insert(QStringLiteral("can"),
        QJsonObject { { QStringLiteral("play"), roleMay(role, Right::Play) },
            { QStringLiteral("download"), roleMay(role, Right::Download) },
            { QStringLiteral("change"), roleMay(role, Right::Change) } });
    if (!ctx.log(QStringLiteral("view"), &key))
        return unavailable();
    return jsonResponse(200, call);
}

// Works in two passes. The whole body is checked first, so one bad field is refused before
// anything is written; then each field is updated and logged by itself, and the call is read back
// for the answer.
ApiResponse change(ApiContext& ctx, const archive::RecordingKey& key)
{
    if (!roleMay(ctx.user->role, Right::Change))
        return refuse(ctx, QStringLiteral("change call"), &key);
    if (!ctx.seesStation(key.station))
        return errorResponse(404, QStringLiteral("no such call"));
    const auto body = jsonBody(ctx.request);
    if (!body)
        return errorResponse(400, QStringLiteral("a JSON object with mark, memo or hold is needed"));
    // One field to set: its name as the log's action, its part of the UPDATE, the new value and
    // the same value as the log's text.
    struct Change {
        const char* field;
        // A fixed text from the code below, never from the request, because it is joined into the
        // statement. All use $4, since each statement sets a single field.
        const char* sql;
        PgValue value;
        QString detail;
    };
    std::vector<Change> changes;
    for (const QString& key2 : body->keys()) {
        const QJsonValue v = body->value(key2);
        if (key2 == u"mark" && v.isBool())
            changes.push_back({ "mark", "mark = $4::boolean", PgValue::boolean(v.toBool()),
                v.toBool() ? QStringLiteral("true") : QStringLiteral("false") });
        else if (key2 == u"hold" && v.isBool())
            changes.push_back({ "hold", "hold = $4::boolean", PgValue::boolean(v.toBool()),
                v.toBool() ? QStringLiteral("true") : QStringLiteral("false") });
        else if (key2 == u"memo" && v.isString() && v.toString().size() <= 4000)
            changes.push_back({ "memo", "memo = $4::text", PgValue::text(v.toString()), v.toString() });
        else
            return errorResponse(400, QStringLiteral("%1 cannot be set to that").arg(key2));
    }
    if (changes.empty())
        return errorResponse(400, QStringLiteral("nothing to change"));
    for (const Change& c : changes) {
        // recordings holds start_time as a timestamp, so the key's seconds are converted in the
        // statement; the key columns take $1 to $3.
        const QByteArray sql = QByteArray("UPDATE recordings SET ") + c.sql
            + " WHERE station = $1::text AND record_id = $2::bigint AND start_time = to_timestamp($3::bigint)";
        const auto r = ctx.db.exec(sql.constData(),
            { PgValue::text(key.station), PgValue::number(key.recordId), PgValue::number(key.startTime), c.value });
        if (!r)
            return unavailable();
        // No row matched the key: the update itself tells whether the call exists, without a
        // lookup beforehand.
        if (r->affected() == 0)
            return errorResponse(404, QStringLiteral("no such call"));
        if (!ctx.log(QLatin1String(c.field), &key, c.detail))
            return unavailable();
    }
    // Read again so that the client sees what is stored now and not an echo of its request.
    const auto found = archive::findCall(ctx.db, key);
    if (!found || found->isEmpty())
        return unavailable();
    return jsonResponse(200, callJson(found->front().row));
}

} // namespace

// The segments count from "api", "v1", "calls": three are the list, 3 to 5 hold the call's key,
// and a seventh names something below the call. "/api/v1/calls/Desk/42/1714572202/audio" has
// seven, with "audio" at index 6.
ApiResponse handleCalls(ApiContext& ctx)
{
    const QList<QString>& s = ctx.request.segments;
    const QByteArray& method = ctx.request.method;
    if (s.size() == 3) {
        if (method != "GET")
            return errorResponse(405, QStringLiteral("not a method of this resource"));
        return search(ctx);
    }
    archive::RecordingKey key;
    // The lines below read s[6] without a check of their own, so callKey() has to refuse paths
    // with four or five segments.
    if (!callKey(s, 3, key) || s.size() > 7)
        return errorResponse(404, QStringLiteral("no such call"));
    if (s.size() == 6) {
        if (method == "GET")
            return oneCall(ctx, key);
        if (method == "PATCH")
            return change(ctx, key);
        return errorResponse(405, QStringLiteral("not a method of this resource"));
    }
    // HEAD is allowed from here on because players ask for the audio's size with it.
    if (method != "GET" && method != "HEAD")
        return errorResponse(405, QStringLiteral("not a method of this resource"));
    if (s[6] == u"audio")
        return handleAudio(ctx, key);
    if (s[6] == u"peaks")
        return handlePeaks(ctx, key);
    return errorResponse(404, QStringLiteral("no such resource"));
}

} // namespace portal
