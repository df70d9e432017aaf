/*
 * Turns a request's parameters into an archive query, checking each value and naming the first bad
 * one in a message for the client. The requested stations and offices are then cut down to what
 * the user may see, which needs a database query when offices are given. Cursors carry the place
 * where a page ended as opaque text, and the criteria can also be written out as JSON from the raw
 * parameters.
 */
#include "portal/CallQueryParams.h"

#include "portal/ApiContext.h"
#include "recorder/archive/PgConnection.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>

namespace portal {

namespace {

// The parameters criteriaText writes out. "limit" and "after" are not among them, so every page of
// one search gives the same text.
const QStringList kCriteria { QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("station"),
    QStringLiteral("office"), QStringLiteral("channel"), QStringLiteral("number"), QStringLiteral("caller_name"),
    QStringLiteral("memo"), QStringLiteral("mark"), QStringLiteral("hold"), QStringLiteral("min_length"),
    QStringLiteral("max_length"), QStringLiteral("sort"), QStringLiteral("order") };

// An empty text leaves the flag unset; false for one that is no flag.
bool readFlag(const QString& v, std::optional<bool>& flag)
{
    flag.reset();
    if (v == u"true" || v == u"1")
        flag = true;
    else if (v == u"false" || v == u"0")
        flag = false;
    else if (!v.isEmpty())
        return false;
    return true;
}

} // namespace

// The numbers come first and the station last, one to a line, and the base64url form without
// padding can stand in a URL unescaped. Length 65, start 1700000000, record 12 and station A are
// joined as "65\n1700000000\n12\nA" before encoding.
QByteArray encodeCursor(const archive::CallQuery::Cursor& c)
{
    const QByteArray plain = QByteArray::number(qlonglong(c.length)) + '\n' + QByteArray::number(qlonglong(c.startTime))
        + '\n' + QByteArray::number(qlonglong(c.recordId)) + '\n' + c.station.toUtf8();
    return plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<archive::CallQuery::Cursor> decodeCursor(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QList<QByteArray> parts = decoded.decoded.split('\n');
    if (parts.size() != 4)
        return std::nullopt;
    bool a = false, b = false, c = false;
    // Cursor takes the station second, unlike the text, where it comes last. A part that is not a
    // whole number clears its flag, and the cursor is then refused.
    archive::CallQuery::Cursor cursor { parts[0].toLongLong(&a), QString::fromUtf8(parts[3]), parts[1].toLongLong(&b),
        parts[2].toLongLong(&c) };
    if (!a || !b || !c)
        return std::nullopt;
    return cursor;
}

// Exactly one of three things comes out: a query, nullopt with problem set for a bad parameter, or
// nullopt with failed set when the office lookup got no answer. ctx.user must be set, since its
// stations bound the result.
std::optional<archive::CallQuery> callQueryFrom(ApiContext& ctx, QString& problem, bool& failed)
{
    failed = false;
    const ApiRequest& r = ctx.request;
    archive::CallQuery q;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // A missing or empty parameter gives the fallback, which is not checked against the range; a
    // value that is given must lie within it, both ends included.
    auto number = [&](const QString& name, std::int64_t fallback, std::int64_t least,
                      std::int64_t most) -> std::optional<std::int64_t> {
        const QString v = r.param(name);
        if (v.isEmpty())
            return fallback;
        bool ok = false;
        const std::int64_t n = v.toLongLong(&ok);
        if (!ok || n < least || n > most) {
            problem = QStringLiteral("%1 must be a whole number from %2 to %3").arg(name).arg(least).arg(most);
            return std::nullopt;
        }
        return n;
    };
    constexpr std::int64_t kLatest = 253402300799; // 9999-12-31
    const auto to = number(QStringLiteral("to"), now, 0, kLatest);
    if (!to)
        return std::nullopt;
    // The default span is the week before "to", not before now: with to at 1700604800, from
    // becomes 1700000000.
    const auto from = number(QStringLiteral("from"), *to - 7 * 86400, 0, kLatest);
    if (!from)
        return std::nullopt;
    const auto limit = number(QStringLiteral("limit"), 50, 1, 500);
    if (!limit)
        return std::nullopt;
    q.from = *from;
    q.to = *to;
    q.limit = int(*limit);
    for (const char* name : { "min_length", "max_length" }) {
        const QString key = QLatin1String(name);
        if (r.param(key).isEmpty())
            continue;
        // The upper bound of 1 << 30 fits an int, so the cast below loses nothing. Empty values
        // were skipped above, which leaves the query's own default in place.
        const auto n = number(key, 0, 0, 1 << 30);
        if (!n)
            return std::nullopt;
        (key == u"min_length" ? q.minLength : q.maxLength) = int(*n);
    }
    for (const char* name : { "mark", "hold" }) {
        const QString key = QLatin1String(name);
        if (!readFlag(r.param(key), key == u"mark" ? q.mark : q.hold)) {
            problem = QStringLiteral("%1 must be true or false").arg(key);
            return std::nullopt;
        }
    }
    q.channel = r.param(QStringLiteral("channel"));
    q.number = r.param(QStringLiteral("number"));
    q.callerName = r.param(QStringLiteral("caller_name"));
    q.memo = r.param(QStringLiteral("memo"));
    const QString sort = r.param(QStringLiteral("sort"));
    if (sort.isEmpty() || sort == u"time")
        q.sort = archive::CallQuery::Sort::Time;
    else if (sort == u"length")
        q.sort = archive::CallQuery::Sort::Length;
    else if (sort == u"station")
        q.sort = archive::CallQuery::Sort::Station;
    else {
        problem = QStringLiteral("sort is time, length or station");
        return std::nullopt;
    }
    const QString order = r.param(QStringLiteral("order"));
    if (!order.isEmpty() && order != u"asc" && order != u"desc") {
        problem = QStringLiteral("order is asc or desc");
        return std::nullopt;
    }
    // Without an order the result is descending.
    q.ascending = order == u"asc";
    if (const QString after = r.param(QStringLiteral("after")); !after.isEmpty()) {
        q.after = decodeCursor(after);
        if (!q.after) {
            problem = QStringLiteral("after is not a cursor this portal gave");
            return std::nullopt;
        }
    }

    // Stations asked for, by name and by office; then only those the user may see.
    QStringList wanted = r.params(QStringLiteral("station"));
    const QStringList offices = r.params(QStringLiteral("office"));
    if (!offices.isEmpty()) {
        const auto found
            = ctx.db.exec("SELECT DISTINCT station FROM portal.office_stations WHERE office = ANY($1::text[])",
                { archive::PgValue { archive::textArray(offices), false, false } });
        if (!found) {
            failed = true;
            return std::nullopt;
        }
        QStringList inOffices;
        for (int row = 0; row < found->rows(); ++row)
            inOffices.append(found->text(row, 0));
        // Stations and offices given together narrow each other: stations A and B with an office
        // holding B and C leave B.
        if (wanted.isEmpty())
            wanted = inOffices;
        else
            wanted = QStringList(QSet<QString>(wanted.begin(), wanted.end())
                                     .intersect(QSet<QString>(inOffices.begin(), inOffices.end()))
                                     .values());
        // Set even if the offices hold no station, so that the empty list below means "none of
        // them" and does not fall back to all the user's stations.
        q.limitStations = true;
    }
    if (!ctx.user->allStations) {
        const QStringList& mine = ctx.user->stations;
        // With nothing asked for, the user gets all of their own stations; otherwise only those
        // both asked for and allowed. Someone allowed A and B who asks for B and C gets B, and one
        // who asks only for C gets an empty list.
        q.stations = (wanted.isEmpty() && !q.limitStations)
            ? mine
            : QStringList(QSet<QString>(wanted.begin(), wanted.end())
                              .intersect(QSet<QString>(mine.begin(), mine.end()))
                              .values());
        // Stays true for an empty list too, which marks the query as restricted for a user who has
        // no matching station.
        q.limitStations = true;
    } else {
        q.stations = wanted;
        q.limitStations = q.limitStations || !wanted.isEmpty();
    }
    // Values taken from a QSet come in no fixed order; sorting gives the same list for the same
    // stations.
    q.stations.sort();
    return q;
}

// A parameter given once becomes a string and a repeated one an array, while one not given is left
// out, so defaults such as the week's span do not appear.
QString criteriaText(const ApiContext& ctx)
{
    QJsonObject o;
    for (const QString& key : kCriteria) {
        const QList<QString> values = ctx.request.params(key);
        if (values.size() == 1)
            o.insert(key, values.front());
        else if (values.size() > 1)
            o.insert(key, QJsonArray::fromStringList(values));
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace portal
