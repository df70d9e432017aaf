#pragma once

#include "platform/WaveInput.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// Generous: a loaded 2-core machine may be slow, but a correct run never waits this long.
constexpr std::chrono::milliseconds kLongWait = 20s;

// Polls until condition() is true or the timeout passes; returns condition().
// On the GUI thread it keeps answering message boxes meanwhile.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kLongWait);

// The steps of the wave-input layer a test can make fail.
enum class FakeWaveStep { Query, Open, Prepare, AddBuffer, Start };

class FakeWaveScript;

// The test's handle on one opened fake capture stream; it stays valid after the
// device is closed or destroyed (every call then just reports that).
// Like the real layer, filled buffers are handed to the callback on a thread of
// the stream's own, oldest queued buffer first; reset() and close() wait for the
// callbacks of the buffers handed back (answering message boxes meanwhile on the GUI
// thread); close() answers WrongThread on the callback thread; a device destroyed
// without close() forgets its queued buffers untouched.
// Thread rules: the test side from any thread except the callback thread; the device
// side as platform::WaveInDevice says.
class FakeWaveStream {
public:
    FakeWaveStream(std::shared_ptr<FakeWaveScript> script, int deviceIndex, const platform::WaveFormat& format,
        platform::WaveInCallback callback, void* instance);
    ~FakeWaveStream();
    FakeWaveStream(const FakeWaveStream&) = delete;
    FakeWaveStream& operator=(const FakeWaveStream&) = delete;

    // Fills the oldest queued buffer with these samples (cut to its length) and hands
    // it to the callback. False, and the data is dropped, when the stream is not
    // capturing or no buffer is queued, as a capture device does.
    bool deliver(std::span<const std::int16_t> samples);
    bool deliverBytes(const void* data, std::size_t bytes, bool done = true);
    // Waits until a buffer is queued, delivers, and waits until the callbacks returned.
    bool feed(std::span<const std::int16_t> samples, std::chrono::milliseconds timeout = kLongWait);
    // The stream's own thread captures the whole of audio, as a real capture thread reads the
    // server: it fills each queued buffer in turn and hands it to the callback right there,
    // with no hand-over between threads. beforeBuffer(offset) runs on that thread before each
    // buffer (the sample offset of its first sample). Returns once all of it went through the
    // callback; false when the stream closed or was lost first.
    bool capture(std::span<const std::int16_t> audio, std::function<void(std::size_t offset)> beforeBuffer = {});
    bool waitForQueuedBuffer(std::chrono::milliseconds timeout = kLongWait);
    // Waits until every handed-back buffer went through the callback and it returned.
    bool waitIdle(std::chrono::milliseconds timeout = kLongWait);

    // The source disappears: the stream fails, buffers stop, calls report DeviceLost.
    void lose();
    // From now on reset() returns without waiting for the callbacks of what it handed back
    // (a layer whose callback is stuck beyond any wait).
    void returnFromResetAtOnce(bool atOnce);

    int deviceIndex() const { return m_deviceIndex; }
    platform::WaveFormat format() const { return m_format; }
    int queuedCount() const;
    bool isStarted() const;
    bool isClosed() const;
    bool callbackBusy() const; // a callback is running or waiting to run
    int callbacksReturned() const;
    int preparedCount() const;

    // The device side (called through FakeWaveInDevice).
    platform::WaveResult prepare(platform::WaveBuffer* buffer);
    platform::WaveResult unprepare(platform::WaveBuffer* buffer);
    platform::WaveResult addBuffer(platform::WaveBuffer* buffer);
    platform::WaveResult start();
    platform::WaveResult stop();
    platform::WaveResult reset();
    platform::WaveResult close();
    // Ticks on the stream's own thread in real time, between buffers.
    platform::WaveResult startTicks(std::chrono::milliseconds period, platform::WaveInTick tick, void* instance);
    void abandon();

private:
    void callbackLoop();
    bool idleLocked() const { return m_jobs.empty() && !m_inCallback; }

    std::shared_ptr<FakeWaveScript> m_script;
    const int m_deviceIndex;
    const platform::WaveFormat m_format;
    const platform::WaveInCallback m_callback;
    void* const m_instance;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<platform::WaveBuffer*> m_queued;
    std::deque<platform::WaveBuffer*> m_jobs;
    std::set<platform::WaveBuffer*> m_prepared;
    bool m_inCallback = false;
    bool m_started = false;
    bool m_closed = false;
    bool m_lost = false;
    bool m_quit = false;
    bool m_resetAtOnce = false;
    std::span<const std::int16_t> m_source; // what capture() still has to hand over
    std::function<void(std::size_t)> m_beforeBuffer;
    std::size_t m_sourceOffset = 0;
    int m_returned = 0;
    platform::WaveInTick m_tick = nullptr;
    void* m_tickInstance = nullptr;
    std::chrono::steady_clock::duration m_tickPeriod {};
    std::chrono::steady_clock::time_point m_nextTick {};
    std::thread::id m_callbackThreadId;
    std::thread m_thread;
};

// A scripted wave-input layer: a device list, failures at any step, and one
// FakeWaveStream per opening for the test to deliver audio through.
// Thread rules: set it up on the test thread; the WaveInput calls follow the
// platform's rules (any thread, one call at a time); the inspection calls are safe
// from any thread.
class FakeWaveInput final : public platform::WaveInput {
public:
    // Each device as "description" or "description@identity" (the identity is the whole text
    // when none is given).
    explicit FakeWaveInput(QStringList devices = { QStringLiteral("USB Audio Device") });
    ~FakeWaveInput() override;

    // Tells the watch, when one is offered and watching.
    void setDevices(const QStringList& devices);
    // From now on watchDevices answers with a watch (none before, as a layer that cannot
    // watch); setWatching(false) makes it lapse and setWatching(true) brings it back, told
    // each time on the caller's thread.
    void offerWatch();
    void setWatching(bool watching);
    // The step fails with this result from its fromCall-th call on, counted from now
    // (0: the next call), for `times` calls (-1: for good).
    void failAt(FakeWaveStep step, platform::WaveResult result, int fromCall = 0, int times = -1);
    // deviceCaps(index) cannot be read.
    void failCaps(int index);
    void clearFailures();
    int callCount(FakeWaveStep step) const;

    int openCount() const;
    // How often the device list was read (a look for boxes).
    int listings() const;
    // The n-th opened stream (0-based), or the latest for -1; null when there is none.
    std::shared_ptr<FakeWaveStream> stream(int n = -1) const;

    std::unique_ptr<platform::DeviceWatch> watchDevices(platform::DeviceWatchCallback changed) override;
    int deviceCount() override;
    std::optional<platform::WaveDeviceCaps> deviceCaps(int index) override;
    platform::WaveResult queryFormat(int index, const platform::WaveFormat& format) override;
    platform::WaveResult open(int index, const platform::WaveFormat& format, platform::WaveInCallback callback,
        void* instance, std::unique_ptr<platform::WaveInDevice>* device) override;

    struct Watching;

private:
    // Tells the watch, if any: under its own lock, so no news follows its end.
    void tellWatch();

    std::shared_ptr<FakeWaveScript> m_script;
    std::shared_ptr<Watching> m_watching;
    mutable std::mutex m_mutex;
    QStringList m_devices;
    QStringList m_snapshot;
    int m_listings = 0;
    std::set<int> m_capsFailures;
    std::vector<std::shared_ptr<FakeWaveStream>> m_streams;
};

// Failures scripted per step, shared by the input and its streams.
class FakeWaveScript {
public:
    void failAt(FakeWaveStep step, platform::WaveResult result, int fromCall, int times);
    void clear();
    // Counts the call and returns the scripted result (Ok when none applies).
    platform::WaveResult check(FakeWaveStep step);
    int callCount(FakeWaveStep step) const;

private:
    struct Failure {
        platform::WaveResult result;
        int firstCall;
        int times;
    };
    mutable std::mutex m_mutex;
    std::map<FakeWaveStep, int> m_calls;
    std::map<FakeWaveStep, Failure> m_failures;
};

} // namespace testsupport
