#pragma once

namespace archive {

class PgConnection;

// Version 6 of the archive's tables: the same access log, appended in less time while its lock
// is held. A batch's hashes are made one after another as before, and its rows then go in with
// one statement rather than one each; the portal's writer no longer passes through an SQL
// function that the server parsed and planned again at every call. Entries, hashes, their
// encoding and the keys left out are version 5's.
// Runs inside ensureSchemaVersion's transaction; false with the connection's lastError().
bool addVersion6(PgConnection& db);

} // namespace archive
