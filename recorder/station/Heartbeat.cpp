#include "recorder/station/Heartbeat.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"

Heartbeat::Heartbeat()
    : Heartbeat(Timing {})
{
}

Heartbeat::Heartbeat(Timing timing)
    : m_timing(timing)
{
}

Heartbeat::~Heartbeat()
{
    stop();
}

Heartbeat::Age Heartbeat::now()
{
    return std::chrono::duration_cast<Age>(std::chrono::steady_clock::now().time_since_epoch());
}

void Heartbeat::start(LostHandler onLost)
{
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
    }
    m_lastBeat.store(0);
    m_startedAt = now();
    m_running.store(true);
    try {
        m_thread = std::thread([this, handler = std::move(onLost)]() mutable { run(std::move(handler)); });
    } catch (const std::exception& error) {
        // No watch: a silent box then stays open until the next start, but nothing breaks.
        m_running.store(false);
        WriteLog("Heartbeat not started: %s", error.what());
    }
}

void Heartbeat::beat()
{
    m_lastBeat.store(now().count());
}

void Heartbeat::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
}

void Heartbeat::stop()
{
    if (!m_thread.joinable())
        return;
    requestStop();
    platform::serviceWhileWaiting([this] { return !m_running.load(); });
    m_thread.join();
}

void Heartbeat::run(LostHandler onLost)
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, m_timing.checkPeriod, [this] { return m_stopRequested; }))
                break;
        }
        const std::int64_t last = m_lastBeat.load();
        const Age age = now() - (last == 0 ? m_startedAt : Age(last));
        if (age > (last == 0 ? m_timing.firstBeatLimit : m_timing.maxAge)) {
            try {
                WriteLog("ZEV Heart beat check [DISCONNECT]: %lld", static_cast<long long>(age.count()));
                if (onLost)
                    onLost(age);
            } catch (...) {
                // Nothing may escape a thread; the watch ends either way.
            }
            break;
        }
    }
    m_running.store(false);
}
