#pragma once

#include <cstdint>
#include <memory>

// A run of sample frames in memory.
// Thread rules: one thread at a time; a playing CWaveOut only reads the array.
class CWaveBuffer {
public:
    CWaveBuffer() = default;
    virtual ~CWaveBuffer() = default;
    CWaveBuffer(const CWaveBuffer&) = delete;
    CWaveBuffer& operator=(const CWaveBuffer&) = delete;

    // Allocates count x frameSize bytes when there is no array yet (an existing array is
    // never resized), then zero-fills it and copies min(numSamples, count) frames from data.
    void SetBuffer(const void* data, std::uint32_t count, std::int32_t frameSize);

    std::int32_t GetSampleSize() const { return m_sampleSize; }
    const char* GetBuffer() const { return m_samples.get(); }
    std::uint32_t GetNumSamples() const { return m_numSamples; }
    std::uint64_t byteSize() const { return std::uint64_t(m_numSamples) * std::uint64_t(m_sampleSize); }

protected:
    // Replaces the array by a new zeroed one of count frames of frameSize bytes.
    // False (and the old array kept) when the memory cannot be had.
    bool replaceBuffer(std::uint32_t count, std::int32_t frameSize);
    char* writableBuffer() { return m_samples.get(); }

private:
    std::int32_t m_sampleSize = 0;
    std::unique_ptr<char[]> m_samples;
    std::uint32_t m_numSamples = 0;
};
