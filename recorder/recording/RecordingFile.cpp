#include "recorder/recording/RecordingFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<decltype(RecordingFile::FileOps::write)> g_write { &::write };
std::atomic<decltype(RecordingFile::FileOps::pwrite)> g_pwrite { &::pwrite };
std::atomic<decltype(RecordingFile::FileOps::close)> g_close { &::close };

void putLe32(unsigned char* out, std::uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

void RecordingFile::setFileOps(const FileOps& ops)
{
    g_write = ops.write ? ops.write : &::write;
    g_pwrite = ops.pwrite ? ops.pwrite : &::pwrite;
    g_close = ops.close ? ops.close : &::close;
}

RecordingFile::FileOps RecordingFile::systemFileOps()
{
    return FileOps { &::write, &::pwrite, &::close };
}

RecordingFile::~RecordingFile()
{
    close();
}

bool RecordingFile::create(const QString& path)
{
    close();
    // O_EXCL: a recording never replaces an existing file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_path = path;
    m_position = 0;
    return true;
}

bool RecordingFile::createChunk(RiffChunk& chunk)
{
    unsigned char header[12];
    putLe32(header, chunk.id);
    putLe32(header + 4, 0);
    std::size_t length = 8;
    if (chunk.formType != 0) {
        putLe32(header + 8, chunk.formType);
        length = 12;
    }
    const std::int64_t start = m_position;
    if (!append(header, length))
        return false;
    chunk.sizeOffset = start + 4;
    chunk.dataOffset = start + 8;
    return true;
}

bool RecordingFile::ascend(const RiffChunk& chunk)
{
    if (m_fd < 0 || chunk.sizeOffset < 0 || m_position < chunk.dataOffset) {
        errno = EINVAL;
        return false;
    }
    const std::int64_t size = m_position - chunk.dataOffset;
    if (size > 0xFFFFFFFFLL) {
        errno = EFBIG;
        return false;
    }
    unsigned char field[4];
    putLe32(field, static_cast<std::uint32_t>(size));
    ssize_t written;
    do {
        written = g_pwrite.load()(m_fd, field, sizeof field, static_cast<off_t>(chunk.sizeOffset));
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof field)) {
        if (written >= 0)
            errno = EIO;
        return false;
    }
    return true;
}

bool RecordingFile::append(const void* data, std::size_t size)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    ssize_t written;
    do {
        written = g_write.load()(m_fd, data, size);
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(size)) {
        m_position += static_cast<std::int64_t>(size);
        return true;
    }
    const int error = written < 0 ? errno : ENOSPC;
    // Cut a partial write back off, so the next append continues right after the last whole one.
    if (written > 0 && ::ftruncate(m_fd, static_cast<off_t>(m_position)) != 0) {
        // The tail stays for now; the next append overwrites it and close() cuts it again.
    }
    ::lseek(m_fd, static_cast<off_t>(m_position), SEEK_SET);
    errno = error;
    return false;
}

bool RecordingFile::close()
{
    if (m_fd < 0)
        return true;
    struct stat info { };
    if (::fstat(m_fd, &info) == 0 && info.st_size != m_position
        && ::ftruncate(m_fd, static_cast<off_t>(m_position)) != 0) {
        // The tail past the last whole write stays; the descriptor is released all the same.
    }
    const int fd = m_fd;
    m_fd = -1;
    return g_close.load()(fd) == 0;
}

void RecordingFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}
