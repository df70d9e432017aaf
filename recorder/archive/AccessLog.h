#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace archive {

class PgConnection;

// One entry of the archive's access log: who did what to which call, from where.
struct AccessEntry {
    QString source; // "portal", or the station's name for a desk's own actions
    QString actor; // the portal's user, or the desk's user
    QString action; // "login", "login-failed", "search", "play", "download", "export", ...
    QString station; // the call's station, when the entry is about one call
    std::int64_t recordId = 0;
    std::int64_t startTime = 0; // seconds since 1970
    QString detail; // the search's criteria, the change made (never a secret)
    QString address; // the client's address
};

// Appends the entry, chained to the one before (the server takes the entries in turn); its
// id, or nullopt with the connection's lastError().
std::optional<std::int64_t> appendAccess(PgConnection& db, const AccessEntry& entry);
// Appends the entries in their order in one transaction, each chained to the one before; their
// ids, or nullopt (then none was appended).
std::optional<std::vector<std::int64_t>> appendAccess(PgConnection& db, const std::vector<AccessEntry>& entries);

// Appends the entries whose key (one each, unique wherever they come from) the log does not hold
// yet, in one transaction, chained like the others: sending them again appends none twice.
// How many were new, or nullopt (then none was appended).
std::optional<int> appendAccessOnce(PgConnection& db, const std::vector<AccessEntry>& entries, const QStringList& keys);

// appendAccess() for a connection that queues its statements (PgConnection::beginPipeline):
// prepareAppend() once per connection, then queueAppend() sends the entries as one statement,
// whose answer (their ids) next() reads and whose transaction a commit() ends.
bool prepareAppend(PgConnection& db);
bool queueAppend(PgConnection& db, const std::vector<AccessEntry>& entries);

// The hash an entry must carry, from the one before's and its own fields (docs/portal.md).
QString accessHash(const QString& previousHash, std::int64_t atMs, const AccessEntry& entry);

// What checking the chain found.
struct ChainCheck {
    std::int64_t entries = 0;
    std::optional<std::int64_t> firstBroken; // the id of the first entry that does not follow
    QString why; // in words, for the first broken one
};
// Reads the whole log in order, a block at a time; nullopt on failure.
std::optional<ChainCheck> verifyAccessLog(PgConnection& db);

} // namespace archive
