#pragma once

#include <QString>

#include <optional>

namespace archive {

class PgConnection;

// The archive's tables, as this station writes them: `recordings`, partitioned by month of the
// start time, with its indexes, and the function that adds a month's partition when an insert
// needs it. Version 1: the table, its time indexes and the month function. Version 2: the
// substring indexes of the number and memo searches (trigram, where the server has pg_trgm).
// Version 3: evidence (the caller's name, the digest checked on arrival, the hold, the pauses,
// and the tables chain_entries, manifests and station_keys; docs/evidence.md).
// Version 4: the stations' status and the access log (ArchiveVersion4.h). Version 5: the
// stations' keys of their access log entries (ArchiveVersion5.h).
constexpr int kSchemaVersion = 5;

struct SchemaState {
    int versionFound = 0; // 0: no archive tables yet
    int version = 0; // after this call
    bool substringIndexes = false; // the number and memo searches have trigram indexes
};

// Creates the schema or brings it up to kSchemaVersion in the connection's current schema.
// Idempotent, and safe while other stations do the same: they wait for one another. A schema
// already current is only read, so a role without the right to create tables passes; one that
// must create or change them reports why. nullopt on failure, with problem set (the
// connection's lastError() tells whether the link was lost).
std::optional<SchemaState> ensureSchema(PgConnection& db, QString& problem);

// Only reads what is there: for connections that search (a standby cannot change anything).
// Fails when the archive has no tables yet.
std::optional<SchemaState> readSchema(PgConnection& db, QString& problem);

// The steps up to a version; the tests use it to make an older archive.
std::optional<SchemaState> ensureSchemaVersion(PgConnection& db, int version, QString& problem);

} // namespace archive
