#pragma once

#include "portal/Accounts.h"

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace portal {

// Sessions lately checked against the database, by their token's digest, so that a page's
// burst of requests (a search, then the peaks and the audio's ranges) costs one look-up, not
// one each. An entry serves for `recheck` at most, and never past the session's own end; a
// session this portal ends, and every change it makes to users or offices, empties the cache at
// once (an entry being made meanwhile is not kept). A session ended by another portal, or a user
// changed in the database by hand, is seen within `recheck`.
// Threads: safe from any thread.
class SessionCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit SessionCache(std::chrono::milliseconds recheck, Clock clock = &std::chrono::steady_clock::now);

    std::optional<SessionUser> find(const QByteArray& digest);

    // Taken before the database is asked; keep() refuses an entry when the cache was emptied
    // since.
    std::uint64_t generation() const;
    // The user of a session just checked, which the database says has `left` to live.
    void keep(
        const QByteArray& digest, const SessionUser& user, std::chrono::milliseconds left, std::uint64_t generation);
    // Every session: a user, an office or a session changed.
    void clear();

    // Entries kept at most; past them the stale ones are dropped, then all.
    static constexpr qsizetype kLimit = 10000;

private:
    struct Entry {
        SessionUser user;
        std::chrono::steady_clock::time_point until;
    };

    const std::chrono::milliseconds m_recheck;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
    std::uint64_t m_generation = 0;
};

} // namespace portal
