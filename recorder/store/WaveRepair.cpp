/*
 * Sets the RIFF and data sizes of a WAV file from the length the file really has, on a plain
 * descriptor. A walk over the chunk headers finds the format and the start of the audio; each size
 * field is then read, compared and written only if it differs, so a file that already matches is
 * left untouched. The result starts as Failed, and a return after a failed system call leaves it
 * that way, even when fields such as dataBytes are already filled in.
 */
#include "recorder/store/WaveRepair.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::int64_t kMaxChunkBytes = 0xFFFFFFFFll;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 24
// 08 00 00 gives 0x824, which is 2084.
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

void putLe32(unsigned char* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Repeats a partial pread/pwrite until all size bytes moved; an interrupted call is retried.
template <typename Transfer> bool transferAll(std::size_t size, Transfer transfer)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 from pread means the file ended early; without counting it as a failure the loop would
        // never finish.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The offset goes with each call and the descriptor's own position is not used, so reads and
// writes may come in any order.
bool readAt(int fd, void* data, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<unsigned char*>(data);
    return transferAll(
        size, [&](std::size_t done) { return ::pread(fd, bytes + done, size - done, offset + off_t(done)); });
}

bool writeAt(int fd, const void* data, std::size_t size, off_t offset)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return transferAll(
        size, [&](std::size_t done) { return ::pwrite(fd, bytes + done, size - done, offset + off_t(done)); });
}

// Closes the descriptor on every way out of a function; -1 means none was opened. Do not copy it:
// both copies would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

WaveRepair repairWaveFile(const QString& path, WaveFlush flush)
{
    WaveRepair result;
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (file.fd < 0)
        return result;
    struct stat status { };
    if (::fstat(file.fd, &status) != 0)
        return result;
    const std::int64_t length = status.st_size;

    unsigned char riff[12];
    if (length < std::int64_t(sizeof riff)) {
        result.outcome = WaveRepair::Outcome::TooShort;
        return result;
    }
    if (!readAt(file.fd, riff, sizeof riff, 0))
        return result;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        result.outcome = WaveRepair::Outcome::NotAWave;
        return result;
    }

    // Walk the chunks up to "data"; the format chunk is complete before the data chunk starts.
    std::int64_t position = 12;
    std::uint16_t blockAlign = 0;
    std::int64_t dataOffset = -1;
    while (dataOffset < 0) {
        unsigned char header[8];
        // Also ends the walk when a chunk claims more bytes than the file has, because position
        // then lies past the end. Each pass moves on by at least 8 bytes, so the loop always ends.
        if (position + 8 > length) {
            result.outcome = WaveRepair::Outcome::TooShort;
            return result;
        }
        if (!readAt(file.fd, header, sizeof header, off_t(position)))
            return result;
        const std::int64_t size = le32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            dataOffset = position + 8;
            break;
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char format[16];
            // Only the first 16 bytes are needed. With the chunk at 12 and a size of 16, a file of
            // 30 bytes is TooShort (36 > 30); a size of 14 in a file of 100 bytes is NotAWave.
            if (size < std::int64_t(sizeof format) || position + 8 + std::int64_t(sizeof format) > length) {
                result.outcome
                    = position + 8 + size > length ? WaveRepair::Outcome::TooShort : WaveRepair::Outcome::NotAWave;
                return result;
            }
            if (!readAt(file.fd, format, sizeof format, off_t(position + 8)))
                return result;
            result.bytesPerSecond = le32(format + 8);
            blockAlign = le16(format + 12);
        }
        // Chunks start at even offsets, and the pad byte is not counted in the size: a chunk at 12
        // with 5 bytes is followed by one at 26.
        position += 8 + size + (size & 1);
    }
    result.blockAlign = blockAlign;
    // Still 0 when no format chunk came before the data; the remainder below would then divide by
    // zero.
    if (blockAlign == 0) {
        result.outcome = WaveRepair::Outcome::NotAWave;
        return result;
    }

    const std::int64_t available = length - dataOffset;
    // The RIFF size counts the headers after its own 8 bytes as well as the audio, and the sum
    // must fit in 32 bits. With the audio at 44 the limit is 4294967295 - 36 = 4294967259.
    const std::int64_t limit = kMaxChunkBytes - (dataOffset - 8);
    std::int64_t dataBytes = std::min(available, limit);
    // Down to whole frames: 1003 bytes with 4-byte frames become 1000.
    dataBytes -= dataBytes % blockAlign;
    result.dataBytes = dataBytes;

    unsigned char sizes[4];
    unsigned char current[4];
    bool changed = false;
    // For audio at 44 and 1000 bytes of it, this is 1036.
    putLe32(sizes, std::uint32_t(dataOffset - 8 + dataBytes));
    if (!readAt(file.fd, current, 4, 4))
        return result;
    if (std::memcmp(current, sizes, 4) != 0) {
        if (!writeAt(file.fd, sizes, 4, 4))
            return result;
        changed = true;
    }
    putLe32(sizes, std::uint32_t(dataBytes));
    if (!readAt(file.fd, current, 4, off_t(dataOffset - 4)))
        return result;
    if (std::memcmp(current, sizes, 4) != 0) {
        if (!writeAt(file.fd, sizes, 4, off_t(dataOffset - 4)))
            return result;
        changed = true;
    }
    // Part of a sample frame is no audio; anything longer (past the 4 GiB limit) is kept.
    if (available > dataBytes && available - dataBytes < blockAlign) {
        // In the example the file goes from 1047 to 1044 bytes. The sizes are written by now, so
        // they hold even if the cut fails.
        if (::ftruncate(file.fd, off_t(dataOffset + dataBytes)) != 0)
            return result;
        changed = true;
    }
    if (changed && flush == WaveFlush::Now && ::fsync(file.fd) != 0)
        return result;
    result.outcome = changed ? WaveRepair::Outcome::Repaired : WaveRepair::Outcome::Valid;
    return result;
}

// syncfs needs just some descriptor on the file system, so opening for reading is enough and path
// may be a directory.
bool flushFileSystem(const QString& path)
{
    Descriptor any;
    any.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    return any.fd >= 0 && ::syncfs(any.fd) == 0;
}
