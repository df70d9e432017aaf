#pragma once

#include "platform/MediaPlayer.h"

#include <QString>

#include <cstdint>
#include <memory>

class QObject;

// Plays one recording file (WAV or MP3) on the operator's default output, from a given
// millisecond, with pause and resume; the end of a play is posted to the notification
// object as a platform::MediaNotifyEvent (MCI_NOTIFY_SUCCESSFUL when it played to the
// end, another code when it was cut short).
// Thread: the GUI thread owns it and makes every call; the notification arrives there
// as an event. Close it (or destroy it) before the notification object goes.
class CWaveMCI {
public:
    static constexpr std::uint32_t kNoBaseDevice = 0xFFFFFFFFu;

    explicit CWaveMCI(platform::MediaPlayer& player = platform::systemMediaPlayer());
    virtual ~CWaveMCI();
    CWaveMCI(const CWaveMCI&) = delete;
    CWaveMCI& operator=(const CWaveMCI&) = delete;

    enum class Report { Full, LogOnly };

    // A failure is reported by ReportError; with LogOnly it is only written to the log
    // (at start-up, before anyone has asked for sound, no box stands in the way).
    std::uint32_t OpenBaseDevice(Report report = Report::Full);
    std::uint32_t Play(QObject* notifyWindow, const QString& path, std::int64_t fromMs);
    std::uint32_t Close();
    std::uint32_t TogglePause();
    // The open file's length in milliseconds; 0 with none open.
    std::int64_t LengthMs() const;
    // A beep; "Play Error:[%d], %s" in the log and a box, or "Play Error:[%d] Unknown
    // Error" alone when the code has no text. The number is the base device's.
    void ReportError(std::uint32_t code) { reportError(code, Report::Full); }

    std::uint32_t baseDeviceId() const { return m_baseDeviceId; }
    std::uint32_t elementDeviceId() const { return m_element ? m_element->id() : 0; }
    bool isPaused() const { return m_paused; }
    bool isActive() const { return m_active; }

private:
    void reportError(std::uint32_t code, Report report);

    platform::MediaPlayer& m_player;
    std::unique_ptr<platform::MediaElement> m_element;
    std::uint32_t m_baseDeviceId = kNoBaseDevice;
    bool m_paused = false;
    bool m_active = false;
};
