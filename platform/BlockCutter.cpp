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
