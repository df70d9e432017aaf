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
// written down in docs/portal.md; access_log_append is the one writer, and takes turns.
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
    R"sql(CREATE OR REPLACE FUNCTION access_log_append(p_source text, p_actor text, p_action text,
    p_station text, p_record_id bigint, p_start_time bigint, p_detail text, p_address text)
RETURNS bigint LANGUAGE plpgsql AS $fn$
DECLARE
    prev text;
    t timestamptz := date_trunc('milliseconds', clock_timestamp());
    h text;
    new_id bigint;
BEGIN
    PERFORM pg_advisory_xact_lock(7152390412280703);
    SELECT a.hash INTO prev FROM access_log a ORDER BY a.id DESC LIMIT 1;
    prev := coalesce(prev, '');
    h := encode(sha256(convert_to(prev || '|'
        || access_log_field((extract(epoch FROM t) * 1000)::bigint::text)
        || access_log_field(p_source) || access_log_field(p_actor) || access_log_field(p_action)
        || access_log_field(p_station) || access_log_field(p_record_id::text)
        || access_log_field(p_start_time::text) || access_log_field(p_detail)
        || access_log_field(p_address), 'UTF8')), 'hex');
    INSERT INTO access_log (at, source, actor, action, station, record_id, start_time, detail, address,
        prev_hash, hash)
    VALUES (t, p_source, p_actor, p_action, p_station, p_record_id, p_start_time, p_detail, p_address, prev, h)
    RETURNING id INTO new_id;
    RETURN new_id;
END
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

} // namespace

bool addVersion4(PgConnection& db)
{
    return runAll(db, kCallColumns) && db.run(kStationStatus) && runAll(db, kAccessLog);
}

} // namespace archive
