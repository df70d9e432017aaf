#include "recorder/announce/CWaveBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

void CWaveBuffer::SetBuffer(const void* data, std::uint32_t count, std::int32_t frameSize)
{
    if (!m_samples) {
        if (frameSize <= 0 || !replaceBuffer(count, frameSize))
            return;
    }
    const std::uint32_t frames = std::min(m_numSamples, count);
    if (frames == 0 || !data)
        return;
    std::memset(m_samples.get(), 0, byteSize());
    std::memcpy(m_samples.get(), data, std::size_t(frames) * std::size_t(m_sampleSize));
}

bool CWaveBuffer::replaceBuffer(std::uint32_t count, std::int32_t frameSize)
{
    const std::size_t bytes = std::size_t(count) * std::size_t(std::max(frameSize, 0));
    std::unique_ptr<char[]> samples(new (std::nothrow) char[bytes > 0 ? bytes : 1]());
    if (!samples)
        return false;
    m_samples = std::move(samples);
    m_numSamples = count;
    m_sampleSize = frameSize;
    return true;
}
