#include "recorder/archive/ArchiveVersion4.h"

#include "recorder/archive/PgConnection.h"

#include <vector>

namespace archive {

namespace {

// The evidence columns a call's page shows. They belong to version 3; adding them here too
// (IF NOT EXISTS) lets an archive reach version 4 whichever step made them.
const std::vector<const char*> kCallColumns {
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS caller_name text NOT NULL DEFAULT ''",
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS sha256 text",
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS hold boolean NOT NULL DEFAULT false",
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS pauses text NOT NULL DEFAULT ''",
};

// One row per station, replaced by the station's archive worker every minute.
const char* const kStationStatus = R"sql(CREATE TABLE IF NOT EXISTS station_status (
    station text PRIMARY KEY,
    last_contact timestamptz NOT NULL DEFAULT now(),
    version text NOT NULL DEFAULT '',
    boxes text NOT NULL DEFAULT '[]',
    waiting integer NOT NULL DEFAULT 0,
    free_disk_bytes bigint NOT NULL DEFAULT 0,
    storing boolean NOT NULL DEFAULT true
))sql";

// Who heard, downloaded, exported or changed what. Each entry's hash covers the one before
// it, so a row taken out or changed later breaks the chain at the next entry. The encoding is
// written down in docs/portal.md; access_log_append_all (and access_log_append for one entry)
// is the one writer, and takes turns.
const std::vector<const char*> kAccessLog {
    R"sql(CREATE TABLE IF NOT EXISTS access_log (
    id bigserial PRIMARY KEY,
    at timestamptz NOT NULL,
    source text NOT NULL,
    actor text NOT NULL,
    action text NOT NULL,
    station text NOT NULL DEFAULT '',
    record_id bigint NOT NULL DEFAULT 0,
    start_time bigint NOT NULL DEFAULT 0,
    detail text NOT NULL DEFAULT '',
    address text NOT NULL DEFAULT '',
    prev_hash text NOT NULL,
    hash text NOT NULL
))sql",
    "CREATE INDEX IF NOT EXISTS access_log_at ON access_log (at)",
    R"sql(CREATE OR REPLACE FUNCTION access_log_field(v text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT octet_length(v)::text || ':' || v || ',' $$)sql",
    // The entries of the arrays (all of one length) in their order, in one transaction: one
    // commit for a whole batch of the portal's requests.
    R"sql(CREATE OR REPLACE FUNCTION access_log_append_all(p_source text[], p_actor text[], p_action text[],
    p_station text[], p_record_id bigint[], p_start_time bigint[], p_detail text[], p_address text[])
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
        t := date_trunc('milliseconds', clock_timestamp());
        h := encode(sha256(convert_to(prev || '|'
            || access_log_field((extract(epoch FROM t) * 1000)::bigint::text)
            || access_log_field(p_source[i]) || access_log_field(p_actor[i]) || access_log_field(p_action[i])
            || access_log_field(p_station[i]) || access_log_field(p_record_id[i]::text)
            || access_log_field(p_start_time[i]::text) || access_log_field(p_detail[i])
            || access_log_field(p_address[i]), 'UTF8')), 'hex');
        INSERT INTO access_log (at, source, actor, action, station, record_id, start_time, detail, address,
            prev_hash, hash)
        VALUES (t, p_source[i], p_actor[i], p_action[i], p_station[i], p_record_id[i], p_start_time[i],
            p_detail[i], p_address[i], prev, h)
        RETURNING id INTO new_id;
        prev := h;
        RETURN NEXT new_id;
    END LOOP;
END
$fn$)sql",
    R"sql(CREATE OR REPLACE FUNCTION access_log_append(p_source text, p_actor text, p_action text,
    p_station text, p_record_id bigint, p_start_time bigint, p_detail text, p_address text)
RETURNS bigint LANGUAGE sql AS $fn$
    SELECT access_log_append_all(ARRAY[p_source], ARRAY[p_actor], ARRAY[p_action], ARRAY[p_station],
        ARRAY[p_record_id], ARRAY[p_start_time], ARRAY[p_detail], ARRAY[p_address])
$fn$)sql",
    // Whatever rights a role was given by default, the log only grows.
    R"sql(CREATE OR REPLACE FUNCTION access_log_unchanged() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'the access log only grows' USING ERRCODE = '42501';
END
$$)sql",
    "CREATE OR REPLACE TRIGGER access_log_no_change BEFORE UPDATE OR DELETE ON access_log "
    "FOR EACH ROW EXECUTE FUNCTION access_log_unchanged()",
    "CREATE OR REPLACE TRIGGER access_log_no_truncate BEFORE TRUNCATE ON access_log "
    "FOR EACH STATEMENT EXECUTE FUNCTION access_log_unchanged()",
    "REVOKE UPDATE, DELETE, TRUNCATE ON access_log FROM PUBLIC",
};

bool runAll(PgConnection& db, const std::vector<const char*>& statements)
{
    for (const char* sql : statements)
        if (!db.run(sql))
            return false;
    return true;
}

// The searches' orders, each read straight from an index and stopped after a page: by time
// (all stations, or one), by station, by length. They replace the first version's indexes on
// (start_time) and (station, start_time), which are their prefixes.
const std::vector<const char*> kSortIndexes {
    "CREATE INDEX IF NOT EXISTS recordings_time_order ON recordings (start_time, station, record_id)",
    "CREATE INDEX IF NOT EXISTS recordings_station_order ON recordings (station, start_time, record_id)",
    "CREATE INDEX IF NOT EXISTS recordings_length_order ON recordings (length_seconds, start_time, station, record_id)",
    "DROP INDEX IF EXISTS recordings_start_time",
    "DROP INDEX IF EXISTS recordings_station_time",
};

} // namespace

bool addVersion4(PgConnection& db)
{
    return runAll(db, kCallColumns) && db.run(kStationStatus) && runAll(db, kAccessLog) && runAll(db, kSortIndexes);
}

} // namespace archive
