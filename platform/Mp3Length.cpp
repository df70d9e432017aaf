#include "platform/Mp3Length.h"

#include "platform/Mp3FileHandle.h"

#include <mpg123.h>

namespace platform {

std::optional<std::int64_t> mp3SampleCount(const QString& path)
{
    Mp3FileHandle decoder;
    if (!decoder.open(path))
        return std::nullopt;
    // Without scanning, the length is only estimated from the first frame.
    if (mpg123_scan(decoder.get()) != MPG123_OK)
        return std::nullopt;
    const off_t samples = mpg123_length(decoder.get());
    if (samples <= 0)
        return std::nullopt;
    return std::int64_t(samples);
}

} // namespace platform
