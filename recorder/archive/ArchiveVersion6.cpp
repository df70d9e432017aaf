/*
 * Redefines the access log's two batch append functions so that a call works out its hashes in a
 * loop and then writes its rows with one INSERT. It builds on the table, the entry_key column and
 * access_log_field from versions 4 and 5. The hashed text is unchanged, so new entries continue
 * the existing chain.
 */
#include "recorder/archive/ArchiveVersion6.h"

#include "recorder/archive/PgConnection.h"

#include <vector>

namespace archive {

namespace {

// The parameter types must stay as in version 5, or CREATE OR REPLACE would add an overload beside
// the old function. No row is inserted during the loop, so EXISTS cannot see this call's earlier
// entries; the slice of p_key does. With keys a, NULL, a, the third is skipped: its hash stays
// NULL, the final WHERE drops it, and prev still holds the second's hash. With a, NULL, b,
// comparing b gives NULL rather than true, so b is kept. The advisory lock lasts until the
// transaction ends, so two writers cannot continue from the same last hash.
const std::vector<const char*> kQuickerAppend {
    // An entry whose key the log holds already, or an earlier entry of the same call holds, is
    // left out; a NULL key never is. Ids of those appended, in their order.
    R"sql(CREATE OR REPLACE FUNCTION access_log_append_keyed(p_key text[], p_source text[], p_actor text[],
    p_action text[], p_station text[], p_record_id bigint[], p_start_time bigint[], p_detail text[],
    p_address text[])
RETURNS SETOF bigint LANGUAGE plpgsql AS $fn$
DECLARE
    n integer := coalesce(array_length(p_source, 1), 0);
    prev text;
    t timestamptz;
    ats timestamptz[] := array_fill(NULL::timestamptz, ARRAY[n]);
    prevs text[] := array_fill(NULL::text, ARRAY[n]);
    hashes text[] := array_fill(NULL::text, ARRAY[n]); -- NULL for an entry left out
BEGIN
    PERFORM pg_advisory_xact_lock(7152390412280703);
    SELECT a.hash INTO prev FROM access_log a ORDER BY a.id DESC LIMIT 1;
    prev := coalesce(prev, '');
    FOR i IN 1 .. n LOOP
        CONTINUE WHEN p_key[i] IS NOT NULL AND (EXISTS (SELECT FROM access_log a WHERE a.entry_key = p_key[i])
            OR p_key[i] = ANY (p_key[1:i - 1]));
        t := date_trunc('milliseconds', clock_timestamp());
        ats[i] := t;
        prevs[i] := prev;
        prev := encode(sha256(convert_to(prev || '|'
            || access_log_field((extract(epoch FROM t) * 1000)::bigint::text)
            || access_log_field(p_source[i]) || access_log_field(p_actor[i]) || access_log_field(p_action[i])
            || access_log_field(p_station[i]) || access_log_field(p_record_id[i]::text)
            || access_log_field(p_start_time[i]::text) || access_log_field(p_detail[i])
            || access_log_field(p_address[i]), 'UTF8')), 'hex');
        hashes[i] := prev;
    END LOOP;
    -- In the chain's order, so that the ids follow it.
    RETURN QUERY INSERT INTO access_log (at, source, actor, action, station, record_id, start_time, detail, address,
            prev_hash, hash, entry_key)
        SELECT e.at, e.source, e.actor, e.action, e.station, e.record_id, e.start_time, e.detail, e.address,
            e.prev_hash, e.hash, e.entry_key
        FROM unnest(ats, p_source, p_actor, p_action, p_station, p_record_id, p_start_time, p_detail, p_address,
            prevs, hashes, p_key) WITH ORDINALITY AS e(at, source, actor, action, station, record_id, start_time,
            detail, address, prev_hash, hash, entry_key, i)
        WHERE e.hash IS NOT NULL ORDER BY e.i
        RETURNING id;
END
$fn$)sql",
    // The portal's entries have no key. A PL/pgSQL body keeps its plan for the connection's
    // life, where an SQL body was parsed at every call.
    R"sql(CREATE OR REPLACE FUNCTION access_log_append_all(p_source text[], p_actor text[], p_action text[],
    p_station text[], p_record_id bigint[], p_start_time bigint[], p_detail text[], p_address text[])
RETURNS SETOF bigint LANGUAGE plpgsql AS $fn$
BEGIN
    RETURN QUERY SELECT access_log_append_keyed(
        array_fill(NULL::text, ARRAY[coalesce(array_length(p_source, 1), 0)]), p_source, p_actor, p_action,
        p_station, p_record_id, p_start_time, p_detail, p_address);
END
$fn$)sql",
};

} // namespace

// Stops at the first statement that fails and begins no transaction itself, so undoing a partial
// run is up to the caller. Running it again only replaces the functions with the same bodies.
bool addVersion6(PgConnection& db)
{
    for (const char* sql : kQuickerAppend)
        if (!db.run(sql))
            return false;
    return true;
}

} // namespace archive
