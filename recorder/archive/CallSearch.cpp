/*
 * Turns a CallQuery into SQL over the recordings table and the server's rows back into structs.
 * filter builds the condition shared by the page and the count, storing each value beside the text
 * that refers to it; searchStatement adds cursor, order and limit, countStatement a bounded count.
 * Both go through the connection's kept statements, so a repeated text is prepared once per
 * session. Column positions tie it together: kColumns, CallColumn and callRow must agree. findCall
 * and readAudio skip the criteria and look up one call by its key.
 */
#include "recorder/archive/CallSearch.h"

#include "recorder/archive/PgConnection.h"

namespace archive {

namespace {

// In CallColumn's order.
constexpr const char* kColumns = "station, record_id, extract(epoch FROM start_time)::bigint, length_seconds, "
                                 "channel_name, caller_id, callee_id, digits, mark, memo, format, caller_name, hold, "
                                 "pauses, coalesce(sha256, '')";

// The text found anywhere, literally: the pattern characters and the escape lose their meaning.
QString containsPattern(QString text)
{
    // The backslash goes first: done later, it would double the escapes just put before % and _.
    // "50%_a" becomes "%50\%\_a%".
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'%', QStringLiteral("\\%"));
    text.replace(u'_', QStringLiteral("\\_"));
    return u'%' + text + u'%';
}

// "(030) 12-34" becomes "0301234"; a text of separators alone becomes empty, which filter takes as
// no number given.
QString withoutSeparators(QString number)
{
    for (const char c : QByteArray(kNumberSeparators))
        number.remove(QChar::fromLatin1(c));
    return number;
}

// A condition and its values, grown together: param stores a value and returns its placeholder,
// "$1" for the first, so text and numbering cannot drift apart.
struct Statement {
    QByteArray where;
    PgValues values;

    QByteArray param(PgValue value)
    {
        values.push_back(std::move(value));
        return '$' + QByteArray::number(qsizetype(values.size()));
    }
};

Statement filter(const CallQuery& q)
{
    Statement s;
    // The order in which the two param calls run is left to the compiler. That does no harm, as
    // each returns the number of the value it has just stored.
    s.where = "start_time >= to_timestamp(" + s.param(PgValue::number(q.from))
        + "::bigint) AND start_time <= to_timestamp(" + s.param(PgValue::number(q.to)) + "::bigint)";
    if (q.limitStations || !q.stations.isEmpty()) {
        // One station gets a plain equality. Otherwise the list is bound as an array, and an empty
        // one with limitStations becomes "{}", which no station equals: the search finds nothing
        // instead of everything.
        if (q.stations.size() == 1)
            s.where += " AND station = " + s.param(PgValue::text(q.stations.front())) + "::text";
        else
            s.where += " AND station = ANY(" + s.param(PgValue { textArray(q.stations), false, false }) + "::text[])";
    }
    if (!q.channel.isEmpty())
        s.where += " AND channel_name = " + s.param(PgValue::text(q.channel)) + "::text";
    if (const QString number = withoutSeparators(q.number); !number.isEmpty()) {
        // The pattern and the separators are bound once and named several times. With no station
        // or channel given, "030-12" makes $3 "%03012%" and $4 the separators, which translate
        // strips from each column before comparing.
        const QByteArray p = s.param(PgValue::text(containsPattern(number)));
        const QByteArray sep = s.param(PgValue::text(QString::fromLatin1(kNumberSeparators)));
        s.where += " AND (translate(caller_id, " + sep + "::text, '') ILIKE " + p
            + "::text ESCAPE '\\' OR translate(callee_id, " + sep + "::text, '') ILIKE " + p
            + "::text ESCAPE '\\' OR translate(digits, " + sep + "::text, '') ILIKE " + p + "::text ESCAPE '\\'";
        if (q.numberFindsName)
            s.where += " OR caller_name ILIKE " + s.param(PgValue::text(containsPattern(q.number.trimmed())))
                + "::text ESCAPE '\\'";
        s.where += ')';
    } else if (q.numberFindsName && !q.number.trimmed().isEmpty()) {
        // Reached when the number holds nothing but separators, such as "-": the number columns
        // are left out and only the name is searched for it.
        s.where += " AND caller_name ILIKE " + s.param(PgValue::text(containsPattern(q.number.trimmed())))
            + "::text ESCAPE '\\'";
    }
    if (!q.callerName.isEmpty())
        s.where
            += " AND caller_name ILIKE " + s.param(PgValue::text(containsPattern(q.callerName))) + "::text ESCAPE '\\'";
    if (!q.memo.isEmpty())
        s.where += " AND memo ILIKE " + s.param(PgValue::text(containsPattern(q.memo))) + "::text ESCAPE '\\'";
    // An unset optional leaves the column out of the condition, while false asks for the unmarked
    // calls.
    if (q.mark)
        s.where += " AND mark = " + s.param(PgValue::boolean(*q.mark)) + "::boolean";
    if (q.hold)
        s.where += " AND hold = " + s.param(PgValue::boolean(*q.hold)) + "::boolean";
    if (q.minLength)
        s.where += " AND length_seconds >= " + s.param(PgValue::number(*q.minLength)) + "::integer";
    if (q.maxLength)
        s.where += " AND length_seconds <= " + s.param(PgValue::number(*q.maxLength)) + "::integer";
    return s;
}

// The placeholders $1 to $3 are fixed here, so keyValues must come first in the list and further
// values start at $4, as in readAudio.
constexpr const char* kKeyWhere
    = " FROM recordings WHERE station = $1::text AND record_id = $2::bigint AND start_time = to_timestamp($3::bigint)";

PgValues keyValues(const RecordingKey& key)
{
    return { PgValue::text(key.station), PgValue::number(key.recordId), PgValue::number(key.startTime) };
}

} // namespace

// Reads by position, so it fits any result whose select list begins with kColumns, whatever
// follows. A NULL column comes out as empty text, 0 or false.
CallRow callRow(const PgResult& r, int row)
{
    auto text = [&](CallColumn c) { return r.text(row, int(c)); };
    CallRow c;
    ArchivedRecording& a = c.recording;
    a.key = RecordingKey { text(CallColumn::Station), r.number(row, int(CallColumn::RecordId)),
        r.number(row, int(CallColumn::StartTime)) };
    a.lengthSeconds = std::int32_t(r.number(row, int(CallColumn::Length)));
    a.channelName = text(CallColumn::Channel);
    a.callerId = text(CallColumn::CallerId);
    a.calleeId = text(CallColumn::CalleeId);
    a.digits = text(CallColumn::Digits);
    a.mark = r.boolean(row, int(CallColumn::Mark));
    a.memo = text(CallColumn::Memo);
    a.format = text(CallColumn::Format);
    c.callerName = text(CallColumn::CallerName);
    c.hold = r.boolean(row, int(CallColumn::Hold));
    c.pauses = text(CallColumn::Pauses);
    c.sha256 = text(CallColumn::Sha256);
    return c;
}

// Each text is quoted, so commas, braces and the word NULL inside it stay plain text. Backslashes
// are doubled before quotes are escaped, or the new escapes would be doubled too: a"b gives
// {"a\"b"}.
QByteArray textArray(const QStringList& texts)
{
    QByteArray literal = "{";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            literal += ',';
        QByteArray item = texts[i].toUtf8();
        item.replace('\0', "");
        item.replace("\\", "\\\\");
        item.replace("\"", "\\\"");
        literal += '"' + item + '"';
    }
    return literal + '}';
}

std::optional<QList<CallRow>> searchCalls(PgConnection& db, const CallQuery& q)
{
    const std::optional<PgResult> result = searchCallRows(db, q);
    if (!result)
        return std::nullopt;
    QList<CallRow> rows;
    rows.reserve(result->rows());
    for (int row = 0; row < result->rows(); ++row)
        rows.append(callRow(*result, row));
    return rows;
}

namespace {

// The page's statement.
PgConnection::Statement searchStatement(const CallQuery& q)
{
    Statement s = filter(q);
    const char* dir = q.ascending ? " ASC" : " DESC";
    const QByteArray cmp = q.ascending ? " > " : " < ";
    QByteArray order;
    if (q.after) {
        const CallQuery::Cursor& c = *q.after;
        const QByteArray station = s.param(PgValue::text(c.station)) + "::text";
        const QByteArray time = "to_timestamp(" + s.param(PgValue::number(c.startTime)) + "::bigint)";
        const QByteArray id = s.param(PgValue::number(c.recordId)) + "::bigint";
        // The row comparison must list the same columns in the same order as ORDER BY below, all
        // in one direction. Station, start time and record id break ties, so calls of equal length
        // are neither repeated nor skipped between pages: descending from a 60-second call come
        // the 60-second calls that started earlier, then the shorter ones.
        switch (q.sort) {
        case CallQuery::Sort::Time:
            s.where += " AND (start_time, station, record_id)" + cmp + "(" + time + ", " + station + ", " + id + ")";
            break;
        case CallQuery::Sort::Length:
            s.where += " AND (length_seconds, start_time, station, record_id)" + cmp + "("
                + s.param(PgValue::number(c.length)) + "::integer, " + time + ", " + station + ", " + id + ")";
            break;
        case CallQuery::Sort::Station:
            s.where += " AND (station, start_time, record_id)" + cmp + "(" + station + ", " + time + ", " + id + ")";
            break;
        }
    }
    switch (q.sort) {
    case CallQuery::Sort::Time:
        order = QByteArray("start_time") + dir + ", station" + dir + ", record_id" + dir;
        break;
    case CallQuery::Sort::Length:
        order = QByteArray("length_seconds") + dir + ", start_time" + dir + ", station" + dir + ", record_id" + dir;
        break;
    case CallQuery::Sort::Station:
        order = QByteArray("station") + dir + ", start_time" + dir + ", record_id" + dir;
        break;
    }
    const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM recordings WHERE " + s.where + " ORDER BY " + order
        + " LIMIT " + s.param(PgValue::number(q.limit)) + "::bigint";
    return { sql, std::move(s.values) };
}

// The count's statement. Its bound is written into the text (a number of the caller's, never
// outside input): bound as a value, the server would plan every count afresh, not knowing how
// few rows it counts.
PgConnection::Statement countStatement(const CallQuery& q, std::int64_t upTo)
{
    Statement s = filter(q);
    // The inner LIMIT stops the scan: with upTo 1000 and 5000 matches the answer is 1000, which
    // therefore means "at least". q.after is not used, so a later page gets the same count.
    const QByteArray sql = "SELECT count(*) FROM (SELECT FROM recordings WHERE " + s.where + " LIMIT "
        + QByteArray::number(qlonglong(upTo)) + ") found";
    return { sql, std::move(s.values) };
}

} // namespace

std::optional<PgResult> searchCallRows(PgConnection& db, const CallQuery& q)
{
    const PgConnection::Statement s = searchStatement(q);
    // Values travel apart from the text, so two searches with the same kinds of criteria share one
    // prepared statement.
    return db.execKept(s.sql.constData(), s.values);
}

std::optional<std::int64_t> countCalls(PgConnection& db, const CallQuery& q, std::int64_t upTo)
{
    const PgConnection::Statement s = countStatement(q, upTo);
    const std::optional<PgResult> result = db.execKept(s.sql.constData(), s.values);
    if (!result)
        return std::nullopt;
    return result->number(0, 0);
}

std::optional<CountedRows> searchAndCountCalls(PgConnection& db, const CallQuery& q, std::int64_t upTo)
{
    auto results = db.execKeptAll({ searchStatement(q), countStatement(q, upTo) });
    // The results come in the order of the statements: the page first, the count second.
    if (!results || results->size() != 2)
        return std::nullopt;
    const std::int64_t counted = (*results)[1].number(0, 0);
    return CountedRows { std::move((*results)[0]), counted };
}

CallQuery::Cursor cursorAfter(const CallRow& row)
{
    // All four fields are filled whatever the sort, so the cursor fits each order searchStatement
    // knows.
    const ArchivedRecording& r = row.recording;
    return CallQuery::Cursor { r.lengthSeconds, r.key.station, r.key.startTime, r.key.recordId };
}

std::optional<QList<CallDetails>> findCall(PgConnection& db, const RecordingKey& key)
{
    const QByteArray sql = QByteArray("SELECT ") + kColumns
        + ", octet_length(audio), (extract(epoch FROM archived_at) * 1000)::bigint, times_sent" + kKeyWhere;
    const std::optional<PgResult> result = db.execKept(sql.constData(), keyValues(key));
    if (!result)
        return std::nullopt;
    QList<CallDetails> found;
    // Columns 15 to 17 are the three added after the fifteen of kColumns; a column added there
    // moves these numbers.
    for (int row = 0; row < result->rows(); ++row)
        found.append(CallDetails {
            callRow(*result, row), result->number(row, 15), result->number(row, 16), int(result->number(row, 17)) });
    return found;
}

std::optional<QByteArray> readAudio(PgConnection& db, const RecordingKey& key, std::int64_t offset, std::int64_t length)
{
    PgValues values = keyValues(key);
    // SQL counts bytes from 1: offset 0 with length 100 asks for bytes 1 to 100.
    values.push_back(PgValue::number(offset + 1));
    values.push_back(PgValue::number(length));
    const QByteArray sql = QByteArray("SELECT substring(audio FROM $4::integer FOR $5::integer)") + kKeyWhere;
    // The binary result format brings the audio as raw bytes; as text the server would send it in
    // an escaped form that bytes() does not decode.
    const std::optional<PgResult> result = db.execKept(sql.constData(), values, true);
    if (!result || result->rows() != 1)
        return std::nullopt;
    return result->bytes(0, 0);
}

} // namespace archive
