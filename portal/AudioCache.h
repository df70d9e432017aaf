#pragma once

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

namespace portal {

// Slices of calls' audio lately read from the archive, so that a player's seeks and replays,
// and several people hearing one call, read the archive once: reading a slice there costs the
// server far more than sending it. A slice is kSlice bytes at a multiple of kSlice (the last
// one of a call shorter), named by its copy of the audio (the call's ETag, which changes with
// every new copy) and its number; the least lately used go first once the budget is spent.
// Only what a request was allowed to hear is asked for: the checks come before.
// Threads: safe from any thread.
class AudioCache {
public:
    static constexpr std::int64_t kSlice = 64 * 1024;

    explicit AudioCache(std::int64_t budgetBytes);

    std::optional<QByteArray> find(const QByteArray& copy, std::int64_t slice);
    void keep(const QByteArray& copy, std::int64_t slice, const QByteArray& bytes);
    std::int64_t bytes() const;

private:
    using Key = QByteArray;
    struct Entry {
        Key key;
        QByteArray bytes;
    };
    static Key keyOf(const QByteArray& copy, std::int64_t slice);

    const std::int64_t m_budget;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries; // most lately used first
    QHash<Key, std::list<Entry>::iterator> m_index;
    std::int64_t m_bytes = 0;
};

} // namespace portal
