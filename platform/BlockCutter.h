#pragma once

#include "platform/WaveInput.h"

#include <cstddef>
#include <deque>

namespace platform {

// Cuts a capture stream that arrives in chunks of any size into the caller's buffers:
// each byte goes to the oldest queued buffer; a buffer leaves the queue, done, when it
// is full. Bytes that arrive while nothing is queued are dropped, as a capture device does.
// Not thread-safe: the owner serialises every call (the wave-input device does so under
// its own mutex). The cutter writes only the data, bytesRecorded, queued and done fields.
class BlockCutter {
public:
    // Appends a buffer to the queue: empty, not done.
    void queue(WaveBuffer* buffer);

    // Copies from data (zeros when data is null) into the queued buffers until one of them
    // is full, the data ends or nothing is queued. Returns the bytes taken; *completed is the
    // buffer that became full (it has left the queue, done), or null. The capture thread hands
    // a full buffer on before it cuts further, so a buffer given back at once is filled next.
    std::size_t feedUntilComplete(const char* data, std::size_t size, WaveBuffer** completed);

    // Copies size bytes (zeros when data is null) into the queued buffers. Calls
    // completed(buffer) for each buffer that became full, in order, and returns the
    // number of bytes dropped for want of a buffer.
    template <typename Completed> std::size_t feed(const char* data, std::size_t size, Completed&& completed)
    {
        std::size_t offset = 0;
        while (offset < size) {
            WaveBuffer* full = nullptr;
            offset += feedUntilComplete(data ? data + offset : nullptr, size - offset, &full);
            if (!full)
                break;
            completed(full);
        }
        return size - offset;
    }

    // Takes every queued buffer out, done, holding what it has received; oldest first.
    std::deque<WaveBuffer*> takeAll();

    // Forgets the queue without touching the buffers (their memory may be gone already).
    void abandon() { m_queue.clear(); }

    bool isQueued(const WaveBuffer* buffer) const;
    bool empty() const { return m_queue.empty(); }
    std::size_t size() const { return m_queue.size(); }

private:
    static std::size_t copyInto(WaveBuffer* buffer, const char* data, std::size_t size);

    std::deque<WaveBuffer*> m_queue;
};

} // namespace platform
