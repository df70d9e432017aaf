#include "recorder/shell/RecordingPlayer.h"

#include "platform/MediaPlayer.h"
#include "recorder/common/EventLog.h"

RecordingPlayer::RecordingPlayer(platform::MediaPlayer& media, QObject* parent)
    : QObject(parent)
    , m_mci(media)
{
}

RecordingPlayer::~RecordingPlayer()
{
    // Nothing may be posted to this object once it is gone.
    m_mci.Close();
}

bool RecordingPlayer::play(const QString& path, std::int64_t fromMs)
{
    // CWaveMCI has told the operator about a failure already.
    return m_mci.Play(this, path, fromMs) == platform::kMediaOk;
}

void RecordingPlayer::pause()
{
    if (isOpen() && !m_mci.isPaused())
        m_mci.TogglePause();
}

void RecordingPlayer::resume()
{
    if (isOpen() && m_mci.isPaused())
        m_mci.TogglePause();
}

void RecordingPlayer::close()
{
    m_mci.Close();
}

bool RecordingPlayer::event(QEvent* event)
{
    if (event->type() != platform::kMediaNotifyEvent)
        return QObject::event(event);
    try {
        const auto* notify = static_cast<const platform::MediaNotifyEvent*>(event);
        // A report of a play since replaced or closed.
        if (notify->elementId() != m_mci.elementDeviceId())
            return true;
        const bool toTheEnd = notify->code() == platform::MCI_NOTIFY_SUCCESSFUL;
        if (notify->code() == platform::MCI_NOTIFY_FAILURE)
            WriteLog("MAIN_MSG: playback failed while playing");
        // The stream is given back at once; nothing plays any more.
        m_mci.Close();
        if (m_onEnd)
            m_onEnd(toTheEnd ? CFormPlayback::PlayEnd::Successful : CFormPlayback::PlayEnd::Aborted);
    } catch (...) {
        WriteLog("MAIN_MSG: end of playback could not be handled");
    }
    return true;
}
