#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// The number of samples (per channel) the MP3 file decodes to, counted by scanning every
// frame; nullopt when the file cannot be opened or holds no audio frame.
// Thread rules: any thread.
std::optional<std::int64_t> mp3SampleCount(const QString& path);

} // namespace platform
