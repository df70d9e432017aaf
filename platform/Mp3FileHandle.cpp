/*
 * Feeds libmpg123 from a file through a 64 KiB buffer. open() registers the two callbacks and
 * hands the decoder a BufferedFile as their opaque handle; after that the decoder's reads and
 * seeks end up in BufferedFile::read and seek, which share one logical position. The destructor
 * body closes and deletes the decoder before the member m_file is destroyed, so the callbacks
 * never see a freed file.
 */
#include "platform/Mp3FileHandle.h"

#include <QFile>

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kBufferBytes = std::size_t { 64 } * 1024;

} // namespace

// The file and the decoder's position in it; the buffer holds the bytes from bufferStart.
// pread only, so the descriptor's own offset never matters.
struct Mp3FileHandle::BufferedFile {
    int fd = -1;
    off_t position = 0;
    off_t bufferStart = 0;
    std::size_t bufferFill = 0;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kBufferBytes);

    ~BufferedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }

    ssize_t readAt(char* out, std::size_t bytes, off_t at) const
    {
        for (;;) {
            const ssize_t got = ::pread(fd, out, bytes, at);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

    // Like read(2): short at the end of the file, -1 on an error before any byte.
    ssize_t read(char* out, std::size_t bytes)
    {
        std::size_t done = 0;
        while (done < bytes) {
            // Negative after a seek to before the buffer, past bufferFill after one beyond it;
            // both mean a new read. With bufferStart 65536 and position 70000 it is 4464, served
            // from memory if the buffer holds more than that.
            const off_t inBuffer = position - bufferStart;
            if (inBuffer >= 0 && inBuffer < off_t(bufferFill)) {
                const std::size_t n = std::min(bytes - done, bufferFill - std::size_t(inBuffer));
                std::memcpy(out + done, buffer.get() + inBuffer, n);
                done += n;
                position += off_t(n);
                continue;
            }
            // A request of at least a whole buffer goes straight to the caller's memory. The
            // buffer and its range stay untouched, so they remain valid for a later seek back.
            const bool large = bytes - done >= kBufferBytes;
            const ssize_t got
                = large ? readAt(out + done, bytes - done, position) : readAt(buffer.get(), kBufferBytes, position);
            // Bytes already copied are reported first; if the error persists, the next call meets
            // it with done at 0 and returns -1.
            if (got < 0)
                return done > 0 ? ssize_t(done) : -1;
            if (got == 0)
                break;
            if (large) {
                done += std::size_t(got);
                position += got;
            } else {
                bufferStart = position;
                bufferFill = std::size_t(got);
            }
        }
        return ssize_t(done);
    }

    off_t seek(off_t offset, int whence)
    {
        off_t base = 0;
        if (whence == SEEK_CUR) {
            base = position;
        } else if (whence == SEEK_END) {
            struct stat info { };
            if (::fstat(fd, &info) != 0)
                return -1;
            base = info.st_size;
        } else if (whence != SEEK_SET) {
            errno = EINVAL;
            return -1;
        }
        // Refuses a target before the start of the file: from position 100, an offset of -100
        // lands on 0 and -101 fails. A target past the end is accepted, and the next read there
        // returns 0.
        if (offset < -base) {
            errno = EINVAL;
            return -1;
        }
        // Only the position moves. The buffer is kept, so a short hop inside it costs no system
        // call.
        position = base + offset;
        return position;
    }
};

namespace {

mpg123_ssize_t readCallback(void* file, void* out, std::size_t bytes)
{
    return static_cast<Mp3FileHandle::BufferedFile*>(file)->read(static_cast<char*>(out), bytes);
}

off_t seekCallback(void* file, off_t offset, int whence)
{
    return static_cast<Mp3FileHandle::BufferedFile*>(file)->seek(offset, whence);
}

} // namespace

Mp3FileHandle::Mp3FileHandle()
{
#if MPG123_API_VERSION < 46
    // Older libraries need the process-wide set-up before the first handle.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });
#endif
    int result = MPG123_OK;
    m_handle = mpg123_new(nullptr, &result);
    if (m_handle)
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
}

Mp3FileHandle::~Mp3FileHandle()
{
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
}

bool Mp3FileHandle::open(const QString& path)
{
    if (!m_handle)
        return false;
    // Our own file stays ours (no clean-up callback): freed after the decoder let go of it.
    if (mpg123_replace_reader_handle(m_handle, readCallback, seekCallback, nullptr) != MPG123_OK)
        return false;
    auto file = std::make_unique<BufferedFile>();
    file->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0)
        return false;
    if (mpg123_open_handle(m_handle, file.get()) != MPG123_OK) {
        // The decoder must drop its pointer to file before the unique_ptr frees it on return.
        mpg123_close(m_handle);
        return false;
    }
    // Replaced only once the decoder has switched over, so the file of an earlier open() is freed
    // when it is no longer read.
    m_file = std::move(file);
    return true;
}

} // namespace platform
