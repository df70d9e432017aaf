#pragma once

#include <QString>

#include <memory>

struct mpg123_handle_struct;

namespace platform {

// A decoder handle that reads its MP3 file through a buffer of its own. The decoder reads
// each frame's header and body separately; straight from the file that is two system calls
// per frame, and walking to minute 30 of a 1-hour recording at 16 kbit/s means 50,000 frames.
// Quiet: a damaged file is an answer, not a message on standard error.
// Thread rules: one thread at a time.
class Mp3FileHandle {
public:
    Mp3FileHandle();
    ~Mp3FileHandle();
    Mp3FileHandle(const Mp3FileHandle&) = delete;
    Mp3FileHandle& operator=(const Mp3FileHandle&) = delete;

    // nullptr when the decoder could not be made.
    mpg123_handle_struct* get() const { return m_handle; }
    // Opens path in the decoder (mpg123_open through our buffer); false when it cannot.
    bool open(const QString& path);

    struct BufferedFile; // the decoder's reader callbacks need it

private:
    mpg123_handle_struct* m_handle = nullptr;
    std::unique_ptr<BufferedFile> m_file; // outlives the decoder's use of it
};

} // namespace platform
