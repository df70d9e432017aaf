#include "recorder/archive/ArchiveSchema.h"

#include "recorder/archive/ArchiveVersion4.h"
#include "recorder/archive/ArchiveVersion5.h"
#include "recorder/archive/PgConnection.h"

#include <vector>

namespace archive {

namespace {

// Held while the schema is created or changed: stations that start together take turns, and
// the later ones find the work done.
constexpr const char* kLockSchema = "SELECT pg_advisory_xact_lock(7152390412280701)";

// Version 1. The primary key holds the start time because PostgreSQL requires a partitioned
// table's keys to hold the partition column. A recording's start time never changes, so the key
// names the same recording as (station, record_id); and a station whose local database starts
// again from number 1 adds its new calls beside the old ones instead of overwriting them.
// Audio is stored as it comes (EXTERNAL): MP3 does not compress, trying costs time on every
// insert, and uncompressed values can be read in slices.
const std::vector<const char*> kVersion1 {
    R"sql(CREATE TABLE IF NOT EXISTS recordings (
    station text NOT NULL,
    record_id bigint NOT NULL,
    start_time timestamptz NOT NULL,
    length_seconds integer NOT NULL DEFAULT 0,
    channel_name text NOT NULL DEFAULT '',
    caller_id text NOT NULL DEFAULT '',
    callee_id text NOT NULL DEFAULT '',
    digits text NOT NULL DEFAULT '',
    mark boolean NOT NULL DEFAULT false,
    memo text NOT NULL DEFAULT '',
    format text NOT NULL,
    audio bytea NOT NULL,
    archived_at timestamptz NOT NULL DEFAULT now(),
    times_sent integer NOT NULL DEFAULT 1,
    PRIMARY KEY (station, record_id, start_time)
) PARTITION BY RANGE (start_time))sql",
    "ALTER TABLE recordings ALTER COLUMN audio SET STORAGE EXTERNAL",
    // A day of every station, and a day of one station.
    "CREATE INDEX IF NOT EXISTS recordings_start_time ON recordings (start_time)",
    "CREATE INDEX IF NOT EXISTS recordings_station_time ON recordings (station, start_time)",
    // Stations may insert but not create tables: the month's partition is made by this
    // function with its owner's rights. Months are UTC months.
    R"sql(DO $do$
BEGIN
    EXECUTE format($fn$
CREATE OR REPLACE FUNCTION %1$I.archive_add_month(t timestamptz) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1$I, pg_temp AS $body$
DECLARE
    first_day timestamp := date_trunc('month', t AT TIME ZONE 'UTC');
    part text := 'recordings_' || to_char(first_day, 'YYYY_MM');
BEGIN
    IF to_regclass(quote_ident(part)) IS NOT NULL THEN
        RETURN;
    END IF;
    PERFORM pg_advisory_xact_lock(7152390412280702);
    EXECUTE format('CREATE TABLE IF NOT EXISTS %%I PARTITION OF recordings FOR VALUES FROM (%%L) TO (%%L)',
        part, first_day AT TIME ZONE 'UTC', (first_day + interval '1 month') AT TIME ZONE 'UTC');
END
$body$$fn$, current_schema());
END
$do$)sql",
    "REVOKE ALL ON FUNCTION archive_add_month(timestamptz) FROM PUBLIC",
};

// Version 2: "contains" searches on numbers and memos. Trigram indexes make them fast on any
// range; without pg_trgm the time indexes still bound every search (it always has a range).
const std::vector<const char*> kVersion2Indexes {
    "CREATE INDEX IF NOT EXISTS recordings_numbers ON recordings "
    "USING gin (caller_id gin_trgm_ops, callee_id gin_trgm_ops, digits gin_trgm_ops)",
    "CREATE INDEX IF NOT EXISTS recordings_memo ON recordings USING gin (memo gin_trgm_ops)",
};

// Version 3: evidence. A recording whose audio does not match the digest sent with it is refused
// by the archive itself (SQLSTATE ZE256), whichever client sends it; an unchanged digest is not
// checked again, so details and holds change without reading the audio.
const std::vector<const char*> kVersion3Evidence {
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS caller_name text NOT NULL DEFAULT ''",
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS sha256 text",
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS hold boolean NOT NULL DEFAULT false",
    "ALTER TABLE recordings ADD COLUMN IF NOT EXISTS pauses text NOT NULL DEFAULT ''",
    R"sql(CREATE OR REPLACE FUNCTION archive_check_sha256() RETURNS trigger LANGUAGE plpgsql AS $body$
BEGIN
    IF NEW.sha256 IS NOT NULL AND encode(sha256(NEW.audio), 'hex') <> NEW.sha256 THEN
        RAISE EXCEPTION 'the audio of recording % of station % does not match its digest %',
            NEW.record_id, NEW.station, NEW.sha256 USING ERRCODE = 'ZE256';
    END IF;
    RETURN NEW;
END
$body$)sql",
    "CREATE OR REPLACE TRIGGER recordings_sha256_new BEFORE INSERT ON recordings "
    "FOR EACH ROW EXECUTE FUNCTION archive_check_sha256()",
    "CREATE OR REPLACE TRIGGER recordings_sha256_audio BEFORE UPDATE OF audio ON recordings "
    "FOR EACH ROW EXECUTE FUNCTION archive_check_sha256()",
    "CREATE OR REPLACE TRIGGER recordings_sha256_digest BEFORE UPDATE OF sha256 ON recordings "
    "FOR EACH ROW WHEN (OLD.sha256 IS DISTINCT FROM NEW.sha256) EXECUTE FUNCTION archive_check_sha256()",
    "CREATE INDEX IF NOT EXISTS recordings_hold ON recordings (station, start_time) WHERE hold",
    // Each station's chain as it keeps it (the fields verbatim, so the hashes can be recomputed),
    // named by its first entry's hash.
    R"sql(CREATE TABLE IF NOT EXISTS chain_entries (
    station text NOT NULL,
    chain text NOT NULL,
    seq bigint NOT NULL,
    kind text NOT NULL,
    entry_time text NOT NULL,
    record_id bigint NOT NULL DEFAULT 0,
    start_local text NOT NULL DEFAULT '',
    length_seconds integer NOT NULL DEFAULT 0,
    channel integer NOT NULL DEFAULT 0,
    caller_id text NOT NULL DEFAULT '',
    callee_id text NOT NULL DEFAULT '',
    digits text NOT NULL DEFAULT '',
    pauses text NOT NULL DEFAULT '',
    sha256 text NOT NULL DEFAULT '',
    reason text NOT NULL DEFAULT '',
    prev_hash text NOT NULL,
    hash text NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, chain, seq)
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS manifests (
    station text NOT NULL,
    name text NOT NULL,
    chain text NOT NULL DEFAULT '',
    entries bigint NOT NULL DEFAULT 0,
    head text NOT NULL DEFAULT '',
    signed_text text NOT NULL,
    signature text NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, name)
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS station_keys (
    station text NOT NULL,
    key_id text NOT NULL,
    public_key text NOT NULL,
    first_seen timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, key_id)
))sql",
};

// Reads the version without writing: nullopt on failure; 0 without the tables.
std::optional<int> readVersion(PgConnection& db)
{
    const auto exists = db.exec("SELECT to_regclass('archive_schema') IS NOT NULL");
    if (!exists)
        return std::nullopt;
    if (!exists->boolean(0, 0))
        return 0;
    const auto version = db.exec("SELECT coalesce(max(version), 0) FROM archive_schema");
    if (!version)
        return std::nullopt;
    return int(version->number(0, 0));
}

bool runAll(PgConnection& db, const std::vector<const char*>& statements)
{
    for (const char* sql : statements)
        if (!db.run(sql))
            return false;
    return true;
}

// The substring indexes need pg_trgm; a server without it (or a role that may not add it) keeps
// the schema usable without them.
bool addSubstringIndexes(PgConnection& db)
{
    if (!db.run("SAVEPOINT trigram"))
        return false;
    if (!db.run("CREATE EXTENSION IF NOT EXISTS pg_trgm")) {
        if (db.lastError().connectionLost)
            return false;
        return db.run("ROLLBACK TO SAVEPOINT trigram");
    }
    return db.run("RELEASE SAVEPOINT trigram") && runAll(db, kVersion2Indexes);
}

std::optional<bool> hasSubstringIndexes(PgConnection& db)
{
    const auto found = db.exec("SELECT to_regclass('recordings_memo') IS NOT NULL");
    if (!found)
        return std::nullopt;
    return found->boolean(0, 0);
}

QString explain(const PgConnection& db, int found, int wanted)
{
    const PgError& e = db.lastError();
    if (e.sqlState == "42501")
        return QStringLiteral("the archive's tables are at version %1 of %2 and this connection's role may not "
                              "create or change them; start a station once with the owner's connection (%3)")
            .arg(found)
            .arg(wanted)
            .arg(e.text);
    return QStringLiteral("cannot prepare the archive's tables: %1").arg(e.text);
}

} // namespace

std::optional<SchemaState> ensureSchemaVersion(PgConnection& db, int wanted, QString& problem)
{
    const std::optional<int> found = readVersion(db);
    if (!found) {
        problem = explain(db, 0, wanted);
        return std::nullopt;
    }
    SchemaState state { *found, *found, false };
    if (*found < wanted) {
        auto failed = [&](int at) -> std::optional<SchemaState> {
            problem = explain(db, at, wanted);
            if (db.isOpen() && db.inTransaction())
                db.run("ROLLBACK");
            return std::nullopt;
        };
        if (!db.run("BEGIN") || !db.run(kLockSchema))
            return failed(*found);
        if (!db.run("CREATE TABLE IF NOT EXISTS archive_schema (version integer NOT NULL)")
            || !db.run("INSERT INTO archive_schema (version) SELECT 0 WHERE NOT EXISTS (SELECT FROM archive_schema)"))
            return failed(*found);
        // Read again under the lock: another station may have done it meanwhile.
        const auto current = db.exec("SELECT coalesce(max(version), 0) FROM archive_schema");
        if (!current)
            return failed(*found);
        int version = int(current->number(0, 0));
        if (version < 1 && wanted >= 1) {
            if (!runAll(db, kVersion1))
                return failed(version);
            version = 1;
        }
        if (version < 2 && wanted >= 2) {
            if (!addSubstringIndexes(db))
                return failed(version);
            version = 2;
        }
        if (version < 3 && wanted >= 3) {
            if (!runAll(db, kVersion3Evidence))
                return failed(version);
            version = 3;
        }
        if (version < 4 && wanted >= 4) {
            if (!addVersion4(db))
                return failed(version);
            version = 4;
        }
        if (version < 5 && wanted >= 5) {
            if (!addVersion5(db))
                return failed(version);
            version = 5;
        }
        if (!db.run("UPDATE archive_schema SET version = $1", { PgValue::number(version) }) || !db.run("COMMIT"))
            return failed(version);
        state.version = version;
    }
    const std::optional<bool> indexes = hasSubstringIndexes(db);
    if (!indexes) {
        problem = explain(db, state.version, wanted);
        return std::nullopt;
    }
    state.substringIndexes = *indexes;
    return state;
}

std::optional<SchemaState> readSchema(PgConnection& db, QString& problem)
{
    const std::optional<int> found = readVersion(db);
    if (!found) {
        problem = QStringLiteral("cannot read the archive's tables: %1").arg(db.lastError().text);
        return std::nullopt;
    }
    if (*found < 1) {
        problem = QStringLiteral("the archive has no tables yet: a station that sends recordings makes them");
        return std::nullopt;
    }
    const std::optional<bool> indexes = hasSubstringIndexes(db);
    if (!indexes) {
        problem = QStringLiteral("cannot read the archive's tables: %1").arg(db.lastError().text);
        return std::nullopt;
    }
    return SchemaState { *found, *found, *indexes };
}

std::optional<SchemaState> ensureSchema(PgConnection& db, QString& problem)
{
    return ensureSchemaVersion(db, kSchemaVersion, problem);
}

} // namespace archive
