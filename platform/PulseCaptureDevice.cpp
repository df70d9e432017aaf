#include "platform/PulseCaptureDevice.h"

#include "platform/BlockCutter.h"
#include "platform/CallbackThread.h"
#include "platform/MessageBoxService.h"
#include "platform/PulseStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>

namespace platform {

namespace {

// How long connecting to the server and settling the stream may take.
constexpr auto kOpenTimeout = std::chrono::seconds(10);

enum class Command { Start, Stop, Reset };

struct Request {
    explicit Request(Command c)
        : command(c)
    {
    }
    const Command command;
    bool done = false;
    WaveResult result = WaveResult::Ok;
};

bool isValid(const WaveBuffer* buffer)
{
    return buffer && buffer->data && buffer->length > 0;
}

} // namespace

class CaptureLoop;

// What the device object and its capture thread share; every field but the settings is under
// mutex. The capture thread alone touches libpulse.
struct PulseCaptureDevice::Shared {
    WaveInCallback callback = nullptr;
    void* instance = nullptr;
    std::string source;
    WaveFormat format;
    PulseClientIdentity client;
    PulseStreamKind kind = PulseStreamKind::LineCapture;

    std::mutex mutex;
    std::condition_variable changed;
    BlockCutter cutter; // queued buffers
    std::deque<WaveBuffer*> handedBack; // by reset, each still to go through the callback
    std::deque<std::shared_ptr<Request>> requests;
    bool capturing = false;
    bool lost = false; // the stream failed: nothing more passes
    bool closed = false;
    bool quit = false;
    bool inCallback = false;
    bool settled = false; // the opening has an answer
    WaveResult openResult = WaveResult::OpenFailed;
    bool ended = false; // the capture thread has left its loop
    // The owner's ticks: what to call, how often, and when next.
    WaveInTick tick = nullptr;
    void* tickInstance = nullptr;
    std::chrono::steady_clock::duration tickPeriod {};
    std::chrono::steady_clock::time_point nextTick {};
    std::thread::id loopThread;
    pa_mainloop* mainloop = nullptr; // for the wake-up only; null once the loop is gone
    CaptureLoop* loop = nullptr; // touched on the capture thread only
    std::thread thread;

    bool onLoopThread() const { return std::this_thread::get_id() == loopThread; }

    // With mutex held: how long the capture thread may sleep before the next tick is due.
    std::optional<std::chrono::steady_clock::duration> untilTick() const
    {
        if (!tick)
            return std::nullopt;
        return std::max(nextTick - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    }

    // With mutex held: how long the capture thread may wait for the server before the next
    // tick must run. A due tick rides on the next wake-up for the buffers, which come several
    // times a period; it wakes the thread itself only when none comes within a quarter period.
    std::optional<std::chrono::steady_clock::duration> untilTickLatest() const
    {
        if (!tick)
            return std::nullopt;
        return std::max(
            nextTick + tickPeriod / 4 - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    }

    bool handedBackHolds(const WaveBuffer* buffer) const
    {
        return std::find(handedBack.begin(), handedBack.end(), buffer) != handedBack.end();
    }

    // With mutex held: the capture thread looks at its requests and quit flag.
    void wake()
    {
        if (mainloop)
            pa_mainloop_wakeup(mainloop);
        changed.notify_all();
    }

    // Waits until done() holds, answering message boxes on the GUI thread.
    template <typename Done> void await(Done done)
    {
        if (onGuiThread()) {
            serviceWhileWaiting([&] {
                std::lock_guard lock(mutex);
                return done();
            });
            return;
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, done);
    }
};

// The capture thread's side: the main loop, the context and the stream. Lives on that
// thread's stack for as long as the thread runs.
class CaptureLoop {
public:
    explicit CaptureLoop(std::shared_ptr<PulseCaptureDevice::Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    void run();

    // On the capture thread, inside the callback: what a request does, without waiting.
    WaveResult act(Command command);

private:
    bool connect();
    // Runs the loop until done() holds, the deadline passes or the loop fails.
    template <typename Done> bool iterateUntil(Done done, std::chrono::steady_clock::time_point deadline);
    void settle(WaveResult result);
    void serve();
    void release();

    void runRequests();
    void runDueTick();
    void readAvailable();
    void deliver(WaveBuffer* buffer);
    void deliverHandedBack();
    void discardReadable();
    void cork(bool paused);
    void markLost();

    static int pollUnlessAsked(pollfd* fds, unsigned long count, int timeout, void* userdata);
    static void onRead(pa_stream* stream, std::size_t, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onContextState(pa_context* context, void* userdata);

    std::shared_ptr<PulseCaptureDevice::Shared> m_shared;
    pa_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
};

void CaptureLoop::run()
{
    nameThisThread("wave-in");
    m_mainloop = pa_mainloop_new();
    if (!m_mainloop) {
        settle(WaveResult::OpenFailed);
        return;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->mainloop = m_mainloop;
        m_shared->loop = this;
    }
    pa_mainloop_set_poll_func(m_mainloop, pollUnlessAsked, this);
    if (connect())
        serve();
    release();
}

bool CaptureLoop::connect()
{
    const auto deadline = std::chrono::steady_clock::now() + kOpenTimeout;
    m_context = newPulseContext(pa_mainloop_get_api(m_mainloop), m_shared->client);
    if (!m_context) {
        settle(WaveResult::NoDriver);
        return false;
    }
    pa_context_set_state_callback(m_context, onContextState, this);
    // No autospawn: a missing server is a missing device, not something to start.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        settle(WaveResult::NoDriver);
        return false;
    }
    const bool ready = iterateUntil(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        deadline);
    if (!ready || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        settle(WaveResult::NoDriver);
        return false;
    }

    const WaveFormat& format = m_shared->format;
    bool badFormat = false;
    m_stream = newPulseStream(
        m_context, m_shared->kind, PA_SAMPLE_S16LE, format.samplesPerSec, std::uint8_t(format.channels), &badFormat);
    if (!m_stream) {
        settle(badFormat ? WaveResult::BadFormat : WaveResult::OpenFailed);
        return false;
    }
    pa_stream_set_state_callback(m_stream, onStreamState, this);
    pa_stream_set_read_callback(m_stream, onRead, this);

    // Fragments of 100 ms, the length of the buffers the station and the level meter queue:
    // the server sends one buffer's worth at a time, and the thread wakes once per buffer. At
    // most a second held by the server: a capture thread stalled longer loses what is older,
    // as a device does.
    pa_buffer_attr attr {};
    attr.fragsize = std::max<std::uint32_t>(
        format.blockAlign, format.avgBytesPerSec / 10 / format.blockAlign * format.blockAlign);
    attr.maxlength = std::max<std::uint32_t>(attr.fragsize * 4, format.avgBytesPerSec);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    // DONT_MOVE: a lost box must fail the stream, not move it to whatever source is left.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, m_shared->source.c_str(), &attr, flags) < 0) {
        settle(WaveResult::OpenFailed);
        return false;
    }
    const bool settled = iterateUntil(
        [this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        deadline);
    if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        settle(WaveResult::OpenFailed);
        return false;
    }
    settle(WaveResult::Ok);
    return true;
}

template <typename Done> bool CaptureLoop::iterateUntil(Done done, std::chrono::steady_clock::time_point deadline)
{
    while (!done()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Bounded polls: the deadline is checked even when the server says nothing.
        if (pa_mainloop_prepare(m_mainloop, int(std::min<std::int64_t>(left.count(), 100'000))) < 0
            || pa_mainloop_poll(m_mainloop) < 0 || pa_mainloop_dispatch(m_mainloop) < 0)
            return false;
    }
    return true;
}

void CaptureLoop::settle(WaveResult result)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->openResult = result;
    m_shared->settled = true;
    m_shared->changed.notify_all();
}

void CaptureLoop::serve()
{
    bool broken = false;
    for (;;) {
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->quit)
                break;
        }
        runDueTick();
        if (broken) {
            // The loop itself broke: nothing more comes from the server, but this thread
            // stays the one that answers requests, hands buffers back and ticks until closed.
            // Any change wakes it (a spurious wake-up only goes round once more).
            std::unique_lock lock(m_shared->mutex);
            if (!m_shared->quit && m_shared->requests.empty() && m_shared->handedBack.empty()) {
                if (const auto wait = m_shared->untilTick())
                    m_shared->changed.wait_for(lock, *wait);
                else
                    m_shared->changed.wait(lock);
            }
        } else if (pa_mainloop_iterate(m_mainloop, 1, nullptr) < 0) {
            markLost();
            std::lock_guard lock(m_shared->mutex);
            m_shared->mainloop = nullptr;
            broken = true;
        }
        runRequests();
        deliverHandedBack();
    }
    // Buffers already handed back are still delivered (an abandoned device has forgotten them).
    deliverHandedBack();
}

void CaptureLoop::release()
{
    releaseStream(m_stream);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    std::deque<std::shared_ptr<Request>> unanswered;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->mainloop = nullptr;
        m_shared->loop = nullptr;
        m_shared->ended = true;
        m_shared->lost = true;
        m_shared->capturing = false;
        unanswered.swap(m_shared->requests);
        for (const auto& request : unanswered) {
            request->result = WaveResult::DeviceLost;
            request->done = true;
        }
        m_shared->changed.notify_all();
    }
    if (m_mainloop) {
        pa_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
    }
}

WaveResult CaptureLoop::act(Command command)
{
    switch (command) {
    case Command::Start: {
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->lost || !m_stream)
                return WaveResult::DeviceLost;
            if (m_shared->capturing)
                return WaveResult::Ok;
        }
        // Whatever is still in the stream's own buffer belongs to before the start.
        discardReadable();
        if (!streamReady(m_stream))
            return WaveResult::DeviceLost;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->capturing = true;
        }
        cork(false);
        return WaveResult::Ok;
    }
    case Command::Stop:
    case Command::Reset: {
        bool lost = false;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->capturing = false;
            lost = m_shared->lost;
            if (command == Command::Reset) {
                for (WaveBuffer* buffer : m_shared->cutter.takeAll())
                    m_shared->handedBack.push_back(buffer);
            }
        }
        if (!lost)
            cork(true);
        return WaveResult::Ok;
    }
    }
    return WaveResult::InvalidParam;
}

void CaptureLoop::runRequests()
{
    {
        // Looked at after every buffer: no queue is made for no request.
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->requests.empty())
            return;
    }
    std::deque<std::shared_ptr<Request>> requests;
    {
        std::lock_guard lock(m_shared->mutex);
        requests.swap(m_shared->requests);
    }
    for (const auto& request : requests) {
        const WaveResult result = act(request->command);
        // reset() returns once what it handed back has been through the callback.
        if (request->command == Command::Reset)
            deliverHandedBack();
        std::lock_guard lock(m_shared->mutex);
        request->result = result;
        request->done = true;
        m_shared->changed.notify_all();
    }
}

void CaptureLoop::runDueTick()
{
    WaveInTick tick = nullptr;
    void* instance = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->tick || std::chrono::steady_clock::now() < m_shared->nextTick)
            return;
        tick = m_shared->tick;
        instance = m_shared->tickInstance;
    }
    bool goOn = false;
    try {
        goOn = tick(instance);
    } catch (...) {
        reportCallbackThrew("wave-input tick");
    }
    std::lock_guard lock(m_shared->mutex);
    // A tick that started ticks anew keeps them.
    if (m_shared->tick != tick || m_shared->tickInstance != instance)
        return;
    if (!goOn)
        m_shared->tick = nullptr;
    m_shared->nextTick = std::chrono::steady_clock::now() + m_shared->tickPeriod;
}

void CaptureLoop::deliver(WaveBuffer* buffer)
{
    if (m_shared->callback) {
        try {
            m_shared->callback(m_shared->instance, buffer);
        } catch (...) {
            reportCallbackThrew("wave-input");
        }
    }
    std::lock_guard lock(m_shared->mutex);
    m_shared->inCallback = false;
    m_shared->changed.notify_all();
}

void CaptureLoop::deliverHandedBack()
{
    for (;;) {
        WaveBuffer* buffer = nullptr;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->handedBack.empty())
                return;
            buffer = m_shared->handedBack.front();
            m_shared->handedBack.pop_front();
            m_shared->inCallback = true;
        }
        deliver(buffer);
    }
}

void CaptureLoop::readAvailable()
{
    while (pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(m_stream, &data, &size) < 0 || size == 0)
            return;
        // A hole (no data, a length) is kept as silence so what follows stays in place.
        const char* bytes = static_cast<const char*>(data);
        std::size_t offset = 0;
        while (offset < size) {
            WaveBuffer* full = nullptr;
            {
                std::lock_guard lock(m_shared->mutex);
                if (!m_shared->capturing || m_shared->lost || m_shared->closed)
                    break;
                offset += m_shared->cutter.feedUntilComplete(bytes ? bytes + offset : nullptr, size - offset, &full);
                // What finds no queued buffer is dropped, as a capture device does.
                if (!full)
                    break;
                m_shared->inCallback = true;
            }
            deliver(full);
            deliverHandedBack();
        }
        if (pa_stream_drop(m_stream) < 0)
            return;
    }
}

void CaptureLoop::discardReadable()
{
    while (streamReady(m_stream) && pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(m_stream, &data, &size) < 0 || size == 0 || pa_stream_drop(m_stream) < 0)
            return;
    }
}

void CaptureLoop::cork(bool paused)
{
    // Not waited for: while not capturing, whatever still arrives is dropped anyway.
    if (!streamReady(m_stream))
        return;
    if (pa_operation* operation = pa_stream_cork(m_stream, paused ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(operation);
}

void CaptureLoop::markLost()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->lost = true;
    m_shared->capturing = false;
    m_shared->changed.notify_all();
}

int CaptureLoop::pollUnlessAsked(pollfd* fds, unsigned long count, int timeout, void* userdata)
{
    // Preparing an iteration drains the wake-up pipe, so a request made just before it would
    // wait for the next event: whatever is asked by now is answered without sleeping.
    auto* loop = static_cast<CaptureLoop*>(userdata);
    {
        std::lock_guard lock(loop->m_shared->mutex);
        if (loop->m_shared->quit || !loop->m_shared->requests.empty() || !loop->m_shared->handedBack.empty())
            timeout = 0;
        // The tick's time bounds the sleep, rounded up so it never wakes just short of it.
        if (const auto wait = loop->m_shared->untilTickLatest()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
            if (timeout < 0 || ms < timeout)
                timeout = int(std::min<std::int64_t>(ms, 1'000'000));
        }
    }
    return ::poll(fds, nfds_t(count), timeout);
}

void CaptureLoop::onRead(pa_stream*, std::size_t, void* userdata)
{
    static_cast<CaptureLoop*>(userdata)->readAvailable();
}

void CaptureLoop::onStreamState(pa_stream* stream, void* userdata)
{
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (now == PA_STREAM_FAILED || now == PA_STREAM_TERMINATED)
        static_cast<CaptureLoop*>(userdata)->markLost();
}

void CaptureLoop::onContextState(pa_context* context, void* userdata)
{
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        static_cast<CaptureLoop*>(userdata)->markLost();
}

WaveResult PulseCaptureDevice::open(const std::string& source, const WaveFormat& format, WaveInCallback callback,
    void* instance, std::unique_ptr<WaveInDevice>* device, PulseStreamKind kind)
{
    if (!device)
        return WaveResult::InvalidParam;
    device->reset();
    auto shared = std::make_shared<Shared>();
    shared->callback = callback;
    shared->instance = instance;
    shared->source = source;
    shared->format = format;
    shared->client = currentPulseClientIdentity();
    shared->kind = kind;
    try {
        std::lock_guard lock(shared->mutex);
        shared->thread = std::thread([shared] {
            CaptureLoop loop(shared);
            loop.run();
        });
        shared->loopThread = shared->thread.get_id();
    } catch (...) {
        return WaveResult::OpenFailed; // no thread could be started
    }
    WaveResult result = WaveResult::OpenFailed;
    {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->settled || shared->ended; });
        result = shared->settled ? shared->openResult : WaveResult::OpenFailed;
        if (result != WaveResult::Ok) {
            shared->quit = true;
            shared->wake();
        }
    }
    if (result != WaveResult::Ok) {
        shared->thread.join();
        return result;
    }
    *device = std::make_unique<PulseCaptureDevice>(std::move(shared));
    return WaveResult::Ok;
}

PulseCaptureDevice::PulseCaptureDevice(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

PulseCaptureDevice::~PulseCaptureDevice()
{
    if (!m_shared->thread.joinable())
        return;
    {
        // The owner may free the blocks as soon as we return: forget them unseen.
        std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        m_shared->capturing = false;
        m_shared->cutter.abandon();
        m_shared->handedBack.clear();
    }
    endThread();
}

void PulseCaptureDevice::endThread()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quit = true;
        m_shared->wake();
    }
    if (m_shared->onLoopThread()) {
        // It cannot wait for itself; the thread keeps the shared state until it ends.
        m_shared->thread.detach();
        return;
    }
    m_shared->await([this] { return m_shared->ended; });
    m_shared->thread.join();
}

WaveResult PulseCaptureDevice::prepare(WaveBuffer* buffer)
{
    if (!isValid(buffer))
        return WaveResult::InvalidParam;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closed)
        return WaveResult::InvalidHandle;
    buffer->prepared = true;
    return WaveResult::Ok;
}

WaveResult PulseCaptureDevice::unprepare(WaveBuffer* buffer)
{
    if (!buffer)
        return WaveResult::InvalidParam;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closed)
        return WaveResult::InvalidHandle;
    if (m_shared->cutter.isQueued(buffer) || m_shared->handedBackHolds(buffer))
        return WaveResult::StillQueued;
    buffer->prepared = false;
    return WaveResult::Ok;
}

WaveResult PulseCaptureDevice::addBuffer(WaveBuffer* buffer)
{
    if (!isValid(buffer))
        return WaveResult::InvalidParam;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closed)
        return WaveResult::InvalidHandle;
    if (!buffer->prepared)
        return WaveResult::Unprepared;
    if (m_shared->cutter.isQueued(buffer) || m_shared->handedBackHolds(buffer))
        return WaveResult::StillQueued;
    if (m_shared->lost)
        return WaveResult::DeviceLost;
    m_shared->cutter.queue(buffer);
    return WaveResult::Ok;
}

namespace {

// Carries a command out on the capture thread: at once when called there, otherwise by
// asking the loop and waiting for its answer.
WaveResult command(PulseCaptureDevice::Shared& shared, Command c)
{
    if (shared.onLoopThread()) {
        if (!shared.loop)
            return WaveResult::DeviceLost;
        return shared.loop->act(c);
    }
    auto request = std::make_shared<Request>(c);
    {
        std::lock_guard lock(shared.mutex);
        if (shared.closed)
            return WaveResult::InvalidHandle;
        if (shared.ended)
            return c == Command::Start ? WaveResult::DeviceLost : WaveResult::Ok;
        shared.requests.push_back(request);
        shared.wake();
    }
    shared.await([&] { return request->done; });
    std::lock_guard lock(shared.mutex);
    return request->result;
}

} // namespace

WaveResult PulseCaptureDevice::start()
{
    return command(*m_shared, Command::Start);
}

WaveResult PulseCaptureDevice::stop()
{
    return command(*m_shared, Command::Stop);
}

WaveResult PulseCaptureDevice::reset()
{
    return command(*m_shared, Command::Reset);
}

WaveResult PulseCaptureDevice::startTicks(std::chrono::milliseconds period, WaveInTick tick, void* instance)
{
    if (!tick || period.count() <= 0)
        return WaveResult::InvalidParam;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closed)
        return WaveResult::InvalidHandle;
    m_shared->tick = tick;
    m_shared->tickInstance = instance;
    m_shared->tickPeriod = period;
    m_shared->nextTick = std::chrono::steady_clock::now() + period;
    // The loop's sleep is bounded by the new tick from its next poll on.
    if (!m_shared->onLoopThread())
        m_shared->wake();
    return WaveResult::Ok;
}

WaveResult PulseCaptureDevice::close()
{
    if (m_shared->onLoopThread())
        return WaveResult::WrongThread;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed)
            return WaveResult::InvalidHandle;
        if (!m_shared->cutter.empty())
            return WaveResult::StillQueued;
        m_shared->closed = true;
        m_shared->capturing = false;
    }
    endThread();
    return WaveResult::Ok;
}

} // namespace platform
