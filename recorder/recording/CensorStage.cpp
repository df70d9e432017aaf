/*
 * Passes the line's samples from push to take in order, zeroing those inside a pause or a keyed
 * tone without changing their number. Everything is placed by line position: push advances
 * m_pushed, take advances m_taken, and what lies between waits in the caller's own buffer
 * (m_direct) or in a ring, where position p sits at p modulo the ring's size. The tone calls and
 * push keep the spans that take lays over the samples. Tones are dropped once taken, while pauses
 * stay for pausesBetween until forgetBefore. reset must come first, since it sizes the ring.
 */
#include "recorder/recording/CensorStage.h"

#include <QStringList>

#include <algorithm>

QString pausesText(const std::vector<PausedSpan>& pauses)
{
    QStringList parts;
    for (const PausedSpan& pause : pauses)
        parts.append(QStringLiteral("%1:%2").arg(pause.offsetMs).arg(pause.lengthMs));
    return parts.join(QLatin1Char(';'));
}

void CensorStage::Spans::add(const Span& span)
{
    // When full, the slot freed is the one written next: with first at 5 and 64 spans, first moves
    // to 6 and the new span lands at (6 + 63) % 64 = 5.
    if (count == kMaxSpans) {
        first = (first + 1) % kMaxSpans;
        --count;
    }
    items[(first + count) % kMaxSpans] = span;
    ++count;
}

void CensorStage::Spans::forgetBefore(std::int64_t position)
{
    while (count > 0 && at(0).end <= position) {
        first = (first + 1) % kMaxSpans;
        --count;
    }
}

void CensorStage::reset(int rate, std::size_t maxBuffer)
{
    m_rate = std::max(rate, 1);
    m_delay = std::int64_t(kDelayMs) * m_rate / 1000;
    m_ring.assign(std::size_t(m_delay) + maxBuffer, 0);
    m_out.assign(m_ring.size(), 0);
    m_pushed = 0;
    m_taken = 0;
    m_direct = nullptr;
    m_directFrom = 0;
    m_toneRemoval = false;
    // The request flags are left alone: if a pause is still asked for, the first push opens a new
    // span at position 0.
    m_paused = false;
    m_tones = {};
    m_pauses = {};
}

void CensorStage::toneHeard(std::int64_t startSample)
{
    // Open-ended, so take silences everything due from here on until toneEnded sets the end. The
    // margin is 240 samples at 16000 Hz; a start below 0 is clipped in silence.
    m_tones.add({ startSample - std::int64_t(kMarginMs) * m_rate / 1000, kOpen, false, 0 });
}

void CensorStage::digitRecognised(std::int64_t startSample)
{
    const std::int64_t from = startSample - std::int64_t(kMarginMs) * m_rate / 1000;
    Span* tone = m_tones.last();
    if (tone && tone->end == kOpen) {
        tone->digit = true;
        tone->start = std::min(tone->start, from);
    } else {
        m_tones.add({ from, kOpen, true, 0 });
    }
    // A digit keyed while paused: the station must not keep it.
    for (std::size_t i = m_pauses.count; i-- > 0;) {
        Span& pause = m_pauses.at(i);
        if (startSample >= pause.start && startSample < pause.end) {
            ++pause.digits;
            return;
        }
    }
    // A digit that began before the pause but is recognised during it matches no span above: with
    // a pause from 16000 and a digit starting at 15900, the running pause still counts it.
    if (m_paused && m_pauses.last())
        ++m_pauses.last()->digits;
}

void CensorStage::toneEnded(bool wasDigit, std::int64_t startSample, std::int64_t endSample)
{
    const std::int64_t margin = std::int64_t(kMarginMs) * m_rate / 1000;
    Span* tone = m_tones.last();
    if (!tone || tone->end != kOpen) {
        if (wasDigit)
            m_tones.add({ startSample - margin, endSample + margin, true, 0 });
        return;
    }
    // kLongToneMs is 320 samples at 16000 Hz: an unrecognised tone of 300 is dropped, one of 320
    // is kept and silenced like a digit.
    if (!wasDigit && !tone->digit && endSample - startSample < std::int64_t(kLongToneMs) * m_rate / 1000) {
        // Not a digit after all, and too short for a keyed tone the receiver lost in noise:
        // what has not been handed on yet is left as it is.
        m_tones.dropLast();
        return;
    }
    tone->digit = true;
    tone->end = std::max(endSample + margin, tone->start);
}

void CensorStage::push(const std::int16_t* samples, std::size_t count)
{
    // Each request is read once per buffer, so a change falls on a buffer's first sample: m_pushed
    // both starts and ends a pause.
    m_toneRemoval = m_toneRemovalRequested;
    const bool paused = m_pauseRequested;
    if (paused != m_paused) {
        if (paused)
            m_pauses.add({ m_pushed, kOpen, false, 0 });
        else if (Span* pause = m_pauses.last())
            pause->end = m_pushed;
        m_paused = paused;
    }
    if (m_direct && m_taken < m_pushed) {
        // The last buffer was not all taken: what is left of it waits in the ring from now on.
        const std::int64_t from = m_taken;
        const std::int16_t* left = m_direct + (from - m_directFrom);
        m_direct = nullptr;
        copyIn(from, left, std::size_t(m_pushed - from));
    }
    m_direct = nullptr;
    // Samples still waiting send this buffer into the ring behind them, even with tone removal
    // off, until take has caught up; otherwise the order would break.
    if (!m_toneRemoval && m_taken == m_pushed) {
        // Nothing waits, and nothing will: the buffer is handed on from where it lies.
        m_direct = samples;
        m_directFrom = m_pushed;
        m_pushed += std::int64_t(count);
        return;
    }
    copyIn(m_pushed, samples, count);
    m_pushed += std::int64_t(count);
}

void CensorStage::copyIn(std::int64_t from, const std::int16_t* samples, std::size_t count)
{
    const std::size_t waiting = std::size_t(from - m_taken);
    if (waiting + count > m_ring.size()) {
        // A buffer larger than any before: the ring grows, the waiting samples keep their places.
        std::vector<std::int16_t> grown(waiting + count + std::size_t(m_delay));
        // The slot depends on the ring's size, so each waiting sample moves to where the new size
        // puts it.
        for (std::int64_t p = m_taken; p < from; ++p)
            grown[std::size_t(p) % grown.size()] = m_ring[std::size_t(p) % m_ring.size()];
        m_ring.swap(grown);
        m_out.resize(m_ring.size());
    }
    // At most two runs: up to the ring's end, then from its start.
    const std::size_t at = std::size_t(from) % m_ring.size();
    // In a ring of 1184, 300 samples placed at slot 1000 split into 184 up to the end and 116 from
    // the start.
    const std::size_t first = std::min(count, m_ring.size() - at);
    std::copy_n(samples, first, m_ring.begin() + std::ptrdiff_t(at));
    std::copy_n(samples + first, count - first, m_ring.begin());
}

void CensorStage::copyOut(std::int64_t from, std::size_t count, std::int16_t* out) const
{
    const std::size_t at = std::size_t(from) % m_ring.size();
    const std::size_t first = std::min(count, m_ring.size() - at);
    std::copy_n(m_ring.begin() + std::ptrdiff_t(at), first, out);
    std::copy_n(m_ring.begin(), count - first, out + first);
}

void CensorStage::silence(std::int16_t* out, std::int64_t from, std::int64_t to, const Span& span) const
{
    const std::int64_t start = std::max(from, span.start);
    const std::int64_t end = std::min(to, span.end);
    if (end > start)
        std::fill(out + (start - from), out + (end - from), std::int16_t { 0 });
}

bool CensorStage::touches(const Spans& spans, std::int64_t from, std::int64_t to)
{
    for (std::size_t i = 0; i < spans.count; ++i)
        if (spans.at(i).start < to && spans.at(i).end > from)
            return true;
    return false;
}

CensorStage::Taken CensorStage::take(std::int64_t upTo)
{
    const std::int64_t from = m_taken;
    const std::int64_t to = std::clamp(upTo, m_taken, m_pushed);
    const std::size_t count = std::size_t(to - from);
    m_taken = to;
    const bool silenced = touches(m_pauses, from, to) || (m_toneRemoval && touches(m_tones, from, to));
    if (m_direct && !silenced) {
        m_tones.forgetBefore(to);
        return { std::span<const std::int16_t>(m_direct + (from - m_directFrom), count), from };
    }
    if (count > m_out.size())
        m_out.resize(count); // only for a buffer larger than any before
    // The line's buffer is not ours to change, so silencing works on a copy.
    if (m_direct)
        std::copy_n(m_direct + (from - m_directFrom), count, m_out.begin());
    else
        copyOut(from, count, m_out.data());
    for (std::size_t i = 0; i < m_pauses.count; ++i)
        silence(m_out.data(), from, to, m_pauses.at(i));
    if (m_toneRemoval) {
        // Digits, and tones still being heard: whatever they turn out to be, they are due now.
        for (std::size_t i = 0; i < m_tones.count; ++i)
            silence(m_out.data(), from, to, m_tones.at(i));
    }
    m_tones.forgetBefore(to);
    return { std::span<const std::int16_t>(m_out.data(), count), from };
}

std::vector<PausedSpan> CensorStage::pausesBetween(std::int64_t from, std::int64_t to) const
{
    std::vector<PausedSpan> spans;
    for (std::size_t i = 0; i < m_pauses.count; ++i) {
        const Span& pause = m_pauses.at(i);
        const std::int64_t start = std::max(from, pause.start);
        const std::int64_t end = std::min(to, pause.end);
        if (end <= start)
            continue;
        PausedSpan span;
        span.offsetMs = msOf(start - from);
        // Taken as the difference of two rounded positions, so offset plus length gives the
        // rounded end. At 16000 Hz, samples 15 to 17 run from 0 to 1 ms, length 1; two samples
        // converted alone would give 0.
        span.lengthMs = msOf(end - from) - span.offsetMs;
        span.lineStartMs = msOf(start);
        span.lineEndMs = msOf(end);
        span.digits = pause.digits;
        spans.push_back(span);
    }
    return spans;
}

void CensorStage::forgetBefore(std::int64_t position)
{
    // Comes after pausesBetween has been read for the file, as dropped pauses are no longer found.
    m_pauses.forgetBefore(position);
}
