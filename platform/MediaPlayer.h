#pragma once

#include <QEvent>
#include <QString>

#include <cstdint>
#include <memory>

class QObject;

namespace platform {

// How a play ended, as carried by MediaNotifyEvent.
enum MediaNotify : int {
    MCI_NOTIFY_SUCCESSFUL = 1, // played to the end
    MCI_NOTIFY_SUPERSEDED = 2,
    MCI_NOTIFY_ABORTED = 4, // cut short by a close or a new play
    MCI_NOTIFY_FAILURE = 8, // the file or the device failed while playing
};

// Result codes of the media player; 0 is success. Stand-ins for the platform's codes,
// each with a readable text (mediaErrorText).
enum MediaError : std::uint32_t {
    kMediaOk = 0,
    kMediaHardwareError = 262, // the sound output failed
    kMediaOutOfRange = 264, // a start position beyond the end
    kMediaNoServer = 266, // the audio server cannot be reached
    kMediaReadError = 268, // the file could not be read or decoded while playing
    kMediaFileNotFound = 275, // no such file, or it cannot be opened
    kMediaInvalidFile = 296, // neither a WAV nor an MP3 recording we can play
    kMediaNotOpen = 289, // no file open
};

// The text for a code; empty for a code it does not know.
QString mediaErrorText(std::uint32_t code);

// The end of a play, posted to the receiver given to MediaElement::play.
inline constexpr QEvent::Type kMediaNotifyEvent = QEvent::Type(QEvent::User + 0x3B9);

// A failed play (MCI_NOTIFY_FAILURE) carries the MediaError that says why.
class MediaNotifyEvent : public QEvent {
public:
    MediaNotifyEvent(int code, std::uint32_t elementId, std::uint32_t error = kMediaOk)
        : QEvent(kMediaNotifyEvent)
        , m_code(code)
        , m_elementId(elementId)
        , m_error(error)
    {
    }
    int code() const { return m_code; }
    std::uint32_t elementId() const { return m_elementId; }
    std::uint32_t error() const { return m_error; }

private:
    int m_code;
    std::uint32_t m_elementId;
    std::uint32_t m_error;
};

// One opened recording file.
// Thread rules: one owner thread makes every call. The end notification is posted from
// the audio server's thread; after close() (or destruction) nothing more is posted, so
// the receiver must outlive the element or close it first.
class MediaElement {
public:
    virtual ~MediaElement() = default;
    virtual std::uint32_t id() const = 0;
    // Plays from fromMs to the end on the default output; the end is posted to receiver.
    virtual std::uint32_t play(std::int64_t fromMs, QObject* receiver) = 0;
    virtual std::uint32_t pause() = 0;
    virtual std::uint32_t resume() = 0;
    // Stops; a play that had not ended is notified MCI_NOTIFY_ABORTED.
    virtual std::uint32_t close() = 0;
    virtual std::int64_t lengthMs() const = 0;
};

// The player service: WAV (our reader) and MP3 recordings, streamed in small blocks.
// Thread rules: any thread.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    // Checks that sound can be played at all.
    virtual std::uint32_t openBaseDevice() = 0;
    virtual std::uint32_t open(const QString& path, std::unique_ptr<MediaElement>* element) = 0;
};

MediaPlayer& systemMediaPlayer();

} // namespace platform
