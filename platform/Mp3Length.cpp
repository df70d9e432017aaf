#include "platform/Mp3Length.h"

#include <QFile>

#include <mpg123.h>

#include <memory>

namespace platform {

namespace {

struct HandleCloser {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};

} // namespace

std::optional<std::int64_t> mp3SampleCount(const QString& path)
{
#if MPG123_API_VERSION < 46
    // Older libraries need the process-wide set-up before the first handle.
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK)
        return std::nullopt;
#endif
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleCloser> handle(mpg123_new(nullptr, &error));
    if (!handle)
        return std::nullopt;
    // Quiet: a damaged file is an answer here, not a message on standard error.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    if (mpg123_open(handle.get(), QFile::encodeName(path).constData()) != MPG123_OK)
        return std::nullopt;
    // Without scanning, the length is only estimated from the first frame.
    if (mpg123_scan(handle.get()) != MPG123_OK)
        return std::nullopt;
    const off_t samples = mpg123_length(handle.get());
    if (samples <= 0)
        return std::nullopt;
    return std::int64_t(samples);
}

} // namespace platform
