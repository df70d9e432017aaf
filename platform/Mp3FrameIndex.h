#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Byte offsets of an MP3 file's frames, numbered as the decoder numbers them (from the first
// frame header after the ID3v2 tags, the information frame included), found by hopping from
// header to header through large reads: no decoding. Handed to the decoder, a seek goes
// straight to its frame instead of the decoder reading every frame before it.
struct Mp3FrameIndex {
    std::vector<std::int64_t> offsets; // of the frames 0, step, 2 * step, ...
    std::int64_t step = 1;
    std::uint64_t frames = 0; // whole frames walked
};

// Walks until `frames` frames are walked, the end of the file, or anything but a plain next
// Layer III frame of the same stream (from there the decoder finds its way on its own).
// nullopt when the file cannot be read or does not start with such a frame.
// Thread rules: any thread.
std::optional<Mp3FrameIndex> indexMp3Frames(const QString& path, std::uint64_t frames, std::int64_t step);

} // namespace platform
