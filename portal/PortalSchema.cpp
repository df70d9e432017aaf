/*
 * Prepares the portal's own tables and tests whether the archive's are recent enough.
 * ensurePortalSchema first only reads the recorded version and returns when it is current;
 * otherwise it opens a transaction, takes a lock, reads the version again, runs the statements
 * still due and records the result, all in one commit. Its failures go through one lambda that
 * reports the error and rolls back. checkArchiveSchema only compares the version that readSchema
 * returns.
 */
#include "portal/PortalSchema.h"

#include "recorder/archive/ArchiveSchema.h"
#include "recorder/archive/PgConnection.h"

#include <vector>

namespace portal {

namespace {

using archive::PgConnection;

// Run in this order, since a table must exist before another references it: users and offices come
// ahead of office_stations, user_offices and sessions.
const std::vector<const char*> kVersion1 {
    R"sql(CREATE TABLE IF NOT EXISTS portal.users (
    name text PRIMARY KEY,
    password_hash text NOT NULL,
    role text NOT NULL CHECK (role IN ('admin', 'supervisor', 'listener', 'auditor')),
    all_stations boolean NOT NULL DEFAULT false,
    disabled boolean NOT NULL DEFAULT false,
    created timestamptz NOT NULL DEFAULT now()
))sql",
    "CREATE TABLE IF NOT EXISTS portal.offices (name text PRIMARY KEY)",
    R"sql(CREATE TABLE IF NOT EXISTS portal.office_stations (
    office text NOT NULL REFERENCES portal.offices ON DELETE CASCADE ON UPDATE CASCADE,
    station text NOT NULL,
    PRIMARY KEY (office, station)
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS portal.user_offices (
    user_name text NOT NULL REFERENCES portal.users ON DELETE CASCADE ON UPDATE CASCADE,
    office text NOT NULL REFERENCES portal.offices ON DELETE CASCADE ON UPDATE CASCADE,
    PRIMARY KEY (user_name, office)
))sql",
    // Only the token's digest is kept.
    R"sql(CREATE TABLE IF NOT EXISTS portal.sessions (
    token_hash text PRIMARY KEY,
    user_name text NOT NULL REFERENCES portal.users ON DELETE CASCADE ON UPDATE CASCADE,
    created timestamptz NOT NULL DEFAULT now(),
    last_seen timestamptz NOT NULL DEFAULT now(),
    address text NOT NULL DEFAULT ''
))sql",
    "CREATE INDEX IF NOT EXISTS sessions_user ON portal.sessions (user_name)",
    // Failed logins in a row, per name ("name:...") and per address ("address:...").
    R"sql(CREATE TABLE IF NOT EXISTS portal.login_failures (
    key text PRIMARY KEY,
    failures integer NOT NULL,
    last_failure timestamptz NOT NULL
))sql",
    // A call's waveform, made once from its audio; version tells which copy of the audio.
    R"sql(CREATE TABLE IF NOT EXISTS portal.peaks (
    station text NOT NULL,
    record_id bigint NOT NULL,
    start_time bigint NOT NULL,
    version text NOT NULL,
    duration_ms bigint NOT NULL,
    peaks bytea NOT NULL,
    PRIMARY KEY (station, record_id, start_time)
))sql",
};

// The lock belongs to the transaction, so COMMIT or ROLLBACK releases it. Portals wait for each
// other only while they use the same number.
constexpr const char* kLock = "SELECT pg_advisory_xact_lock(7152390412280710)";

} // namespace

bool ensurePortalSchema(PgConnection& db, QString& problem)
{
    auto failed = [&] {
        // The error text is taken before the ROLLBACK, because a further statement on the
        // connection could replace it.
        problem = QStringLiteral("cannot prepare the portal's tables: %1").arg(db.lastError().text);
        if (db.isOpen() && db.inTransaction())
            db.run("ROLLBACK");
        return false;
    };
    // Already current: only read, so a role that may not create them passes.
    const auto exists = db.exec("SELECT to_regclass('portal.portal_schema') IS NOT NULL");
    if (!exists)
        return failed();
    if (exists->boolean(0, 0)) {
        // max() over an empty table gives NULL; coalesce makes that 0, which falls through to the
        // set-up below.
        const auto v = db.exec("SELECT coalesce(max(version), 0) FROM portal.portal_schema");
        if (!v)
            return failed();
        if (v->number(0, 0) >= kPortalSchemaVersion)
            return true;
    }
    // The lock precedes the creations because CREATE ... IF NOT EXISTS can still fail when two
    // sessions create the same name at once. The INSERT gives an empty table its row 0, which the
    // UPDATE below needs.
    if (!db.run("BEGIN") || !db.run(kLock) || !db.run("CREATE SCHEMA IF NOT EXISTS portal")
        || !db.run("CREATE TABLE IF NOT EXISTS portal.portal_schema (version integer NOT NULL)")
        || !db.run("INSERT INTO portal.portal_schema SELECT 0 WHERE NOT EXISTS (SELECT FROM portal.portal_schema)"))
        return failed();
    // Read again under the lock: another portal may have finished the work while this one waited,
    // and then the version 1 statements are skipped.
    const auto current = db.exec("SELECT max(version) FROM portal.portal_schema");
    if (!current)
        return failed();
    int version = int(current->number(0, 0));
    if (version < 1) {
        for (const char* sql : kVersion1)
            if (!db.run(sql))
                return failed();
        version = 1;
    }
    if (!db.run("UPDATE portal.portal_schema SET version = $1::integer", { archive::PgValue::number(version) })
        || !db.run("COMMIT"))
        return failed();
    return true;
}

bool checkArchiveSchema(PgConnection& db, QString& problem)
{
    const std::optional<archive::SchemaState> state = archive::readSchema(db, problem);
    if (!state)
        return false;
    // A newer archive passes: version 3 is refused, 4 and 5 are accepted.
    if (state->version < 4) {
        problem = QStringLiteral("the archive's tables are at version %1; the portal needs version 4: run "
                                 "zev100rs-portal --setup, or start a station once with the owner's connection")
                      .arg(state->version);
        return false;
    }
    return true;
}

} // namespace portal
