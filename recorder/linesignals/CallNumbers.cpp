#include "recorder/linesignals/CallNumbers.h"

namespace linesignals {

QString CallNumbers::withheldText(Withheld withheld)
{
    switch (withheld) {
    case Withheld::Private:
        return QStringLiteral("private");
    case Withheld::OutOfArea:
        return QStringLiteral("out of area");
    case Withheld::No:
        break;
    }
    return {};
}

bool CallNumbers::inCallerIdWindow(std::int64_t endMs) const
{
    return endMs >= m_startMs - m_settings.callerIdBeforeStartMs
        && endMs <= m_startMs + m_settings.callerIdAfterStartMs;
}

void CallNumbers::addToRecording(const Digit& digit)
{
    if (m_digitCount < m_digits.size())
        m_digits[m_digitCount++] = digit;
}

QString CallNumbers::callerText(const CallerId& id)
{
    const QString number = id.number.empty() ? withheldText(id.numberWithheld) : QString::fromLatin1(id.number.view());
    const QString name = id.name.empty() ? withheldText(id.nameWithheld) : QString::fromLatin1(id.name.view());
    if (name.isEmpty() || name == number)
        return number;
    return number.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(number, name);
}

void CallNumbers::add(const LineEvent& event)
{
    if (event.kind == LineEvent::Kind::Digit) {
        const Digit digit { event.digit, event.startMs, event.endMs };
        if (m_recording) {
            if (digit.startMs >= m_startMs - m_settings.digitLeadMs)
                addToRecording(digit);
            return;
        }
        m_recent[m_recentNext] = digit;
        m_recentNext = (m_recentNext + 1) % m_recent.size();
        m_recentCount = std::min(m_recentCount + 1, m_recent.size());
        return;
    }
    const CallerId& id = event.callerId;
    if (!m_recording) {
        m_lastCallerId = Heard { id, event.endMs };
        return;
    }
    if (inCallerIdWindow(event.endMs)) {
        m_callerId = id;
        return;
    }
    // Mid-call: an FSK one announces a waiting call, which this recording does not store;
    // a DTMF one was keyed on the line.
    if (id.standard == CallerIdStandard::Dtmf)
        for (const char c : id.dtmfDigits.view())
            addToRecording(Digit { c, event.startMs, event.endMs });
}

void CallNumbers::recordingStarted(std::int64_t atMs)
{
    m_recording = true;
    m_startMs = atMs;
    m_callerId.reset();
    m_digitCount = 0;
    if (m_lastCallerId && inCallerIdWindow(m_lastCallerId->endMs))
        m_callerId = m_lastCallerId->id;
    m_lastCallerId.reset();
    // The digits heard just before, oldest first, that belong to this recording.
    const std::size_t first = (m_recentNext + m_recent.size() - m_recentCount) % m_recent.size();
    for (std::size_t i = 0; i < m_recentCount; ++i) {
        const Digit& digit = m_recent[(first + i) % m_recent.size()];
        if (digit.startMs >= atMs - m_settings.digitLeadMs)
            addToRecording(digit);
    }
    m_recentCount = 0;
}

CallNumbersResult CallNumbers::recordingStopped(std::int64_t atMs)
{
    CallNumbersResult result;
    if (!m_recording)
        return result;
    m_recording = false;

    if (m_callerId) {
        const CallerId& id = *m_callerId;
        result.callerId = id.number.empty() ? withheldText(id.numberWithheld) : QString::fromLatin1(id.number.view());
        result.callerName = id.name.empty() ? withheldText(id.nameWithheld) : QString::fromLatin1(id.name.view());
    }

    const Digit* previous = nullptr;
    bool dialling = !m_callerId;
    for (std::size_t i = 0; i < m_digitCount; ++i) {
        const Digit& digit = m_digits[i];
        if (digit.startMs > atMs)
            break;
        result.dtmf += QLatin1Char(digit.digit);
        if (dialling) {
            if ((!previous && digit.startMs > m_startMs + m_settings.dialStartMs)
                || (previous && digit.startMs - previous->endMs >= m_settings.dialPauseMs))
                dialling = false;
            else
                result.calleeId += QLatin1Char(digit.digit);
        }
        previous = &digit;
    }
    m_callerId.reset();
    m_digitCount = 0;
    return result;
}

} // namespace linesignals
