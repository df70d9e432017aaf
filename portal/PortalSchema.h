#pragma once

#include <QString>

namespace archive {
class PgConnection;
}

namespace portal {

// The portal's own tables, in the schema "portal" beside the archive's: users, their
// sessions, offices (named sets of stations), failed logins, and the waveform peaks. Version 1.
constexpr int kPortalSchemaVersion = 1;

// Creates the tables or brings them up to date, idempotently, with portals starting together
// taking turns (as stations do with the archive's tables). False with problem set.
bool ensurePortalSchema(archive::PgConnection& db, QString& problem);

// The archive's tables the portal needs (version 4: the access log and the stations' status);
// false with problem set when they are older or missing.
bool checkArchiveSchema(archive::PgConnection& db, QString& problem);

} // namespace portal
