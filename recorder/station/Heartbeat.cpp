#include "recorder/station/Heartbeat.h"

#include "recorder/common/EventLog.h"

#include <algorithm>

Heartbeat::Heartbeat()
    : Heartbeat(Timing {})
{
}

Heartbeat::Heartbeat(Timing timing, const platform::SteadyClock& clock)
    : m_timing(timing)
    , m_clock(clock)
{
}

Heartbeat::Age Heartbeat::now() const
{
    // Never 0, which stands for "no beat yet".
    return std::max(std::chrono::duration_cast<Age>(m_clock.now()), Age(1));
}

void Heartbeat::start()
{
    m_lastBeat.store(0);
    m_startedAt.store(now().count());
    m_running.store(true);
}

void Heartbeat::beat()
{
    m_lastBeat.store(now().count());
}

void Heartbeat::requestStop()
{
    m_running.store(false);
}

std::optional<Heartbeat::Age> Heartbeat::check()
{
    if (!m_running.load())
        return std::nullopt;
    const std::int64_t last = m_lastBeat.load();
    const Age age = now() - Age(last == 0 ? m_startedAt.load() : last);
    if (age <= (last == 0 ? m_timing.firstBeatLimit : m_timing.maxAge))
        return std::nullopt;
    // A stop asked for meanwhile wins: an exit never logs a lost box.
    if (!m_running.exchange(false))
        return std::nullopt;
    WriteLog("ZEV Heart beat check [DISCONNECT]: %lld%s", static_cast<long long>(age.count()),
        tagText(m_logTag).constData());
    return age;
}
