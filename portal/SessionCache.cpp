/*
 * Keeps checked sessions in a hash under one mutex, each with a time after which it no longer
 * counts. A caller takes generation(), asks the database, then calls keep() with that number;
 * clear() raises the number, so an answer obtained before it is dropped.
 */
#include "portal/SessionCache.h"

#include <algorithm>

namespace portal {

SessionCache::SessionCache(std::chrono::milliseconds recheck, Clock clock)
    : m_recheck(recheck)
    , m_clock(std::move(clock))
{
}

std::optional<SessionUser> SessionCache::find(const QByteArray& digest)
{
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(digest);
    if (it == m_entries.cend())
        return std::nullopt;
    if (now >= it->until) {
        m_entries.erase(it);
        return std::nullopt;
    }
    return it->user;
}

std::uint64_t SessionCache::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void SessionCache::keep(
    const QByteArray& digest, const SessionUser& user, std::chrono::milliseconds left, std::uint64_t generation)
{
    if (m_recheck.count() <= 0 || left.count() <= 0)
        return;
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    // Without this test, a user read before a clear() could be put back after it.
    if (generation != m_generation)
        return;
    if (m_entries.size() >= kLimit) {
        m_entries.removeIf([now](const auto& item) { return now >= item.value().until; });
        if (m_entries.size() >= kLimit)
            m_entries.clear();
    }
    // With a recheck of 30 s and 12 s left, the entry serves for 12 s.
    m_entries.insert(digest, Entry { user, now + std::min(m_recheck, left) });
}

void SessionCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    ++m_generation;
}

} // namespace portal
