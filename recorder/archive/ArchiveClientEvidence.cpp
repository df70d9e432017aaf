// The archive's evidence tables: each station's chain, manifests and public keys.
#include "recorder/archive/ArchiveClient.h"

namespace archive {

// An aggregate without GROUP BY answers one row even when no entry matches, so row 0 is read
// unchecked and coalesce turns its NULL into 0. Nullopt means a failed query, not an empty chain.
std::optional<int> ArchiveClient::chainHead(const QString& station, const QString& chain)
{
    const std::optional<PgResult> result
        = m_db.exec("SELECT coalesce(max(seq), 0) FROM chain_entries WHERE station = $1::text AND chain = $2::text",
            { PgValue::text(station), PgValue::text(chain) });
    if (!result) {
        fail(QStringLiteral("cannot read the archive's chain"));
        return std::nullopt;
    }
    return int(result->number(0, 0));
}

// Builds one statement in steps: e holds the entries as typed rows, added inserts them, holds
// picks what the final UPDATE sets. An entry whose recording is not archived yet is stored but
// updates no row; the recording's first upload binds its own hold.
bool ArchiveClient::addChainEntries(const QString& station, const QString& chain, const QList<ChainRecord>& entries)
{
    if (entries.isEmpty())
        return true;
    // One statement: the entries and the holds they set arrive together or not at all. A hold
    // or release is applied only by the entry that brings it, never by one sent again.
    QByteArray sql = "WITH e (seq, kind, entry_time, record_id, start_local, start_time, length_seconds, channel, "
                     "caller_id, callee_id, digits, pauses, sha256, reason, prev_hash, hash) AS (VALUES ";
    PgValues values { PgValue::text(station), PgValue::text(chain) };
    // $1 and $2 are shared by all rows; each entry takes the next 16, so the first uses $3 to $18,
    // the second $19 to $34. PostgreSQL's limit of 65535 parameters bounds one call at 4095
    // entries.
    int next = 3;
    bool first = true;
    for (const ChainRecord& e : entries) {
        sql += first ? "(" : ", (";
        first = false;
        bool firstValue = true;
        // These types, the columns of e and the values bound below must keep one order. Without
        // the casts, parameters in VALUES would be taken as text.
        for (const char* type : { "bigint", "text", "text", "bigint", "text", "bigint", "integer", "integer", "text",
                 "text", "text", "text", "text", "text", "text", "text" }) {
            sql += (firstValue ? "$" : ", $") + QByteArray::number(next++) + "::" + type;
            firstValue = false;
        }
        sql += ')';
        std::int64_t start = 0;
        // The seconds serve only to find the recording by its key; chain_entries keeps the local
        // text. If the time cannot be read they are NULL, and the entry is stored without setting
        // a hold.
        const bool startKnown = startTimeFromLocal(e.strStartTime, start);
        values.push_back(PgValue::number(e.nSeq));
        values.push_back(PgValue::text(e.strKind));
        values.push_back(PgValue::text(e.strTime));
        values.push_back(PgValue::number(e.nID));
        values.push_back(PgValue::text(e.strStartTime));
        values.push_back(startKnown ? PgValue::number(start) : PgValue::none());
        values.push_back(PgValue::number(e.nTimeLength));
        values.push_back(PgValue::number(e.nChannel));
        values.push_back(PgValue::text(e.strCallerID));
        values.push_back(PgValue::text(e.strCalleeID));
        values.push_back(PgValue::text(e.strDTMF));
        values.push_back(PgValue::text(e.strPauses));
        values.push_back(PgValue::text(e.strSha256));
        values.push_back(PgValue::text(e.strReason));
        values.push_back(PgValue::text(e.strPrev));
        values.push_back(PgValue::text(e.strHash));
    }
    // RETURNING yields no row for a skipped conflict, so added lists just the new entries.
    // DISTINCT ON keeps the highest seq of each record: with a hold at 7 and a release at 9 in one
    // call, only the release reaches the UPDATE.
    sql += "), added AS (INSERT INTO chain_entries (station, chain, seq, kind, entry_time, record_id, start_local, "
           "length_seconds, channel, caller_id, callee_id, digits, pauses, sha256, reason, prev_hash, hash) "
           "SELECT $1::text, $2::text, seq, kind, entry_time, record_id, start_local, length_seconds, channel, "
           "caller_id, callee_id, digits, pauses, sha256, reason, prev_hash, hash FROM e "
           "ON CONFLICT (station, chain, seq) DO NOTHING RETURNING seq), "
           "holds AS (SELECT DISTINCT ON (e.record_id) e.record_id, e.start_time, e.kind FROM e JOIN added USING (seq) "
           "WHERE e.kind IN ('hold', 'release') AND e.start_time IS NOT NULL ORDER BY e.record_id, e.seq DESC) "
           "UPDATE recordings AS r SET hold = (h.kind = 'hold') FROM holds h WHERE r.station = $1::text "
           "AND r.record_id = h.record_id AND r.start_time = to_timestamp(h.start_time)";
    if (!m_db.exec(sql.constData(), values))
        return fail(QStringLiteral("cannot archive the chain"));
    return true;
}

// A key_id the station already has keeps its stored public key, and the call still returns true.
bool ArchiveClient::addStationKey(const QString& station, const QString& keyId, const QString& publicKeyFile)
{
    if (!m_db.run("INSERT INTO station_keys (station, key_id, public_key) VALUES ($1::text, $2::text, $3::text) "
                  "ON CONFLICT (station, key_id) DO NOTHING",
            { PgValue::text(station), PgValue::text(keyId), PgValue::text(publicKeyFile) }))
        return fail(QStringLiteral("cannot archive the station's key"));
    return true;
}

// Covers all the station's chains; an empty set means no manifests, nullopt a failed query.
std::optional<QSet<QString>> ArchiveClient::manifestNames(const QString& station)
{
    const std::optional<PgResult> result
        = m_db.exec("SELECT name FROM manifests WHERE station = $1::text", { PgValue::text(station) });
    if (!result) {
        fail(QStringLiteral("cannot read the archive's manifests"));
        return std::nullopt;
    }
    QSet<QString> names;
    for (int row = 0; row < result->rows(); ++row)
        names.insert(result->text(row, 0));
    return names;
}

// A manifest is identified by station and name, not by chain: a name sent again leaves the stored
// copy as it was and still succeeds.
bool ArchiveClient::addManifest(const QString& station, const SignedManifest& m)
{
    if (!m_db.run("INSERT INTO manifests (station, name, chain, entries, head, signed_text, signature) VALUES "
                  "($1::text, $2::text, $3::text, $4::bigint, $5::text, $6::text, $7::text) "
                  "ON CONFLICT (station, name) DO NOTHING",
            { PgValue::text(station), PgValue::text(m.name), PgValue::text(m.chain), PgValue::number(m.entries),
                PgValue::text(m.head), PgValue::text(m.text), PgValue::text(m.signature) }))
        return fail(QStringLiteral("cannot archive the manifests"));
    return true;
}

} // namespace archive
