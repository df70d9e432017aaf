#pragma once

#include <atomic>
#include <cstdint>

// The bytes taken by recordings and whether a recycling run is in progress: shared by the
// GUI thread (new recordings, deletions, starting and finishing runs), the disk-status worker
// (the measurement) and the recycling worker (the bytes it freed).
// Thread rules: every call is safe from any thread.
class StorageCounters {
public:
    std::int64_t usedBytes() const { return m_usedBytes.load(); }
    void setUsedBytes(std::int64_t bytes) { m_usedBytes.store(bytes); }
    void addUsedBytes(std::int64_t bytes) { m_usedBytes.fetch_add(bytes); }
    // Never goes below 0: a file counted before the measurement may be removed after it.
    void subtractUsedBytes(std::int64_t bytes)
    {
        std::int64_t current = m_usedBytes.load();
        std::int64_t next = 0;
        do {
            next = current > bytes ? current - bytes : 0;
        } while (!m_usedBytes.compare_exchange_weak(current, next));
    }

    static constexpr int kRecycleIdle = 0;
    static constexpr int kRecycleRunning = 3;
    int recycleState() const { return m_recycleState.load(); }
    void setRecycleState(int state) { m_recycleState.store(state); }

private:
    std::atomic<std::int64_t> m_usedBytes { 0 };
    std::atomic<int> m_recycleState { kRecycleIdle };
};
