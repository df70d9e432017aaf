/*
 * Holds slices of bytes in a list ordered by last use, with a hash from key to list position, so a
 * lookup and an eviction need no search through the list. A hit moves its entry to the front, and
 * an insertion trims from the back until the total fits the budget. One mutex guards list, index
 * and total together.
 */
#include "portal/AudioCache.h"

namespace portal {

AudioCache::AudioCache(std::int64_t budgetBytes)
    : m_budget(budgetBytes)
{
}

AudioCache::Key AudioCache::keyOf(const QByteArray& copy, std::int64_t slice)
{
    return copy + '#' + QByteArray::number(qlonglong(slice));
}

std::optional<QByteArray> AudioCache::find(const QByteArray& copy, std::int64_t slice)
{
    if (m_budget <= 0)
        return std::nullopt;
    const Key key = keyOf(copy, slice);
    std::lock_guard lock(m_mutex);
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return std::nullopt;
    // splice relinks the node without copying it, so the iterator stored in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return it.value()->bytes;
}

void AudioCache::keep(const QByteArray& copy, std::int64_t slice, const QByteArray& bytes)
{
    // An oversized slice would push out every other entry and then itself.
    if (bytes.size() > m_budget)
        return;
    const Key key = keyOf(copy, slice);
    std::lock_guard lock(m_mutex);
    if (m_index.contains(key))
        return;
    m_entries.push_front(Entry { key, bytes });
    m_index.insert(key, m_entries.begin());
    m_bytes += bytes.size();
    while (m_bytes > m_budget && !m_entries.empty()) {
        m_bytes -= m_entries.back().bytes.size();
        m_index.remove(m_entries.back().key);
        m_entries.pop_back();
    }
}

std::int64_t AudioCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

} // namespace portal
