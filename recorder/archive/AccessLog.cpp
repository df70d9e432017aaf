#include "recorder/archive/AccessLog.h"

#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <QCryptographicHash>
#include <QStringList>

namespace archive {

namespace {

void field(QByteArray& out, const QByteArray& value)
{
    out += QByteArray::number(value.size()) + ':' + value + ',';
}

// Entries read at a time while checking.
constexpr int kBlock = 5000;

} // namespace

std::optional<std::int64_t> appendAccess(PgConnection& db, const AccessEntry& e)
{
    const auto ids = appendAccess(db, std::vector<AccessEntry> { e });
    if (!ids || ids->size() != 1)
        return std::nullopt;
    return ids->front();
}

namespace {

constexpr const char* kAppendAll = "SELECT access_log_append_all($1::text[], $2::text[], $3::text[], $4::text[], "
                                   "$5::bigint[], $6::bigint[], $7::text[], $8::text[])";
constexpr const char* kAppendName = "access_log_append_all";

PgValues appendValues(const std::vector<AccessEntry>& entries)
{
    QStringList source, actor, action, station, detail, address;
    QByteArray recordIds = "{";
    QByteArray startTimes = "{";
    for (const AccessEntry& e : entries) {
        source.append(e.source);
        actor.append(e.actor);
        action.append(e.action);
        station.append(e.station);
        detail.append(e.detail);
        address.append(e.address);
        if (recordIds.size() > 1) {
            recordIds += ',';
            startTimes += ',';
        }
        recordIds += QByteArray::number(qlonglong(e.recordId));
        startTimes += QByteArray::number(qlonglong(e.startTime));
    }
    auto texts = [](const QStringList& list) { return PgValue { textArray(list), false, false }; };
    return { texts(source), texts(actor), texts(action), texts(station), PgValue { recordIds + '}', false, false },
        PgValue { startTimes + '}', false, false }, texts(detail), texts(address) };
}

} // namespace

std::optional<std::vector<std::int64_t>> appendAccess(PgConnection& db, const std::vector<AccessEntry>& entries)
{
    const std::optional<PgResult> result = db.execKept(kAppendAll, appendValues(entries));
    if (!result)
        return std::nullopt;
    std::vector<std::int64_t> ids;
    ids.reserve(std::size_t(result->rows()));
    for (int row = 0; row < result->rows(); ++row)
        ids.push_back(result->number(row, 0));
    return ids;
}

std::optional<int> appendAccessOnce(PgConnection& db, const std::vector<AccessEntry>& entries, const QStringList& keys)
{
    if (qsizetype(entries.size()) != keys.size())
        return std::nullopt;
    PgValues values = appendValues(entries);
    values.insert(values.begin(), PgValue { textArray(keys), false, false });
    const std::optional<PgResult> result
        = db.execKept("SELECT access_log_append_keyed($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], "
                      "$6::bigint[], $7::bigint[], $8::text[], $9::text[])",
            values);
    if (!result)
        return std::nullopt;
    return result->rows();
}

bool prepareAppend(PgConnection& db)
{
    return db.prepare(kAppendName, kAppendAll);
}

bool queueAppend(PgConnection& db, const std::vector<AccessEntry>& entries)
{
    return db.queue(kAppendName, appendValues(entries));
}

QString accessHash(const QString& previousHash, std::int64_t atMs, const AccessEntry& e)
{
    // What the server strips from a text (NUL) it strips before hashing too.
    auto text = [](const QString& value) {
        QString clean = value;
        clean.remove(QChar(u'\0'));
        return clean.toUtf8();
    };
    QByteArray data = previousHash.toUtf8() + '|';
    field(data, QByteArray::number(qlonglong(atMs)));
    field(data, text(e.source));
    field(data, text(e.actor));
    field(data, text(e.action));
    field(data, text(e.station));
    field(data, QByteArray::number(qlonglong(e.recordId)));
    field(data, QByteArray::number(qlonglong(e.startTime)));
    field(data, text(e.detail));
    field(data, text(e.address));
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

std::optional<ChainCheck> verifyAccessLog(PgConnection& db)
{
    ChainCheck check;
    QString previous;
    std::int64_t after = 0;
    for (;;) {
        const std::optional<PgResult> r = db.exec(
            "SELECT id, (extract(epoch FROM at) * 1000)::bigint, source, actor, action, station, record_id, "
            "start_time, detail, address, prev_hash, hash FROM access_log WHERE id > $1::bigint ORDER BY id LIMIT "
            "$2::bigint",
            { PgValue::number(after), PgValue::number(kBlock) });
        if (!r)
            return std::nullopt;
        if (r->rows() == 0)
            return check;
        for (int row = 0; row < r->rows(); ++row) {
            const std::int64_t id = r->number(row, 0);
            after = id;
            ++check.entries;
            if (check.firstBroken)
                continue;
            AccessEntry e { r->text(row, 2), r->text(row, 3), r->text(row, 4), r->text(row, 5), r->number(row, 6),
                r->number(row, 7), r->text(row, 8), r->text(row, 9) };
            const QString prev = r->text(row, 10);
            const QString hash = r->text(row, 11);
            if (prev != previous) {
                check.firstBroken = id;
                check.why = QStringLiteral("it does not follow the entry before it (an entry was removed or changed)");
            } else if (accessHash(prev, r->number(row, 1), e) != hash) {
                check.firstBroken = id;
                check.why = QStringLiteral("its fields do not match its hash (it was changed)");
            }
            previous = hash;
        }
    }
}

} // namespace archive
