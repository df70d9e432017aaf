#pragma once

namespace archive {

class PgConnection;

// Version 5 of the archive's tables: the stations' own entries in `access_log`. Each carries
// the key the station gave it (`entry_key`, unique; NULL for the portal's), so an entry sent
// again after a lost answer is not appended twice. The hash and its encoding are version 4's.
// Runs inside ensureSchemaVersion's transaction; false with the connection's lastError().
bool addVersion5(PgConnection& db);

} // namespace archive
