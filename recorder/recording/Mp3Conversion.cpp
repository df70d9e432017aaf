/*
 * Encodes a mono wave recording to an MP3 file with LAME, in the calling thread or in one of a
 * fixed set of background slots. A Conversion sets up the encoder, opens both files, writes the
 * ID3v2 tag, the encoded blocks and last the information frame, and reports start, progress and
 * end through the notify callback, on the converting thread. StartConversion packs its arguments
 * for a slot, whose thread runs ConvertWaveToMp3 and then raises the slot's finished flag. The
 * slots share one error text, and all conversions share the locks for LAME's set-up and standard
 * output.
 */
#include "recorder/recording/Mp3Conversion.h"

#include "recorder/common/EventLog.h"

#include <lame/lame.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Station wave files carry an 18-byte format chunk, so samples start here.
constexpr long kWaveHeaderBytes = 46;
constexpr std::size_t kBlockSamples = 8192;
// The most one encode call may write; LAME answers with a negative number when a block's output
// does not fit, and the conversion then fails.
constexpr int kEncodeAreaBytes = 8192;
constexpr std::size_t kOutputBufferBytes = 0x24000;

// LAME fills process-wide tables while a context is set up.
std::mutex& lameSetupLock()
{
    static std::mutex lock;
    return lock;
}

std::mutex& stdoutLock()
{
    static std::mutex lock;
    return lock;
}

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

// Drops the result of the close, which is why run closes a finished MP3 file itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::FILE* openFile(const std::string& path, const char* mode)
{
    // An embedded NUL would silently name another file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return nullptr;
    return std::fopen(path.c_str(), mode);
}

bool sameFile(const std::string& a, const std::string& b)
{
    // Compares the files behind the paths, so a link to the recording is recognised too. An error,
    // such as an MP3 file that does not exist yet, counts as not the same.
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error);
}

std::string formatText(const char* format, const std::string& argument)
{
    // The first pass only measures. The second is given one byte more for the terminator, which
    // falls on the string's own: a text of 3 characters is written with a size of 4.
    const int length = std::snprintf(nullptr, 0, format, argument.c_str());
    if (length <= 0)
        return format;
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, argument.c_str());
    return text;
}

std::string formatText(const char* format, const std::string& argument, int number)
{
    const int length = std::snprintf(nullptr, 0, format, argument.c_str(), number);
    if (length <= 0)
        return format;
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, argument.c_str(), number);
    return text;
}

// Standard output and the event log; the log line loses the trailing newline.
void report(Mp3ConversionSlots* conversionSlots, const std::string& text)
{
    {
        std::lock_guard guard(stdoutLock());
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Passed as an argument, not as the format: a path may contain a percent sign.
    WriteLog("%s", line.c_str());
    if (conversionSlots)
        conversionSlots->setErrorText(text);
}

bool readWholeFile(const std::string& path, std::vector<char>& contents)
{
    FilePtr file(openFile(path, "rb"));
    if (!file)
        return false;
    contents.clear();
    char block[16384];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
        contents.insert(contents.end(), block, block + got);
    return !std::ferror(file.get());
}

// Step 1 of the conversion: the settings go in, in the station's order.
// False when the encoder refuses one of them.
bool configureEncoder(lame_global_flags* flags, const Mp3EncoderSettings& settings, Mp3ConversionSlots* conversionSlots)
{
    bool ok = lame_set_in_samplerate(flags, settings.inputSampleRate) == 0;

    // Clears the tag data, so it must come before the fields are set.
    id3tag_init(flags);
    id3tag_v2_only(flags);
    const auto setText = [flags](void (*setter)(lame_t, const char*), const std::string& text) {
        if (!text.empty())
            setter(flags, text.c_str());
    };
    setText(id3tag_set_year, settings.year);
    setText(id3tag_set_comment, settings.comment);
    setText(id3tag_set_artist, settings.artist);
    setText(id3tag_set_album, settings.album);
    setText(id3tag_set_title, settings.title);
    // Their non-zero results only concern the version 1 tag, which is never written.
    if (!settings.track.empty())
        id3tag_set_track(flags, settings.track.c_str());
    if (!settings.genre.empty())
        id3tag_set_genre(flags, settings.genre.c_str());
    if (settings.albumArtFile) {
        std::vector<char> image;
        if (!readWholeFile(*settings.albumArtFile, image) || image.empty()
            || id3tag_set_albumart(flags, image.data(), image.size()) != 0)
            report(conversionSlots, formatText("WARNING: album art '%s' can't be used.\n", *settings.albumArtFile));
    }

    // Recordings are mono: no other channel layout can be fed from them.
    if (settings.channelMode != 0)
        return false;
    ok = ok && lame_set_mode(flags, MONO) == 0;
    ok = ok && lame_set_num_channels(flags, 1) == 0;

    // Makes LAME keep room for the information frame at the start of the audio; run fills it in at
    // the end.
    ok = ok && lame_set_bWriteVbrTag(flags, 1) == 0;
    if (settings.encodingType == 1) {
        ok = ok && lame_set_VBR(flags, vbr_off) == 0;
        ok = ok && lame_set_quality(flags, settings.quality) == 0;
        ok = ok && lame_set_brate(flags, settings.constantBitRate) == 0;
    } else {
        ok = ok && lame_set_VBR(flags, vbr_abr) == 0;
        ok = ok && lame_set_quality(flags, settings.quality) == 0;
        ok = ok && lame_set_VBR_mean_bitrate_kbps(flags, settings.averageBitRate) == 0;
    }
    ok = ok && lame_set_out_samplerate(flags, settings.outputSampleRate) == 0;
    ok = ok && lame_set_findReplayGain(flags, 1) == 0;
    // run writes the tags itself; left on, LAME would put them into the encoded output as well.
    lame_set_write_id3tag_automatic(flags, 0);
    return ok;
}

class Conversion {
public:
    explicit Conversion(const Mp3ConversionParams& params)
        : m_params(params)
    {
    }

    int run();
    // After an exception: the owner still hears of the failure once.
    void abandon(const char* what);

private:
    void notify(Mp3Notification code, int value)
    {
        // Marked before the call, so that an owner whose callback throws on the final notice is
        // not sent a second one by abandon.
        if (code == Mp3Notification::Done || code == Mp3Notification::Failed)
            m_finalSent = true;
        if (m_params.notify)
            m_params.notify(code, value, m_params.owner);
    }

    // Everything opened is closed before the owner hears of the failure,
    // so it may move or delete the files at once.
    int fail(int result, const std::string& text)
    {
        m_in.reset();
        m_out.reset();
        m_encoder.reset();
        report(m_params.conversionSlots, text);
        notify(Mp3Notification::Failed, result);
        return result;
    }

    int failWrite()
    {
        return fail(
            kMp3FileError, formatText("FATAL ERROR: file '%s' can't be written. Aborting!\n", m_params.mp3Path));
    }

    bool write(const unsigned char* data, std::size_t size)
    {
        return size == 0 || std::fwrite(data, 1, size, m_out.get()) == size;
    }

    const Mp3ConversionParams& m_params;
    LamePtr m_encoder;
    FilePtr m_in;
    FilePtr m_out;
    bool m_finalSent = false;
};

int Conversion::run()
{
    bool initialized = false;
    {
        // Held from lame_init to lame_init_params and released before encoding, so conversions can
        // encode side by side.
        std::lock_guard guard(lameSetupLock());
        m_encoder.reset(lame_init());
        initialized = m_encoder && configureEncoder(m_encoder.get(), m_params.settings, m_params.conversionSlots)
            && lame_init_params(m_encoder.get()) >= 0;
    }
    if (!initialized)
        return fail(kMp3ParameterError, "FATAL ERROR: parameters failed to initialize properly in lame. Aborting!\n");

    // Both are opened before either is checked: a vanished wave file still leaves
    // an empty MP3 file behind, which the owner's clean-up expects.
    m_in.reset(openFile(m_params.wavePath, "rb"));
    // Truncating the recording itself would destroy it.
    if (!sameFile(m_params.wavePath, m_params.mp3Path))
        m_out.reset(openFile(m_params.mp3Path, "wb"));
    if (!m_in)
        return fail(
            kMp3FileError, formatText("FATAL ERROR: file '%s' can't be open for read. Aborting!\n", m_params.wavePath));
    if (!m_out)
        return fail(
            kMp3FileError, formatText("FATAL ERROR: file '%s' can't be open for write. Aborting!\n", m_params.mp3Path));

    struct stat info { };
    if (fstat(fileno(m_in.get()), &info) != 0)
        return fail(kMp3FileError, formatText("FATAL ERROR: file '%s' can't be read. Aborting!\n", m_params.wavePath));
    // Exactly 46 bytes is accepted: there are no samples, so the loop goes straight to the flush
    // and reports 100.
    if (info.st_size < kWaveHeaderBytes)
        return fail(kMp3FileError,
            formatText("FATAL ERROR: file '%s' is too short for a wave file. Aborting!\n", m_params.wavePath));
    if (std::fseek(m_in.get(), kWaveHeaderBytes, SEEK_SET) != 0)
        return fail(kMp3FileError, formatText("FATAL ERROR: file '%s' can't be read. Aborting!\n", m_params.wavePath));
    // Progress counts samples, so the last block reports 100.
    const std::int64_t inputBytes = static_cast<std::int64_t>(info.st_size) - kWaveHeaderBytes;

    std::vector<unsigned char> output(kOutputBufferBytes);
    // Sent only once both files are open and the input is measured; an earlier failure reaches the
    // owner as Failed without a Start.
    notify(Mp3Notification::Start, 0);

    // LAME returns the size it needs and writes nothing when the buffer is too small. A tag of
    // 200000 bytes exceeds the 147456 here, so the buffer grows and a second call fills it.
    std::size_t tagSize = lame_get_id3v2_tag(m_encoder.get(), output.data(), output.size());
    if (tagSize > output.size()) {
        output.resize(tagSize);
        tagSize = lame_get_id3v2_tag(m_encoder.get(), output.data(), output.size());
    }
    if (!write(output.data(), tagSize))
        return failWrite();
    // The information frame goes right after the tag; a pipe has no position (-1).
    const long tagEnd = std::ftell(m_out.get());

    std::vector<short> pcm(kBlockSamples);
    std::int64_t consumed = 0;
    for (;;) {
        // Counted in bytes, so an odd length can occur: a last read of 101 bytes is encoded as 50
        // samples, and the odd byte is left out.
        const std::size_t got = std::fread(pcm.data(), 1, pcm.size() * sizeof(short), m_in.get());
        if (got == 0 && std::ferror(m_in.get()))
            return fail(
                kMp3FileError, formatText("FATAL ERROR: file '%s' can't be read. Aborting!\n", m_params.wavePath));
        // With 32768 bytes of samples the two full blocks report 50 and 100, and the flush 100
        // again.
        consumed += static_cast<std::int64_t>(got);
        // Reading nothing means the end: this last round flushes what LAME still holds. A mono
        // encoder uses only the left channel, hence the null right one.
        const int produced = got == 0 ? lame_encode_flush(m_encoder.get(), output.data(), kEncodeAreaBytes)
                                      : lame_encode_buffer(m_encoder.get(), pcm.data(), nullptr,
                                          static_cast<int>(got / sizeof(short)), output.data(), kEncodeAreaBytes);
        if (produced < 0)
            return fail(kMp3ParameterError,
                formatText("FATAL ERROR: encoding '%s' failed (%d). Aborting!\n", m_params.wavePath, produced));
        if (!write(output.data(), static_cast<std::size_t>(produced)))
            return failWrite();
        // A file that grew since it was measured must not report more than all of it.
        notify(Mp3Notification::Progress,
            inputBytes > 0 ? static_cast<int>(std::min<std::int64_t>(consumed * 100 / inputBytes, 100)) : 100);
        if (got == 0)
            break;
    }

    // Comes back as 0 bytes, since configureEncoder allows version 2 tags only, and write takes 0
    // bytes as success.
    const std::size_t v1Size = lame_get_id3v1_tag(m_encoder.get(), output.data(), output.size());
    if (v1Size > output.size() || !write(output.data(), v1Size))
        return failWrite();

    // Asked for after the flush, because the frame describes the whole encoded stream. A result of
    // 0 means there is none to write.
    const std::size_t frameSize = lame_get_lametag_frame(m_encoder.get(), output.data(), output.size());
    if (frameSize > output.size())
        return fail(kMp3ParameterError,
            formatText(
                "FATAL ERROR: encoding '%s' failed (%d). Aborting!\n", m_params.wavePath, static_cast<int>(frameSize)));
    if (frameSize > 0) {
        if (tagEnd < 0 || std::fseek(m_out.get(), tagEnd, SEEK_SET) != 0)
            report(m_params.conversionSlots, "WARNING: can't seek back to update LAME-tag frame!\n");
        if (!write(output.data(), frameSize))
            return failWrite();
    }

    output = {};
    // The close flushes what stdio still holds; a full disk shows up here.
    if (std::fclose(m_out.release()) != 0)
        return failWrite();
    // Done goes out with both files closed, so the owner may use them at once. Its value is nID,
    // while Failed carries a result code.
    m_in.reset();
    notify(Mp3Notification::Done, m_params.nID);
    m_encoder.reset();
    return kMp3Success;
}

void Conversion::abandon(const char* what)
{
    m_in.reset();
    m_out.reset();
    m_encoder.reset();
    WriteLog("MP3 conversion of '%s' stopped: %s", m_params.wavePath.c_str(), what);
    if (m_finalSent)
        return;
    // A second exception must not leave here: runConversion is noexcept, so it would end the
    // program.
    try {
        notify(Mp3Notification::Failed, kMp3FileError);
    } catch (...) {
        // The owner's notify keeps failing: nothing more can be told.
    }
}

// The body of a slot's thread. The flag is raised last: once isBusy reads it as true, the thread
// no longer touches params, and the release and acquire pair makes its work visible. The result
// code is dropped, as the owner hears through notify.
void runConversion(const Mp3ConversionParams* params, std::atomic<bool>* finished) noexcept
{
    ConvertWaveToMp3(*params);
    finished->store(true, std::memory_order_release);
}

} // namespace

int ConvertWaveToMp3(const Mp3ConversionParams& params)
{
    Conversion conversion(params);
    try {
        return conversion.run();
    } catch (const std::exception& error) {
        conversion.abandon(error.what());
    } catch (...) {
        conversion.abandon("unknown exception");
    }
    return kMp3FileError;
}

Mp3ConversionSlots::~Mp3ConversionSlots()
{
    // A std::thread destroyed while joinable ends the program, and the threads use the slots'
    // params and flags.
    waitAll();
}

// Takes the first slot that is not busy. The slots themselves have no lock, so calls that start,
// query or wait must not overlap.
int Mp3ConversionSlots::start(Mp3ConversionParams params)
{
    for (int index = 0; index < kSlotCount; ++index) {
        Slot& slot = m_slots[index];
        if (isBusy(index))
            continue;
        // A finished thread is still joinable, and assigning a new one over it would end the
        // program.
        release(slot);
        slot.params = std::make_unique<Mp3ConversionParams>(std::move(params));
        slot.params->conversionSlots = this;
        // Before the thread starts: set later, it could wipe out the finish of a short conversion
        // and leave the slot busy for good.
        slot.finished.store(false, std::memory_order_relaxed);
        try {
            slot.thread = std::thread(runConversion, slot.params.get(), &slot.finished);
        } catch (const std::system_error& error) {
            // slot.thread is still empty here, so the slot stays free. The caller gets the same
            // code as when every slot is busy.
            WriteLog("MP3 conversion thread can't be started: %s", error.what());
            slot.params.reset();
            return kMp3NoFreeSlot;
        }
        return index;
    }
    return kMp3NoFreeSlot;
}

bool Mp3ConversionSlots::isBusy(int slot) const
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    const Slot& s = m_slots[slot];
    return s.thread.joinable() && !s.finished.load(std::memory_order_acquire);
}

bool Mp3ConversionSlots::isAnyRunning() const
{
    for (int index = 0; index < kSlotCount; ++index) {
        if (isBusy(index))
            return true;
    }
    return false;
}

void Mp3ConversionSlots::waitAll()
{
    // Nothing is cancelled: this blocks until each running conversion has ended.
    for (Slot& slot : m_slots) {
        if (slot.thread.joinable())
            slot.thread.join();
        release(slot);
    }
}

void Mp3ConversionSlots::release(Slot& slot)
{
    // Only called when the thread has ended, so the join returns at once.
    if (slot.thread.joinable())
        slot.thread.join();
    // After the join, since the thread reads params until it ends.
    slot.params.reset();
}

std::string Mp3ConversionSlots::errorText() const
{
    // A copy made under the lock, as conversion threads may replace the text meanwhile.
    std::lock_guard guard(m_textLock);
    return m_text;
}

void Mp3ConversionSlots::setErrorText(const std::string& text)
{
    std::lock_guard guard(m_textLock);
    m_text = text;
}

// Returns the slot's index, or kMp3NoFreeSlot, without waiting for the result, which arrives
// through notify on the conversion's thread.
int StartConversion(Mp3ConversionSlots& conversionSlots, const std::string& wavePath, const std::string& mp3Path,
    const Mp3EncoderSettings& settings, QObject* owner, std::int32_t nID, Mp3Notify notify)
{
    Mp3ConversionParams params;
    params.wavePath = wavePath;
    params.mp3Path = mp3Path;
    params.settings = settings;
    params.notify = std::move(notify);
    params.conversionSlots = &conversionSlots;
    params.owner = owner;
    params.nID = nID;
    return conversionSlots.start(std::move(params));
}
