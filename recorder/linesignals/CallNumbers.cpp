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
    const QString number = id.number.empty() ? withheldText(id.numberWithheld) : lineText(id.number.view());
    const QString name = id.name.empty() ? withheldText(id.nameWithheld) : lineText(id.name.view());
    if (name.isEmpty() || name == number)
        return number;
    return number.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(number, name);
}

template <typename Add> void CallNumbers::addDigitsOf(const LineEvent& event, Add&& add)
{
    for (const char c : event.callerId.dtmfDigits.view())
        add(Digit { c, event.startMs, event.endMs });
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
        addToRecent(digit);
        return;
    }
    const CallerId& id = event.callerId;
    const bool dtmf = id.standard == CallerIdStandard::Dtmf;
    if (!m_recording) {
        // An FSK caller ID is what the exchange sent; DTMF heard after it is keyed digits.
        const bool fskHeld = m_lastCallerId && m_lastCallerId->id.standard != CallerIdStandard::Dtmf
            && event.endMs - m_lastCallerId->endMs <= m_settings.callerIdBeforeStartMs;
        if (dtmf && fskHeld)
            addDigitsOf(event, [this](const Digit& digit) { addToRecent(digit); });
        else
            m_lastCallerId = Heard { id, event.startMs, event.endMs };
        return;
    }
    if (!dtmf) {
        // Mid-call an FSK one announces a waiting call, which this recording does not store.
        if (!inCallerIdWindow(event.endMs))
            return;
        // A DTMF one taken before is digits after all, in their place among the others.
        if (m_callerId && m_callerId->standard == CallerIdStandard::Dtmf && m_takenBeforeStart) {
            LineEvent taken;
            taken.callerId = *m_callerId;
            taken.startMs = m_takenStartMs;
            taken.endMs = m_takenEndMs;
            addDigitsOf(taken, [this](const Digit& digit) { insertInRecording(digit); });
        }
        m_callerId = id;
        m_takenBeforeStart = false;
        return;
    }
    // Digits heard once the recording runs may be the exchange's, or keyed into the call by a
    // machine (an auto-dialler, an IVR) at the same pace: they are always the recording's
    // digits, and the caller ID only where none is known yet, early enough to be one.
    addDigitsOf(event, [this](const Digit& digit) { addToRecording(digit); });
    if (!m_callerId && inCallerIdWindow(event.endMs)) {
        m_callerId = id;
        m_takenBeforeStart = false;
    }
}

void CallNumbers::insertInRecording(const Digit& digit)
{
    if (m_digitCount >= m_digits.size())
        return;
    std::size_t at = m_digitCount;
    while (at > 0 && m_digits[at - 1].startMs > digit.startMs) {
        m_digits[at] = m_digits[at - 1];
        --at;
    }
    m_digits[at] = digit;
    ++m_digitCount;
}

void CallNumbers::dropDigitsBetween(std::int64_t fromMs, std::int64_t toMs)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_digitCount; ++i) {
        const Digit& digit = m_digits[i];
        if (digit.startMs >= fromMs && digit.startMs < toMs)
            continue;
        m_digits[kept++] = digit;
    }
    m_digitCount = kept;
}

void CallNumbers::addToRecent(const Digit& digit)
{
    m_recent[m_recentNext] = digit;
    m_recentNext = (m_recentNext + 1) % m_recent.size();
    m_recentCount = std::min(m_recentCount + 1, m_recent.size());
}

void CallNumbers::recordingStarted(std::int64_t atMs)
{
    m_recording = true;
    m_startMs = atMs;
    m_callerId.reset();
    m_digitCount = 0;
    m_takenBeforeStart = false;
    if (m_lastCallerId && inCallerIdWindow(m_lastCallerId->endMs)) {
        m_callerId = m_lastCallerId->id;
        m_takenBeforeStart = true;
        m_takenStartMs = m_lastCallerId->startMs;
        m_takenEndMs = m_lastCallerId->endMs;
    }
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
    if (!m_recording)
        return {};
    CallNumbersResult result = soFar(atMs);
    m_recording = false;
    m_callerId.reset();
    m_digitCount = 0;
    return result;
}

CallNumbersResult CallNumbers::soFar(std::int64_t atMs) const
{
    CallNumbersResult result;
    if (!m_recording)
        return result;

    if (m_callerId) {
        const CallerId& id = *m_callerId;
        result.callerId = id.number.empty() ? withheldText(id.numberWithheld) : lineText(id.number.view());
        result.callerName = id.name.empty() ? withheldText(id.nameWithheld) : lineText(id.name.view());
    }

    const Digit* previous = nullptr;
    bool dialling = !m_callerId;
    for (std::size_t i = 0; i < m_digitCount; ++i) {
        const Digit& digit = m_digits[i];
        if (digit.startMs > atMs)
            break;
        result.dtmf += QLatin1Char(digit.digit);
        if (dialling) {
            // Dialling begins soon after the start and ends at the first long pause.
            const bool ended = previous ? digit.startMs - previous->endMs >= m_settings.dialPauseMs
                                        : digit.startMs > m_startMs + m_settings.dialStartMs;
            dialling = !ended;
            if (dialling)
                result.calleeId += QLatin1Char(digit.digit);
        }
        previous = &digit;
    }
    return result;
}

QString CallNumbers::lineText(std::string_view bytes)
{
    // A NUL the exchange padded a field with is no character of it, and no store keeps one.
    QString text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    text.remove(QChar(u'\0'));
    return text;
}

} // namespace linesignals
