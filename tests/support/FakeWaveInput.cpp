/*
 * Simulates a sound capture device, letting a test decide what is recorded, when, and which calls
 * fail. open() creates a stream with its own callback thread and gives the caller a device object
 * that forwards to it; the input keeps the same stream for the test to drive. Buffers go through
 * prepare and addBuffer into m_queued, are filled by deliver or capture, and come back through the
 * callback on that thread. Those returned by deliver or reset pass through m_jobs first. A mutex
 * per stream guards this state and is released around callbacks and ticks.
 */
#include "support/FakeWaveInput.h"

#include "platform/MessageBoxService.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

using platform::WaveBuffer;
using platform::WaveResult;

// Off the GUI thread no message box needs answering: a wait may block outright.
using platform::onGuiThread;

// The condition is called repeatedly with no lock taken here, so it must do its own locking. Its
// last answer decides, so one that comes true right at the deadline still counts.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    platform::serviceWhileWaiting([&] { return condition() || std::chrono::steady_clock::now() > deadline; });
    return condition();
}

// ---- FakeWaveScript

void FakeWaveScript::failAt(FakeWaveStep step, WaveResult result, int fromCall, int times)
{
    std::lock_guard lock(m_mutex);
    // fromCall counts from now, not from the first call ever. After 2 calls, fromCall 1 and times
    // 1 give firstCall 3: call number 2 passes, number 3 fails and number 4 passes again. A new
    // entry replaces the step's earlier one.
    m_failures[step] = Failure { result, m_calls[step] + fromCall, times };
}

// The call counts stay, so callCount() goes on from where it was and a later failAt() still counts
// from the present call.
void FakeWaveScript::clear()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

WaveResult FakeWaveScript::check(FakeWaveStep step)
{
    std::lock_guard lock(m_mutex);
    // Counted before the lookup, so calls that are made to fail show up in callCount() too. The
    // numbers start at 0.
    const int call = m_calls[step]++;
    const auto found = m_failures.find(step);
    if (found == m_failures.end())
        return WaveResult::Ok;
    const Failure& failure = found->second;
    // A negative times has no upper end: the step fails from firstCall on until clear() or a new
    // failAt().
    if (call >= failure.firstCall && (failure.times < 0 || call < failure.firstCall + failure.times))
        return failure.result;
    return WaveResult::Ok;
}

int FakeWaveScript::callCount(FakeWaveStep step) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_calls.find(step);
    return found == m_calls.end() ? 0 : found->second;
}

// ---- FakeWaveStream

FakeWaveStream::FakeWaveStream(std::shared_ptr<FakeWaveScript> script, int deviceIndex,
    const platform::WaveFormat& format, platform::WaveInCallback callback, void* instance)
    : m_script(std::move(script))
    , m_deviceIndex(deviceIndex)
    , m_format(format)
    , m_callback(callback)
    , m_instance(instance)
{
    // Waiting for the thread to publish its id lets reset() and close() tell whether they run on
    // it. Reset reads the id without the lock, which works because it is written once, before the
    // constructor returns.
    m_thread = std::thread(&FakeWaveStream::callbackLoop, this);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_callbackThreadId != std::thread::id(); });
}

FakeWaveStream::~FakeWaveStream()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_quit = true;
        m_jobs.clear(); // whoever they were for may be gone
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Each round does one thing: a tick that is due, else a buffer from m_jobs, else a buffer filled
// from the capture source. The lock is held throughout, except while waiting and while a tick or
// callback runs.
void FakeWaveStream::callbackLoop()
{
    std::unique_lock lock(m_mutex);
    m_callbackThreadId = std::this_thread::get_id();
    m_changed.notify_all();
    for (;;) {
        const auto capturing = [this] {
            return m_sourceOffset < m_source.size() && m_started && !m_closed && !m_lost && !m_queued.empty();
        };
        const auto ready = [&] { return m_quit || !m_jobs.empty() || capturing(); };
        const auto tickDue = [this] { return m_tick && !m_closed && std::chrono::steady_clock::now() >= m_nextTick; };
        // Between buffers, never beside one, as the real capture thread ticks.
        if (tickDue()) {
            // Copied because startTicks() may install another tick while the lock is released.
            const platform::WaveInTick tick = m_tick;
            void* const instance = m_tickInstance;
            lock.unlock();
            const bool goOn = tick(instance);
            lock.lock();
            // The result applies only if the same tick is still installed; otherwise it would
            // cancel or delay the new one. The period runs from the end of the tick, so a slow
            // tick does not make several fall due at once.
            if (m_tick == tick && m_tickInstance == instance) {
                if (!goOn)
                    m_tick = nullptr;
                m_nextTick = std::chrono::steady_clock::now() + m_tickPeriod;
            }
            continue;
        }
        if (!ready()) {
            // Any change wakes it, new ticks too; the loop looks again.
            if (m_tick && !m_closed)
                m_changed.wait_until(lock, m_nextTick);
            else
                m_changed.wait(lock);
            continue;
        }
        WaveBuffer* buffer = nullptr;
        std::size_t offset = 0;
        if (!m_jobs.empty()) {
            buffer = m_jobs.front();
            m_jobs.pop_front();
        } else if (capturing()) {
            // This thread stands for the capture thread reading the server.
            buffer = m_queued.front();
            m_queued.pop_front();
            offset = m_sourceOffset;
            // Samples are 16 bits, hence the division by 2. With 320-byte buffers, 400 samples go
            // out as 160, 160 and 80, and the last buffer reports 160 bytes recorded.
            const std::size_t samples = std::min<std::size_t>(buffer->length / 2, m_source.size() - offset);
            std::memcpy(buffer->data, m_source.data() + offset, samples * 2);
            buffer->bytesRecorded = static_cast<std::uint32_t>(samples * 2);
            buffer->done = true;
            buffer->queued = false;
            m_sourceOffset += samples;
        } else {
            return; // quit, and everything handed back went through the callback
        }
        // The buffer is now in neither m_queued nor m_jobs; this flag is what tells capture() that
        // it is still on its way.
        m_inCallback = true;
        const std::function<void(std::size_t)> before = buffer && offset < m_source.size() ? m_beforeBuffer : nullptr;
        // The callback may call addBuffer() or reset(), which take this mutex, so holding it here
        // would deadlock. The hook is copied above because capture() may clear the member
        // meanwhile if the stream is lost.
        lock.unlock();
        if (before)
            before(offset);
        m_callback(m_instance, buffer);
        lock.lock();
        m_inCallback = false;
        ++m_returned;
        m_changed.notify_all();
    }
}

// The audio is not copied, so it must stay valid until this returns. The samples go out only as
// fast as buffers are queued on a started stream. The wait blocks outright and, unlike feed(),
// answers no message box on the GUI thread. False means the stream was closed or lost before all
// samples had been put into buffers.
bool FakeWaveStream::capture(std::span<const std::int16_t> audio, std::function<void(std::size_t offset)> beforeBuffer)
{
    std::unique_lock lock(m_mutex);
    m_source = audio;
    m_sourceOffset = 0;
    m_beforeBuffer = std::move(beforeBuffer);
    m_changed.notify_all();
    m_changed.wait(lock, [this] {
        return m_closed || m_lost || (m_sourceOffset >= m_source.size() && m_jobs.empty() && !m_inCallback);
    });
    // Has to be worked out before the source is emptied, or it would come out true for a capture
    // that was cut short.
    const bool whole = m_sourceOffset >= m_source.size();
    m_source = {};
    m_beforeBuffer = nullptr;
    return whole;
}

bool FakeWaveStream::deliver(std::span<const std::int16_t> samples)
{
    return deliverBytes(samples.data(), samples.size_bytes());
}

// Fills the oldest queued buffer and returns without waiting for the callback; waitIdle() does
// that. Whatever exceeds the buffer is dropped: 640 bytes into a 320-byte buffer record 320. False
// means nothing was taken, because the stream is closed, lost or not started, or has no buffer
// queued.
bool FakeWaveStream::deliverBytes(const void* data, std::size_t bytes, bool done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_lost || !m_started || m_queued.empty())
            return false;
        WaveBuffer* buffer = m_queued.front();
        m_queued.pop_front();
        const std::size_t length = std::min<std::size_t>(bytes, buffer->length);
        // With zero bytes the data pointer may be null, which memcpy does not allow even for a
        // length of zero.
        if (length > 0)
            std::memcpy(buffer->data, data, length);
        buffer->bytesRecorded = static_cast<std::uint32_t>(length);
        buffer->done = done;
        buffer->queued = false;
        m_jobs.push_back(buffer);
    }
    m_changed.notify_all();
    return true;
}

// The timeout applies to each of the two waits, so the whole can take about twice as long. If no
// buffer turns up in time, nothing is delivered.
bool FakeWaveStream::feed(std::span<const std::int16_t> samples, std::chrono::milliseconds timeout)
{
    return waitForQueuedBuffer(timeout) && deliver(samples) && waitIdle(timeout);
}

bool FakeWaveStream::waitForQueuedBuffer(std::chrono::milliseconds timeout)
{
    // The GUI thread must not block here, since a callback may be waiting for it to answer a
    // message box. Other threads sleep until addBuffer() notifies them.
    if (!onGuiThread()) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return !m_queued.empty(); });
    }
    return waitUntil(
        [this] {
            std::lock_guard lock(m_mutex);
            return !m_queued.empty();
        },
        timeout);
}

bool FakeWaveStream::waitIdle(std::chrono::milliseconds timeout)
{
    if (!onGuiThread()) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return idleLocked(); });
    }
    return waitUntil(
        [this] {
            std::lock_guard lock(m_mutex);
            return idleLocked();
        },
        timeout);
}

// Once set, reset() returns while its buffers may still be on their way through the callback.
void FakeWaveStream::returnFromResetAtOnce(bool atOnce)
{
    std::lock_guard lock(m_mutex);
    m_resetAtOnce = atOnce;
}

// Queued buffers stay queued until reset() or abandon(). From here on start() and addBuffer()
// report DeviceLost, while stop(), reset() and close() still work.
void FakeWaveStream::lose()
{
    std::lock_guard lock(m_mutex);
    m_lost = true;
    m_started = false;
}

int FakeWaveStream::queuedCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queued.size());
}

bool FakeWaveStream::isStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

bool FakeWaveStream::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool FakeWaveStream::callbackBusy() const
{
    std::lock_guard lock(m_mutex);
    return !idleLocked();
}

// Counts buffers that have been through the callback; ticks are not included.
int FakeWaveStream::callbacksReturned() const
{
    std::lock_guard lock(m_mutex);
    return m_returned;
}

// Only prepare() and unprepare() change this set. Reset and close leave it alone, so a count above
// zero after close shows buffers that were not unprepared.
int FakeWaveStream::preparedCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_prepared.size());
}

WaveResult FakeWaveStream::prepare(WaveBuffer* buffer)
{
    // The script comes first and outside the stream's lock: a scripted failure wins over the
    // argument checks and leaves the buffer untouched.
    const WaveResult scripted = m_script->check(FakeWaveStep::Prepare);
    if (scripted != WaveResult::Ok)
        return scripted;
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return WaveResult::InvalidHandle;
    if (!buffer || !buffer->data || buffer->length == 0)
        return WaveResult::InvalidParam;
    m_prepared.insert(buffer);
    buffer->prepared = true;
    buffer->done = false;
    return WaveResult::Ok;
}

WaveResult FakeWaveStream::unprepare(WaveBuffer* buffer)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return WaveResult::InvalidHandle;
    if (!buffer)
        return WaveResult::InvalidParam;
    // The queued flag alone is not enough: deliver and reset clear it when they move a buffer to
    // m_jobs, where the callback has yet to see it. Inside its own callback a buffer is in neither
    // place, so it can be unprepared or added again there.
    if (buffer->queued || std::find(m_jobs.begin(), m_jobs.end(), buffer) != m_jobs.end())
        return WaveResult::StillQueued;
    m_prepared.erase(buffer);
    buffer->prepared = false;
    return WaveResult::Ok;
}

WaveResult FakeWaveStream::addBuffer(WaveBuffer* buffer)
{
    const WaveResult scripted = m_script->check(FakeWaveStep::AddBuffer);
    if (scripted != WaveResult::Ok)
        return scripted;
    std::unique_lock lock(m_mutex);
    if (m_closed)
        return WaveResult::InvalidHandle;
    if (m_lost)
        return WaveResult::DeviceLost;
    if (!buffer || !buffer->data || buffer->length == 0)
        return WaveResult::InvalidParam;
    if (!m_prepared.count(buffer))
        return WaveResult::Unprepared;
    if (buffer->queued || std::find(m_jobs.begin(), m_jobs.end(), buffer) != m_jobs.end())
        return WaveResult::StillQueued;
    buffer->queued = true;
    buffer->done = false;
    // Cleared so that a buffer which reset() hands back unfilled reports no data rather than the
    // length of its previous use.
    buffer->bytesRecorded = 0;
    m_queued.push_back(buffer);
    lock.unlock();
    m_changed.notify_all();
    return WaveResult::Ok;
}

WaveResult FakeWaveStream::start()
{
    const WaveResult scripted = m_script->check(FakeWaveStep::Start);
    if (scripted != WaveResult::Ok)
        return scripted;
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return WaveResult::InvalidHandle;
    if (m_lost)
        return WaveResult::DeviceLost;
    m_started = true;
    return WaveResult::Ok;
}

// Only pauses: queued buffers stay where they are and can be filled after another start(). Getting
// them back takes reset().
WaveResult FakeWaveStream::stop()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return WaveResult::InvalidHandle;
    m_started = false;
    return WaveResult::Ok;
}

WaveResult FakeWaveStream::reset()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return WaveResult::InvalidHandle;
        m_started = false;
        // Even a lost stream hands its buffers back, done, with what they hold (nothing).
        for (WaveBuffer* buffer : m_queued) {
            buffer->queued = false;
            buffer->done = true;
            // Sent through m_jobs rather than called back from here, so that buffers return on the
            // callback thread, in queue order and behind those already delivered.
            m_jobs.push_back(buffer);
        }
        m_queued.clear();
    }
    m_changed.notify_all();
    // Like the real layer: back from reset, every handed-back buffer has been through the
    // callback (which cannot wait for itself).
    bool atOnce = false;
    {
        std::lock_guard lock(m_mutex);
        atOnce = m_resetAtOnce;
    }
    // The lock must be free during this wait, because both the predicate and the callback thread
    // need it.
    if (!atOnce && std::this_thread::get_id() != m_callbackThreadId)
        platform::serviceWhileWaiting([this] {
            std::lock_guard lock(m_mutex);
            return idleLocked();
        });
    return WaveResult::Ok;
}

// Unlike close(), this works with buffers still queued and drops them, and those in m_jobs,
// without a callback. A callback already running is waited for, so none runs after this returns.
void FakeWaveStream::abandon()
{
    {
        std::lock_guard lock(m_mutex);
        // After a successful close() the device's destructor still comes here; the thread has been
        // joined and nothing is left to do.
        if (m_quit)
            return;
        m_closed = true;
        m_started = false;
        for (WaveBuffer* buffer : m_queued)
            buffer->queued = false;
        m_queued.clear();
        m_jobs.clear();
    }
    m_changed.notify_all();
    platform::serviceWhileWaiting([this] {
        std::lock_guard lock(m_mutex);
        return idleLocked();
    });
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Replaces a tick already installed. The first one comes a full period from now, and the
// notification is needed because the callback thread may be in a wait without a time limit.
WaveResult FakeWaveStream::startTicks(std::chrono::milliseconds period, platform::WaveInTick tick, void* instance)
{
    if (!tick || period.count() <= 0)
        return WaveResult::InvalidParam;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return WaveResult::InvalidHandle;
        m_tick = tick;
        m_tickInstance = instance;
        m_tickPeriod = period;
        m_nextTick = std::chrono::steady_clock::now() + period;
    }
    m_changed.notify_all();
    return WaveResult::Ok;
}

WaveResult FakeWaveStream::close()
{
    {
        std::lock_guard lock(m_mutex);
        // This thread would be joining itself further down.
        if (std::this_thread::get_id() == m_callbackThreadId)
            return WaveResult::WrongThread;
        if (m_closed)
            return WaveResult::InvalidHandle;
        // The caller has to call reset() first. Unpreparing belongs before close as well, since it
        // gives InvalidHandle afterwards.
        if (!m_queued.empty())
            return WaveResult::StillQueued;
        m_closed = true;
        m_started = false;
    }
    // Closed but not yet quitting: the thread still passes the buffers left in m_jobs through the
    // callback. Only then is it told to end, so no callback comes after close() returns.
    platform::serviceWhileWaiting([this] {
        std::lock_guard lock(m_mutex);
        return idleLocked();
    });
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return WaveResult::Ok;
}

// ---- FakeWaveInDevice

namespace {

// The handle that the code under test owns. It shares the stream with FakeWaveInput, so a test can
// still look at the stream after the handle is gone.
class FakeWaveInDevice final : public platform::WaveInDevice {
public:
    explicit FakeWaveInDevice(std::shared_ptr<FakeWaveStream> stream)
        : m_stream(std::move(stream))
    {
    }
    // Released without close: queued buffers are forgotten untouched, as the real layer does.
    ~FakeWaveInDevice() override { m_stream->abandon(); }
    WaveResult prepare(WaveBuffer* buffer) override { return m_stream->prepare(buffer); }
    WaveResult unprepare(WaveBuffer* buffer) override { return m_stream->unprepare(buffer); }
    WaveResult addBuffer(WaveBuffer* buffer) override { return m_stream->addBuffer(buffer); }
    WaveResult start() override { return m_stream->start(); }
    WaveResult stop() override { return m_stream->stop(); }
    WaveResult reset() override { return m_stream->reset(); }
    WaveResult close() override { return m_stream->close(); }
    WaveResult startTicks(std::chrono::milliseconds period, platform::WaveInTick tick, void* instance) override
    {
        return m_stream->startTicks(period, tick, instance);
    }

private:
    std::shared_ptr<FakeWaveStream> m_stream;
};

} // namespace

// ---- FakeWaveInput

// What the input and its watches share.
struct FakeWaveInput::Watching {
    std::mutex mutex;
    // Until offerWatch() sets this, watchDevices() returns null, as if the platform had no way to
    // watch.
    bool offered = false;
    bool watching = true;
    platform::DeviceWatchCallback callback; // of the live watch
};

namespace {

class FakeDeviceWatch final : public platform::DeviceWatch {
public:
    explicit FakeDeviceWatch(std::shared_ptr<FakeWaveInput::Watching> watching)
        : m_watching(std::move(watching))
    {
    }
    // Callbacks run with this mutex held, so the destructor waits for one in progress and none
    // follows. For the same reason a callback must not destroy its watch or call isWatching(): it
    // would wait for itself.
    ~FakeDeviceWatch() override
    {
        std::lock_guard lock(m_watching->mutex);
        m_watching->callback = nullptr;
    }
    FakeDeviceWatch(const FakeDeviceWatch&) = delete;
    FakeDeviceWatch& operator=(const FakeDeviceWatch&) = delete;

    bool isWatching() const override
    {
        std::lock_guard lock(m_watching->mutex);
        return m_watching->watching;
    }

private:
    std::shared_ptr<FakeWaveInput::Watching> m_watching;
};

} // namespace

FakeWaveInput::FakeWaveInput(QStringList devices)
    : m_script(std::make_shared<FakeWaveScript>())
    , m_watching(std::make_shared<Watching>())
    , m_devices(std::move(devices))
{
}

FakeWaveInput::~FakeWaveInput() = default;

void FakeWaveInput::setDevices(const QStringList& devices)
{
    {
        std::lock_guard lock(m_mutex);
        m_devices = devices;
    }
    // Called after m_mutex is released, so that the callback, which runs on this thread, can list
    // the devices again. Indexes keep their old meaning until deviceCount() takes a new snapshot.
    tellWatch();
}

void FakeWaveInput::offerWatch()
{
    std::lock_guard lock(m_watching->mutex);
    m_watching->offered = true;
}

void FakeWaveInput::setWatching(bool watching)
{
    // A watch that lapses says so; one that comes back says to look.
    std::lock_guard lock(m_watching->mutex);
    m_watching->watching = watching;
    if (m_watching->callback)
        m_watching->callback(watching);
}

void FakeWaveInput::tellWatch()
{
    std::lock_guard lock(m_watching->mutex);
    // Changes during a lapse go unannounced; setWatching(true) makes up for them by calling the
    // callback itself.
    if (m_watching->callback && m_watching->watching)
        m_watching->callback(true);
}

std::unique_ptr<platform::DeviceWatch> FakeWaveInput::watchDevices(platform::DeviceWatchCallback changed)
{
    std::lock_guard lock(m_watching->mutex);
    if (!m_watching->offered)
        return nullptr;
    m_watching->callback = std::move(changed);
    return std::make_unique<FakeDeviceWatch>(m_watching);
}

void FakeWaveInput::failAt(FakeWaveStep step, WaveResult result, int fromCall, int times)
{
    m_script->failAt(step, result, fromCall, times);
}

// Goes by position in the list, not by device: after a new listing the same index fails, whichever
// device is there. It lasts until clearFailures().
void FakeWaveInput::failCaps(int index)
{
    std::lock_guard lock(m_mutex);
    m_capsFailures.insert(index);
}

void FakeWaveInput::clearFailures()
{
    m_script->clear();
    std::lock_guard lock(m_mutex);
    m_capsFailures.clear();
}

int FakeWaveInput::callCount(FakeWaveStep step) const
{
    return m_script->callCount(step);
}

// Counts successful opens, including those of streams closed since, because open() adds to the
// list and close does not take away.
int FakeWaveInput::openCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_streams.size());
}

// Numbered from 0 in the order of opening; a negative n gives the latest. Null when there is no
// such stream.
std::shared_ptr<FakeWaveStream> FakeWaveInput::stream(int n) const
{
    std::lock_guard lock(m_mutex);
    if (m_streams.empty())
        return nullptr;
    if (n < 0)
        return m_streams.back();
    return n < static_cast<int>(m_streams.size()) ? m_streams[static_cast<std::size_t>(n)] : nullptr;
}

int FakeWaveInput::listings() const
{
    std::lock_guard lock(m_mutex);
    return m_listings;
}

// Takes the snapshot that deviceCaps(), queryFormat() and open() index into. Before the first call
// it is empty and any index is refused.
int FakeWaveInput::deviceCount()
{
    std::lock_guard lock(m_mutex);
    ++m_listings;
    m_snapshot = m_devices;
    return static_cast<int>(m_snapshot.size());
}

std::optional<platform::WaveDeviceCaps> FakeWaveInput::deviceCaps(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_snapshot.size() || m_capsFailures.count(index))
        return std::nullopt;
    // "description@identity"; without an "@" the description names the device.
    const QString& entry = m_snapshot.at(index);
    // Split at the last "@", so a description may contain one: "Line@2@usb" gives "Line@2" and
    // "usb".
    const qsizetype at = entry.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return platform::WaveDeviceCaps { entry, entry };
    return platform::WaveDeviceCaps { entry.left(at), entry.mid(at + 1) };
}

// The format is not looked at; only the script and the index decide.
WaveResult FakeWaveInput::queryFormat(int index, const platform::WaveFormat&)
{
    const WaveResult scripted = m_script->check(FakeWaveStep::Query);
    if (scripted != WaveResult::Ok)
        return scripted;
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < m_snapshot.size() ? WaveResult::Ok : WaveResult::BadDeviceId;
}

WaveResult FakeWaveInput::open(int index, const platform::WaveFormat& format, platform::WaveInCallback callback,
    void* instance, std::unique_ptr<platform::WaveInDevice>* device)
{
    const WaveResult scripted = m_script->check(FakeWaveStep::Open);
    if (scripted != WaveResult::Ok)
        return scripted;
    if (!callback || !device)
        return WaveResult::InvalidParam;
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_snapshot.size())
        return WaveResult::BadDeviceId;
    // The constructor waits for the new thread while m_mutex is held. That cannot deadlock, as the
    // thread needs only the stream's own mutex to report its id.
    auto stream = std::make_shared<FakeWaveStream>(m_script, index, format, callback, instance);
    m_streams.push_back(stream);
    *device = std::make_unique<FakeWaveInDevice>(stream);
    return WaveResult::Ok;
}

} // namespace testsupport
