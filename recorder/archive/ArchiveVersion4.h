#pragma once

namespace archive {

class PgConnection;

// Version 4 of the archive's tables: `station_status` (each station's last report) and
// `access_log` (hash-chained, only ever appended to), with the call columns the portal shows.
// Runs inside ensureSchemaVersion's transaction; false with the connection's lastError().
bool addVersion4(PgConnection& db);

} // namespace archive
