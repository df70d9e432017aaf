#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// Decoded sample frames of a recording file, read in small blocks: never the whole
// file in memory. 16-bit native-endian samples (8-bit unsigned for 8-bit WAV files).
// Thread rules: one thread at a time, except rate(), channels(), bitsPerSample() and
// frames(), which any thread may ask. frames() of an MP3 file may wait for its scan.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    virtual std::uint32_t rate() const = 0;
    virtual std::uint16_t channels() const = 0;
    virtual std::uint16_t bitsPerSample() const = 0;
    virtual std::uint64_t frames() const = 0; // exact length
    // The length when it is known without waiting.
    virtual std::optional<std::uint64_t> knownFrames() const { return frames(); }
    // Positions at a frame (sample-accurate); false when it cannot.
    virtual bool seek(std::uint64_t frame) = 0;
    // Whole frames into out; 0 at the end, -1 on a read or decode error.
    virtual std::int64_t read(char* out, std::size_t bytes) = 0;

    std::uint32_t frameBytes() const { return std::uint32_t(channels()) * bitsPerSample() / 8; }
};

// Opens a WAV or MP3 file, told apart by content; on failure nullptr and *error set
// to a MediaError code.
std::unique_ptr<MediaSource> openMediaSource(const QString& path, std::uint32_t* error);

} // namespace platform
