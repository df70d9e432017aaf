/*
 * Holds tones in the order they came until they leave as one burst or singly through flush. Pauses
 * are measured from the end of the newest held tone.
 */
#include "recorder/linesignals/DigitFramer.h"

namespace linesignals {

void DigitFramer::flush()
{
    // Reset first: the output may call back into the framer.
    const std::size_t count = m_count;
    m_count = 0;
    for (std::size_t i = 0; i < count; ++i)
        m_output.dialled(m_held[i]);
}

void DigitFramer::advance(std::int64_t nowMs)
{
    // At 250 ms, a tone ending at 1000 is kept at 1250 and released at 1251.
    if (m_count > 0 && nowMs - m_held[m_count - 1].endMs > m_limits.maxGapMs)
        flush();
}

void DigitFramer::add(const DigitTone& tone)
{
    if (m_count > 0 && tone.startMs - m_held[m_count - 1].endMs > m_limits.maxGapMs)
        flush();
    if (tone.endMs - tone.startMs > m_limits.maxToneMs) {
        // Earlier digits go out first, keeping the dialled order.
        flush();
        m_output.dialled(tone);
        return;
    }
    if (m_count == kMaxHeld)
        flush();
    m_held[m_count++] = tone;
    if (tone.digit != '#' && tone.digit != 'C')
        return;
    if (m_output.callerIdBurst(held()))
        m_count = 0;
    else
        flush();
}

} // namespace linesignals
