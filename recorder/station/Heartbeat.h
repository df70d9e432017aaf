#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Watches the recorder's level events. A box that stops delivering buffers gives no
// error of its own, so a thread looks once a period at the age of the last event and
// reports the box lost when it is older than the limit. A box that delivers no first
// event within firstBeatLimit of start() is lost too: a stream that dies before its first
// buffer gives no other sign. A lost box is logged with its age before the handler runs.
//
// Threads: the owner (GUI thread) calls start(), requestStop() and stop(); beat() is
// safe from any thread (the capture callback calls it). The lost handler runs on the
// heartbeat's own thread, after which that thread ends.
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
    using LostHandler = std::function<void(Age age)>;

    Heartbeat();
    explicit Heartbeat(Timing timing);
    ~Heartbeat();

    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    // Starts a new watch (a previous one is stopped first) with the last beat cleared.
    void start(LostHandler onLost);
    void beat();
    // Asks the watch to end at once; does not wait.
    void requestStop();
    // Ends the watch and waits for its thread. On the GUI thread the wait keeps answering
    // message boxes, since the lost handler may be closing a device whose callback waits on one.
    void stop();
    bool isRunning() const { return m_running.load(); }

    // A monotonic time: a clock set back or forward is no lost box.
    static Age now();

private:
    void run(LostHandler onLost);

    const Timing m_timing;
    std::atomic<std::int64_t> m_lastBeat { 0 };
    Age m_startedAt {};
    std::atomic<bool> m_running { false };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};
