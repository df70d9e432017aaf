/*
 * Fills the buffers at the front of a first-in, first-out queue of pointers it does not own.
 * bytesRecorded doubles as the write position, so a buffer left part full by one chunk carries on
 * with the next.
 */
#include "platform/BlockCutter.h"

#include <algorithm>
#include <cstring>

namespace platform {

void BlockCutter::queue(WaveBuffer* buffer)
{
    buffer->bytesRecorded = 0;
    buffer->done = false;
    buffer->queued = true;
    m_queue.push_back(buffer);
}

std::size_t BlockCutter::feedUntilComplete(const char* data, std::size_t size, WaveBuffer** completed)
{
    *completed = nullptr;
    std::size_t offset = 0;
    while (offset < size && !m_queue.empty()) {
        WaveBuffer* buffer = m_queue.front();
        offset += copyInto(buffer, data ? data + offset : nullptr, size - offset);
        // With length 4410 and 4000 bytes already held, a chunk of 1000 gives up 410 here; the
        // caller gets 410 back and must offer the other 590 again.
        if (buffer->bytesRecorded == buffer->length) {
            m_queue.pop_front();
            buffer->queued = false;
            buffer->done = true;
            *completed = buffer;
            break;
        }
    }
    return offset;
}

std::deque<WaveBuffer*> BlockCutter::takeAll()
{
    std::deque<WaveBuffer*> taken;
    taken.swap(m_queue);
    for (WaveBuffer* buffer : taken) {
        buffer->queued = false;
        buffer->done = true;
    }
    return taken;
}

bool BlockCutter::isQueued(const WaveBuffer* buffer) const
{
    return std::find(m_queue.begin(), m_queue.end(), buffer) != m_queue.end();
}

std::size_t BlockCutter::copyInto(WaveBuffer* buffer, const char* data, std::size_t size)
{
    // The room left caps the copy, which keeps bytesRecorded from passing length and this unsigned
    // subtraction from wrapping round.
    const std::size_t n = std::min<std::size_t>(size, buffer->length - buffer->bytesRecorded);
    char* target = buffer->data + buffer->bytesRecorded;
    if (data)
        std::memcpy(target, data, n);
    else
        std::memset(target, 0, n);
    buffer->bytesRecorded += std::uint32_t(n);
    return n;
}

} // namespace platform
