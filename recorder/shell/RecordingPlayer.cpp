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

void RecordingPlayer::openBaseDevice()
{
    // Once: neither an open device (1) nor a failed open (0) is opened again. A failure
    // at start is logged; the operator hears of it, numbered 0, when he asks for sound.
    if (m_mci.baseDeviceId() == CWaveMCI::kNoBaseDevice)
        m_mci.OpenBaseDevice(CWaveMCI::Report::LogOnly);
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
        CFormPlayback::PlayEnd end = CFormPlayback::PlayEnd::Aborted;
        if (notify->code() == platform::MCI_NOTIFY_SUCCESSFUL)
            end = CFormPlayback::PlayEnd::Successful;
        else if (notify->code() == platform::MCI_NOTIFY_FAILURE)
            end = CFormPlayback::PlayEnd::Failed;
        // The stream is given back at once; nothing plays any more.
        m_mci.Close();
        if (end == CFormPlayback::PlayEnd::Failed) {
            WriteLog("MAIN_MSG: playback failed while playing");
            // The bar shows the stopped look first, so the box does not stand over a count.
            if (m_onEnd)
                m_onEnd(end);
            m_mci.ReportError(notify->error() != platform::kMediaOk ? notify->error() : platform::kMediaHardwareError);
            return true;
        }
        if (m_onEnd)
            m_onEnd(end);
    } catch (...) {
        WriteLog("MAIN_MSG: end of playback could not be handled");
    }
    return true;
}
