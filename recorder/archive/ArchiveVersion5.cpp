#include "recorder/archive/ArchiveVersion5.h"

#include "recorder/archive/PgConnection.h"

#include <vector>

namespace archive {

namespace {

const std::vector<const char*> kKeyedAccessLog {
    "ALTER TABLE access_log ADD COLUMN IF NOT EXISTS entry_key text",
    "CREATE UNIQUE INDEX IF NOT EXISTS access_log_entry_key ON access_log (entry_key) WHERE entry_key IS NOT NULL",
    // The one writer now: an entry whose key the log holds already (or an earlier one of the
    // same call holds) is left out; a NULL key is never left out. Ids of those appended.
    R"sql(CREATE OR REPLACE FUNCTION access_log_append_keyed(p_key text[], p_source text[], p_actor text[],
    p_action text[], p_station text[], p_record_id bigint[], p_start_time bigint[], p_detail text[],
    p_address text[])
RETURNS SETOF bigint LANGUAGE plpgsql AS $fn$
DECLARE
    prev text;
    t timestamptz;
    h text;
    new_id bigint;
BEGIN
    PERFORM pg_advisory_xact_lock(7152390412280703);
    SELECT a.hash INTO prev FROM access_log a ORDER BY a.id DESC LIMIT 1;
    prev := coalesce(prev, '');
    FOR i IN 1 .. coalesce(array_length(p_source, 1), 0) LOOP
        CONTINUE WHEN p_key[i] IS NOT NULL AND EXISTS (SELECT FROM access_log a WHERE a.entry_key = p_key[i]);
        t := date_trunc('milliseconds', clock_timestamp());
        h := encode(sha256(convert_to(prev || '|'
            || access_log_field((extract(epoch FROM t) * 1000)::bigint::text)
            || access_log_field(p_source[i]) || access_log_field(p_actor[i]) || access_log_field(p_action[i])
            || access_log_field(p_station[i]) || access_log_field(p_record_id[i]::text)
            || access_log_field(p_start_time[i]::text) || access_log_field(p_detail[i])
            || access_log_field(p_address[i]), 'UTF8')), 'hex');
        INSERT INTO access_log (at, source, actor, action, station, record_id, start_time, detail, address,
            prev_hash, hash, entry_key)
        VALUES (t, p_source[i], p_actor[i], p_action[i], p_station[i], p_record_id[i], p_start_time[i],
            p_detail[i], p_address[i], prev, h, p_key[i])
        RETURNING id INTO new_id;
        prev := h;
        RETURN NEXT new_id;
    END LOOP;
END
$fn$)sql",
    // The stations append as themselves: their role's default rights cover tables, not the
    // log's numbering (docs/archive.md's roles; the portal's setup grants it itself).
    R"sql(DO $$
BEGIN
    IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'archive_station') THEN
        GRANT USAGE ON SEQUENCE access_log_id_seq TO archive_station;
    END IF;
END
$$)sql",
    // The portal's entries have no key: the same writer, so one chain and one hash.
    R"sql(CREATE OR REPLACE FUNCTION access_log_append_all(p_source text[], p_actor text[], p_action text[],
    p_station text[], p_record_id bigint[], p_start_time bigint[], p_detail text[], p_address text[])
RETURNS SETOF bigint LANGUAGE sql AS $fn$
    SELECT access_log_append_keyed(array_fill(NULL::text, ARRAY[coalesce(array_length(p_source, 1), 0)]),
        p_source, p_actor, p_action, p_station, p_record_id, p_start_time, p_detail, p_address)
$fn$)sql",
};

} // namespace

bool addVersion5(PgConnection& db)
{
    for (const char* sql : kKeyedAccessLog)
        if (!db.run(sql))
            return false;
    return true;
}

} // namespace archive
