#pragma once

#include "platform/Clock.h"
#include "recorder/common/LogTag.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

// Watches the recorder's level events. A box that stops delivering buffers gives no
// error of its own, so the box's capture thread looks once a period (a tick of its loop, no
// thread of the heartbeat's own) at the age of the last event and reports the box lost when
// it is older than the limit. A box that delivers no first event within firstBeatLimit of
// start() is lost too: a stream that dies before its first buffer gives no other sign. A lost
// box is logged with its age, and the watch ends.
//
// Threads: the owner (GUI thread) calls start() before the looks begin, and requestStop();
// beat() is safe from any thread (the capture callback calls it); check() comes from the one
// thread that looks (the capture thread's tick). Times come from the steady-clock seam.
class Heartbeat {
public:
    // Ages are counted in 100 ns units, the unit the lost-box log line reports.
    using Age = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    struct Timing {
        std::chrono::milliseconds checkPeriod { 1000 };
        Age maxAge = std::chrono::milliseconds(200);
        // Long enough for a sound server to deliver the first 100 ms buffer.
        Age firstBeatLimit = std::chrono::milliseconds(1500);
    };

    Heartbeat();
    explicit Heartbeat(Timing timing, const platform::SteadyClock& clock = platform::systemSteadyClock());

    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    // Starts a new watch with the last beat cleared.
    void start();
    void beat();
    // One look, once a check period: the age of the last beat (or of the start, before the
    // first beat) when it is over its limit; then "ZEV Heart beat check [DISCONNECT]: <age>" is
    // logged and the watch ends. Nothing while the box lives, and nothing once the watch ended.
    std::optional<Age> check();
    // Ends the watch: no later check reports anything.
    void requestStop();
    // What the lost-box line adds to name its channel (null: nothing); must outlive the watch.
    // Set before the looks begin.
    void setLogTag(const LogTag* tag) { m_logTag = tag; }
    bool isRunning() const { return m_running.load(); }
    const Timing& timing() const { return m_timing; }

private:
    Age now() const;

    const Timing m_timing;
    const platform::SteadyClock& m_clock;
    std::atomic<std::int64_t> m_lastBeat { 0 }; // 0: none since start()
    std::atomic<std::int64_t> m_startedAt { 0 };
    std::atomic<bool> m_running { false };
    const LogTag* m_logTag = nullptr;
};
