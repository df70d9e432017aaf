/*
 * Plays a recording on the default sink and tells a Qt object how the play ended. The player opens
 * a file as a MediaSource and wraps it in an element; play seeks that source and opens a fresh
 * stream, and from then on the write callback pulls blocks from the source on the mainloop thread.
 * When the source runs out the stream is drained, and the finished drain posts the success event.
 * The element and the callbacks share one PlayState under the mainloop lock.
 */
#include "platform/MediaPlayer.h"
#include "platform/MediaSource.h"
#include "platform/PulseConnection.h"
#include "platform/PulseStream.h"

#include <QCoreApplication>
#include <QObject>

#include <pulse/pulseaudio.h>

#include <atomic>

namespace platform {

QString mediaErrorText(std::uint32_t code)
{
    switch (code) {
    case kMediaOk:
        return QStringLiteral("The operation was successful.");
    case kMediaHardwareError:
        return QStringLiteral("The sound output failed while playing.");
    case kMediaReadError:
        return QStringLiteral("The recording could not be read or decoded while playing.");
    case kMediaOutOfRange:
        return QStringLiteral("The start position lies beyond the end of the recording.");
    case kMediaNoServer:
        return QStringLiteral("The audio server cannot be reached.");
    case kMediaFileNotFound:
        return QStringLiteral("The recording file cannot be found or opened.");
    case kMediaInvalidFile:
        return QStringLiteral("The file is not a WAV or MP3 recording that can be played.");
    case kMediaNotOpen:
        return QStringLiteral("No recording is open.");
    default:
        return {};
    }
}

namespace {

// Read from the server's thread: a block the size of what the server asks for at most.
constexpr std::size_t kMaxBlock = 65536;
constexpr int kBufferMs = 250;

// Atomic because elements are built without the mainloop lock; numbering starts at 1.
std::atomic<std::uint32_t> nextElementId { 1 };

// Shared with the stream's callbacks; everything here is under the mainloop lock.
struct PlayState {
    std::unique_ptr<MediaSource> source;
    std::uint32_t id = 0;
    QObject* receiver = nullptr;
    pa_stream* stream = nullptr;
    bool sourceEnded = false;
    bool notified = false;
    char block[kMaxBlock];

    // The end of this play, once; a failure says why.
    void notify(int code, std::uint32_t error = kMediaOk)
    {
        // A read error, a failed stream, a drain and an abort can all come for the same play; the
        // first one wins. Without a receiver nothing is posted.
        if (notified || !receiver)
            return;
        notified = true;
        // Callbacks run on the mainloop thread, so the event is posted and handled in the
        // receiver's own thread; Qt's event queue takes ownership of it.
        QCoreApplication::postEvent(receiver, new MediaNotifyEvent(code, id, error));
    }
};

void drained(pa_stream* stream, int success, void* userdata)
{
    auto* state = static_cast<PlayState*>(userdata);
    // A drain cancelled by a flush or a close is not an end.
    if (success && stream == state->stream)
        state->notify(MCI_NOTIFY_SUCCESSFUL);
}

void streamWritable(pa_stream* stream, std::size_t requested, void* userdata)
{
    auto* state = static_cast<PlayState*>(userdata);
    // A request above kMaxBlock takes several reads: 100000 bytes are one of 65536 and one of
    // 34464 when each read is full. A short read just goes round again. Once sourceEnded is set,
    // later requests write nothing.
    while (requested > 0 && !state->sourceEnded) {
        const std::int64_t got = state->source->read(state->block, std::min(requested, kMaxBlock));
        if (got <= 0) {
            state->sourceEnded = true;
            if (got < 0) {
                state->notify(MCI_NOTIFY_FAILURE, kMediaReadError);
                return;
            }
            // The stream still holds buffered sound when the source runs out, so the end is
            // notified from drained and not here. Dropping our reference does not cancel the
            // operation.
            if (pa_operation* operation = pa_stream_drain(stream, drained, state))
                pa_operation_unref(operation);
            return;
        }
        if (pa_stream_write(stream, state->block, std::size_t(got), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            state->sourceEnded = true;
            state->notify(MCI_NOTIFY_FAILURE, kMediaHardwareError);
            return;
        }
        requested -= std::min(requested, std::size_t(got));
    }
}

void streamStateChanged(pa_stream* stream, void* userdata)
{
    auto* state = static_cast<PlayState*>(userdata);
    // The output went away (server gone, stream killed): the play has failed.
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
        state->notify(MCI_NOTIFY_FAILURE, kMediaHardwareError);
    // play may be waiting in awaitStreamReady for this very change.
    PulseConnection::instance().signal();
}

class PulseMediaElement final : public MediaElement {
public:
    explicit PulseMediaElement(std::unique_ptr<MediaSource> source)
        : m_state(std::make_unique<PlayState>())
    {
        m_state->source = std::move(source);
        m_state->id = nextElementId++;
    }

    // The stream's callbacks hold a bare pointer to m_state, so the stream has to go before the
    // state is freed.
    ~PulseMediaElement() override { close(); }

    std::uint32_t id() const override { return m_state->id; }
    // May wait for the scan of an MP3 file (a thread of its own, started at open).
    std::int64_t lengthMs() const override
    {
        // Frames to milliseconds, rounded down: 66150 frames at 44100 Hz are 1500 ms. The player's
        // open turns away a source with a zero rate, so the division holds.
        return std::int64_t(m_state->source->frames() * 1000 / m_state->source->rate());
    }

    std::uint32_t play(std::int64_t fromMs, QObject* receiver) override
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        // The earlier play ends first, since its write callback reads the same source that the
        // seek below moves. It stays ended even when this play then fails.
        stopLocked(MCI_NOTIFY_ABORTED);
        MediaSource& source = *m_state->source;
        // knownFrames is asked and not frames, which may wait for a scan, here with the mainloop
        // lock held. While the length is unknown the range is left to seek. A start exactly at the
        // end passes.
        const auto known = source.knownFrames();
        if (fromMs < 0 || (known && fromMs > std::int64_t(*known * 1000 / source.rate())))
            return kMediaOutOfRange;
        // Milliseconds to frames: 1500 ms at 44100 Hz is frame 66150.
        if (!source.seek(std::uint64_t(fromMs) * source.rate() / 1000))
            return kMediaInvalidFile;
        pa_context* context = connection.readyContext();
        if (!context)
            return kMediaNoServer;

        bool badFormat = false;
        pa_stream* stream = newPulseStream(context, PulseStreamKind::RecordingPlayback,
            source.bitsPerSample() == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16NE, source.rate(),
            std::uint8_t(source.channels()), &badFormat);
        if (!stream)
            return badFormat ? kMediaInvalidFile : kMediaHardwareError;
        m_state->stream = stream;
        m_state->receiver = receiver;
        m_state->sourceEnded = false;
        m_state->notified = false;
        // State and callbacks are in place before the connect, so no state change or write request
        // is missed.
        pa_stream_set_state_callback(stream, streamStateChanged, m_state.get());
        pa_stream_set_write_callback(stream, streamWritable, m_state.get());

        const std::uint32_t frame = source.frameBytes();
        pa_buffer_attr attr {};
        attr.maxlength = std::uint32_t(-1);
        // Rounded to frames before being turned into bytes, so the buffer holds whole frames: at
        // 11025 Hz, 250 ms is 2756 frames, or 11024 bytes in 16-bit stereo.
        attr.tlength = std::uint32_t(std::uint64_t(source.rate()) * kBufferMs / 1000 * frame);
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        // The default sink: recordings are for the operator, whatever output they use. At full
        // volume and unmuted, so a recording plays at the level it was recorded at.
        const pa_cvolume volume = fullPulseVolume(std::uint8_t(source.channels()));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
        if (pa_stream_connect_playback(stream, nullptr, &attr, flags, &volume, nullptr) < 0) {
            releaseStream(m_state->stream);
            return kMediaHardwareError;
        }
        if (!awaitStreamReady(connection, stream)) {
            m_state->notified = true; // reported by the result, not as an end
            releaseStream(m_state->stream);
            return kMediaHardwareError;
        }
        return kMediaOk;
    }

    std::uint32_t pause() override { return cork(true); }
    std::uint32_t resume() override { return cork(false); }

    std::uint32_t close() override
    {
        PulseConnection::Lock pulse(PulseConnection::instance());
        stopLocked(MCI_NOTIFY_ABORTED);
        return kMediaOk;
    }

private:
    // With the lock held: ends a play; one that had not ended is notified with code.
    void stopLocked(int code)
    {
        if (!m_state->stream)
            return;
        // Does nothing when the play has already reported its end, so a finished play is released
        // without a second event.
        m_state->notify(code);
        releaseStream(m_state->stream);
    }

    std::uint32_t cork(bool paused)
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        pa_stream* stream = m_state->stream;
        if (!stream)
            return kMediaOk; // nothing playing (ended or never started): nothing to pause
        return corkStream(connection, stream, paused) ? kMediaOk : kMediaHardwareError;
    }

    std::unique_ptr<PlayState> m_state;
};

class PulseMediaPlayer final : public MediaPlayer {
public:
    std::uint32_t openBaseDevice() override
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        return connection.readyContext() ? kMediaOk : kMediaNoServer;
    }

    std::uint32_t open(const QString& path, std::unique_ptr<MediaElement>* element) override
    {
        // An element the caller still holds is destroyed first, which ends its play; a failed open
        // leaves the caller with none.
        element->reset();
        std::uint32_t error = kMediaOk;
        std::unique_ptr<MediaSource> source = openMediaSource(path, &error);
        if (!source)
            return error;
        // lengthMs and play both divide by the rate.
        if (source->rate() == 0)
            return kMediaInvalidFile;
        *element = std::make_unique<PulseMediaElement>(std::move(source));
        return kMediaOk;
    }
};

} // namespace

MediaPlayer& systemMediaPlayer()
{
    static PulseMediaPlayer player;
    return player;
}

} // namespace platform
