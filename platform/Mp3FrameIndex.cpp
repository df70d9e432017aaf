/*
 * Records where every step-th frame of an MP3 file begins by hopping from header to header.
 * indexMp3Frames skips the ID3v2 tags, parses the first header, steps over an information frame,
 * then advances by the length parseHeader computes for each frame. All reads go through one
 * ChunkReader with a single buffer, so a pointer from bytes() holds only until the next call.
 */
#include "platform/Mp3FrameIndex.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kChunkBytes = std::size_t { 256 } * 1024;

// The file in large reads; bytes(at, n) points at n bytes from offset at, or is nullptr
// past the end or on a read error.
class ChunkReader {
public:
    explicit ChunkReader(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~ChunkReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    bool ok() const { return m_fd >= 0; }
    // -1 on failure, which ends the walk before its first frame.
    std::int64_t size() const
    {
        struct stat info { };
        return ::fstat(m_fd, &info) == 0 ? std::int64_t(info.st_size) : -1;
    }

    // A miss refills the chunk starting exactly at the requested offset, so a forward walk is
    // mostly served from memory: with 417-byte frames one read covers over 600 of them. n must not
    // exceed kChunkBytes, or the answer is always nullptr.
    const unsigned char* bytes(std::int64_t at, std::size_t n)
    {
        if (at >= m_start && at + std::int64_t(n) <= m_start + std::int64_t(m_fill))
            return m_chunk.get() + (at - m_start);
        ssize_t got = -1;
        do
            got = ::pread(m_fd, m_chunk.get(), kChunkBytes, off_t(at));
        while (got < 0 && errno == EINTR);
        m_start = at;
        m_fill = got > 0 ? std::size_t(got) : 0;
        return m_fill >= n ? m_chunk.get() : nullptr;
    }

private:
    int m_fd;
    std::unique_ptr<unsigned char[]> m_chunk = std::make_unique<unsigned char[]>(kChunkBytes);
    std::int64_t m_start = 0;
    std::size_t m_fill = 0;
};

struct FrameHeader {
    int version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int rateIndex = 0;
    bool mono = false;
    bool checksum = false;
    std::int64_t bytes = 0;
};

// A Layer III frame header with a stated bit rate, as the decoder accepts it.
std::optional<FrameHeader> parseHeader(const unsigned char* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Refuses the reserved values and bit rate index 0, which states no rate and so gives no
    // length. This also keeps the table lookups below in range: index 15 and rate index 3 would be
    // past their ends.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
        return std::nullopt;
    static constexpr int kMpeg1Kbps[15] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int kMpeg2Kbps[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int kMpeg1Rates[3] = { 44100, 48000, 32000 };
    const bool mpeg1 = version == 3;
    // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100, 22050, 11025.
    const int rate = kMpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrateIndex];
    FrameHeader header;
    header.version = version;
    header.rateIndex = rateIndex;
    header.mono = (h[3] >> 6) == 3;
    header.checksum = (h[1] & 1) == 0;
    // 1152 samples a frame for MPEG-1, 576 otherwise, divided by 8 bits and times 1000 for kbit.
    // At 128 kbit/s and 44100 Hz, 18432000 / 44100 gives 417 rounded down, or 418 with the padding
    // bit set.
    header.bytes = std::int64_t(mpeg1 ? 144000 : 72000) * kbps / rate + ((h[2] >> 1) & 1);
    return header;
}

// Where the audio starts: after any ID3v2 tags.
std::int64_t firstFrameOffset(ChunkReader& reader)
{
    std::int64_t at = 0;
    while (const unsigned char* tag = reader.bytes(at, 10)) {
        if (tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3' || tag[3] == 0xFF || tag[4] == 0xFF
            || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) != 0)
            break;
        // Seven bits per byte: the size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the next read
        // is at 267 without a footer. A size reaching past the end makes that read fail, which
        // ends the loop and then the caller's header check.
        const std::int64_t size = (std::int64_t(tag[6]) << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9];
        const bool footer = (tag[5] & 0x10) != 0;
        at += 10 + size + (footer ? 10 : 0);
    }
    return at;
}

// An information frame (an encoder's tag with the frame count, in place of audio) opens
// the file: the decoder does not count it.
bool isInformationFrame(const FrameHeader& header, const unsigned char* frame)
{
    const int sideInfo = header.version == 3 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
    // The tag sits where the side information ends: at byte 36 for MPEG-1 stereo without a
    // checksum. A 24-byte MPEG-2 stereo frame would need 21 + 4 bytes, so it is refused before the
    // comparison.
    const std::int64_t at = 4 + (header.checksum ? 2 : 0) + sideInfo;
    if (at + 4 > header.bytes)
        return false;
    return std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0;
}

} // namespace

std::optional<Mp3FrameIndex> indexMp3Frames(const QString& path, std::uint64_t frames, std::int64_t step)
{
    ChunkReader reader(path);
    // A step of 0 would divide by zero in the modulo below.
    if (!reader.ok() || step < 1)
        return std::nullopt;
    const std::int64_t size = reader.size();
    std::int64_t at = firstFrameOffset(reader);
    const unsigned char* bytes = reader.bytes(at, 4);
    const std::optional<FrameHeader> first = bytes ? parseHeader(bytes) : std::nullopt;
    if (!first)
        return std::nullopt;
    // The whole frame is fetched because the tag lies beyond the four header bytes. If it is cut
    // short, nothing is skipped and the walk stops at it with no frames.
    bytes = reader.bytes(at, std::size_t(first->bytes));
    if (bytes && isInformationFrame(*first, bytes))
        at += first->bytes;
    Mp3FrameIndex index;
    index.step = step;
    // Only whole frames count: the decoder does not count a frame cut short either.
    while (index.frames < frames && at + 4 <= size) {
        bytes = reader.bytes(at, 4);
        const std::optional<FrameHeader> header = bytes ? parseHeader(bytes) : std::nullopt;
        // The bit rate may differ from frame to frame; version, sample rate and mono or not may
        // not.
        if (!header || header->version != first->version || header->rateIndex != first->rateIndex
            || header->mono != first->mono || at + header->bytes > size)
            break;
        // Tested before the count goes up, so frame 0 is recorded; with step 10, offsets[3]
        // belongs to frame 30.
        if (index.frames % std::uint64_t(step) == 0)
            index.offsets.push_back(at);
        ++index.frames;
        at += header->bytes;
    }
    return index;
}

} // namespace platform
