#include "recorder/announce/CWaveMCI.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"

CWaveMCI::CWaveMCI(platform::MediaPlayer& player)
    : m_player(player)
{
}

CWaveMCI::~CWaveMCI()
{
    Close();
}

std::uint32_t CWaveMCI::OpenBaseDevice(Report report)
{
    const std::uint32_t result = m_player.openBaseDevice();
    m_baseDeviceId = result == platform::kMediaOk ? 1 : 0;
    if (result != platform::kMediaOk)
        reportError(result, report);
    return result;
}

std::uint32_t CWaveMCI::Close()
{
    if (!m_element)
        return 0;
    const std::uint32_t result = m_element->close();
    if (result != platform::kMediaOk)
        ReportError(result);
    else
        m_element.reset();
    m_paused = false;
    m_active = false;
    return result;
}

std::uint32_t CWaveMCI::Play(QObject* notifyWindow, const QString& path, std::int64_t fromMs)
{
    if (m_element)
        Close();
    m_paused = false;
    m_active = true;
    std::unique_ptr<platform::MediaElement> element;
    const std::uint32_t opened = m_player.open(path, &element);
    if (opened != platform::kMediaOk) {
        ReportError(opened);
        return opened;
    }
    m_element = std::move(element);
    const std::uint32_t played = m_element->play(fromMs, notifyWindow);
    if (played != platform::kMediaOk) {
        ReportError(played);
        Close();
        return played;
    }
    return 0;
}

std::uint32_t CWaveMCI::TogglePause()
{
    if (!m_element)
        return 0;
    const std::uint32_t result = m_paused ? m_element->resume() : m_element->pause();
    if (result != platform::kMediaOk)
        ReportError(result);
    m_paused = !m_paused;
    return result;
}

std::int64_t CWaveMCI::LengthMs() const
{
    return m_element ? m_element->lengthMs() : 0;
}

void CWaveMCI::reportError(std::uint32_t code, Report report)
{
    if (report == Report::Full)
        platform::beep();
    const QString text = platform::mediaErrorText(code);
    if (text.isEmpty()) {
        WriteLog("Play Error:[%d] Unknown Error", int(m_baseDeviceId));
        return;
    }
    const QString message = QString::asprintf("Play Error:[%d], %s", int(m_baseDeviceId), text.toUtf8().constData());
    WriteLog("%s", message.toUtf8().constData());
    if (report == Report::Full)
        platform::showMessageBox(message);
}
