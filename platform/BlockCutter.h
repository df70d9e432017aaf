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

    // Copies size bytes (zeros when data is null) into the queued buffers. Calls
    // completed(buffer) for each buffer that became full, in order, and returns the
    // number of bytes dropped for want of a buffer.
    template <typename Completed> std::size_t feed(const char* data, std::size_t size, Completed&& completed)
    {
        std::size_t offset = 0;
        while (offset < size && !m_queue.empty()) {
            WaveBuffer* buffer = m_queue.front();
            const std::size_t n = copyInto(buffer, data ? data + offset : nullptr, size - offset);
            offset += n;
            if (buffer->bytesRecorded == buffer->length) {
                m_queue.pop_front();
                buffer->queued = false;
                buffer->done = true;
                completed(buffer);
            }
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
