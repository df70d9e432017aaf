#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// One chunk of a RIFF file being written: where its header lies, so its size can
// be filled in when the chunk is left.
struct RiffChunk {
    std::uint32_t id = 0; // four characters, little-endian ("RIFF", "fmt ", "data")
    std::uint32_t formType = 0; // "WAVE" for the RIFF chunk, 0 for the others
    std::int64_t sizeOffset = -1; // file offset of the 32-bit size field; -1 when not created
    std::int64_t dataOffset = 0; // first byte the size counts (the form type for RIFF)
};

constexpr std::uint32_t riffId(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8
        | std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// A RIFF file written with plain unbuffered file I/O: one write call per append,
// chunk sizes patched in place when a chunk is left.
// A failed or short append is cut back off the file, so the file and the sizes
// written later only ever count whole appends that reached the disk.
// Thread rules: one thread at a time; the object may move between threads.
class RecordingFile {
public:
    // The system calls the file goes through; tests swap them to fail on cue.
    struct FileOps {
        ssize_t (*write)(int fd, const void* data, std::size_t size);
        ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
        int (*close)(int fd);
    };
    // Process-wide; nullptr members mean the system's own. Not for use while files are written.
    static void setFileOps(const FileOps& ops);
    static FileOps systemFileOps();

    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates a new file; fails (errno EEXIST) when the path is taken, never truncating it.
    bool create(const QString& path);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    std::int64_t size() const { return m_position; }

    // Writes the chunk's header with a provisional size of 0 (and the form type when set).
    bool createChunk(RiffChunk& chunk);
    // Writes the chunk's size: everything appended since its header.
    bool ascend(const RiffChunk& chunk);
    // One write call. On failure nothing of it stays in the file; errno tells why.
    bool append(const void* data, std::size_t size);
    // Closes the descriptor (it is released even when close reports an error).
    bool close();
    // Closes and deletes the file: for a file whose headers could not be written.
    void discard();

private:
    int m_fd = -1;
    QString m_path;
    std::int64_t m_position = 0; // end of the last complete append
};
