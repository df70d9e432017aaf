/*
 * Keeps a whole playback layer in memory. Opening a device adds a stream, and every call on that
 * device, its destruction included, goes through one switch that changes the stream's queue and
 * the header flags under the shared mutex. Test code then takes chunks off the queues, which
 * records their bytes as played and hands the headers to the stream's callback. Callbacks run on a
 * separate thread with the mutex released, and the caller waits until they have returned. Streams
 * stay in the list after closing, so the counters can still look at them.
 */
#include "support/FakeWaveOutput.h"

#include <algorithm>
#include <thread>

using platform::WaveOutHeader;
using platform::WaveResult;

namespace testsupport {

namespace {
enum Call { kPrepare, kUnprepare, kWrite, kReset, kVolume, kClose, kDestroy };
}

// The queue holds the caller's headers by pointer, oldest first, so a header must stay alive until
// it is handed back or its device is destroyed.
struct FakeWaveOutput::Stream {
    platform::WaveOutCallback callback = nullptr;
    void* instance = nullptr;
    std::deque<WaveOutHeader*> queue;
    bool closed = false;
};

namespace {

// Keeps no state of its own: each call is forwarded with its call code. It refers to the fake that
// opened it, so it must be destroyed before that fake, as its destructor still calls in. The plain
// stream pointer stays valid because the fake never removes a stream.
class FakeDevice final : public platform::WaveOutDevice {
public:
    FakeDevice(FakeWaveOutput& owner, FakeWaveOutput::Stream* stream)
        : m_owner(owner)
        , m_stream(stream)
    {
    }
    ~FakeDevice() override { m_owner.deviceCall(m_stream, kDestroy, nullptr, 0); }
    WaveResult prepare(WaveOutHeader* h) override { return m_owner.deviceCall(m_stream, kPrepare, h, 0); }
    WaveResult unprepare(WaveOutHeader* h) override { return m_owner.deviceCall(m_stream, kUnprepare, h, 0); }
    WaveResult write(WaveOutHeader* h) override { return m_owner.deviceCall(m_stream, kWrite, h, 0); }
    WaveResult reset() override { return m_owner.deviceCall(m_stream, kReset, nullptr, 0); }
    WaveResult setVolume(std::uint16_t v) override { return m_owner.deviceCall(m_stream, kVolume, nullptr, v); }
    WaveResult close() override { return m_owner.deviceCall(m_stream, kClose, nullptr, 0); }

private:
    FakeWaveOutput& m_owner;
    FakeWaveOutput::Stream* m_stream;
};

} // namespace

FakeWaveOutput::FakeWaveOutput(QStringList names)
    : m_names(std::move(names))
{
}

int FakeWaveOutput::deviceCount()
{
    std::lock_guard lock(m_mutex);
    return int(m_names.size());
}

std::optional<platform::WaveDeviceCaps> FakeWaveOutput::deviceCaps(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_names.size())
        return std::nullopt;
    return platform::WaveDeviceCaps { m_names[index], {} };
}

WaveResult FakeWaveOutput::open(int index, const platform::WaveFormat& format, platform::WaveOutCallback callback,
    void* instance, std::unique_ptr<platform::WaveOutDevice>* device)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_names.size())
        return WaveResult::BadDeviceId;
    // A scripted failure is used up by the first open that gets this far: the exchange returns it
    // and sets Ok again, so the following open succeeds. An index out of range is answered before
    // this and leaves the failure waiting.
    if (m_openFailure != WaveResult::Ok)
        return std::exchange(m_openFailure, WaveResult::Ok);
    auto stream = std::make_shared<Stream>();
    stream->callback = callback;
    stream->instance = instance;
    m_streams.push_back(stream);
    m_opens.push_back({ index, format });
    *device = std::make_unique<FakeDevice>(*this, stream.get());
    return WaveResult::Ok;
}

// Must be called without the mutex held. The callback may call back into the fake from its own
// thread, and even a recursive mutex would block that thread while this one holds the lock and
// waits in join.
void FakeWaveOutput::deliver(Stream* stream, std::vector<WaveOutHeader*> headers)
{
    // The callback runs on another thread, as the real layer's does; we wait for it.
    std::thread thread([stream, headers] {
        for (WaveOutHeader* h : headers)
            stream->callback(stream->instance, h);
    });
    thread.join();
}

WaveResult FakeWaveOutput::deviceCall(Stream* stream, int call, WaveOutHeader* header, std::uint16_t value)
{
    std::vector<WaveOutHeader*> handed;
    {
        std::lock_guard lock(m_mutex);
        // Comes before the closed check, so destroying a device after close() is fine. Chunks
        // still queued are forgotten: their flags stay as they are and no callback runs.
        if (call == kDestroy) {
            stream->closed = true;
            stream->queue.clear();
            return WaveResult::Ok;
        }
        if (stream->closed)
            return WaveResult::InvalidHandle;
        switch (call) {
        case kPrepare:
            header->flags = header->flags | platform::kWaveOutPrepared;
            return WaveResult::Ok;
        case kUnprepare:
            // A header still in the queue can't be unprepared. Both completion and reset take it
            // out before the callback runs, so the callback itself may unprepare it.
            if (std::find(stream->queue.begin(), stream->queue.end(), header) != stream->queue.end())
                return WaveResult::StillQueued;
            header->flags = header->flags & ~std::uint32_t(platform::kWaveOutPrepared);
            return WaveResult::Ok;
        case kWrite:
            if (!(header->flags & platform::kWaveOutPrepared))
                return WaveResult::Unprepared;
            // Clears the done flag left by an earlier round and keeps the prepared flag, so a
            // header that came back can be written again without a new prepare.
            header->flags = (header->flags & ~std::uint32_t(platform::kWaveOutDone)) | platform::kWaveOutQueued;
            stream->queue.push_back(header);
            return WaveResult::Ok;
        case kVolume:
            m_volumes.push_back(value);
            return WaveResult::Ok;
        case kClose:
            if (!stream->queue.empty())
                return WaveResult::StillQueued;
            stream->closed = true;
            return WaveResult::Ok;
        case kReset:
            // Counted before the scripted failure is looked at, so a failing reset counts too. It
            // leaves the queue untouched, and the next reset hands the chunks back.
            ++m_resets;
            if (m_resetFailure != WaveResult::Ok)
                return std::exchange(m_resetFailure, WaveResult::Ok);
            // Chunks handed back here are marked done just like completed ones, but their bytes
            // aren't added to the played data.
            for (WaveOutHeader* h : stream->queue) {
                h->flags = (h->flags & ~std::uint32_t(platform::kWaveOutQueued)) | platform::kWaveOutDone;
                handed.push_back(h);
            }
            stream->queue.clear();
            break;
        default:
            return WaveResult::InvalidParam;
        }
    }
    deliver(stream, handed);
    return WaveResult::Ok;
}

bool FakeWaveOutput::completeOne()
{
    Stream* stream = nullptr;
    WaveOutHeader* header = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Streams are searched in the order they were opened: with chunks waiting on two open
        // streams, the first stream is emptied before the second gets its turn.
        for (auto& s : m_streams) {
            if (!s->closed && !s->queue.empty()) {
                stream = s.get();
                header = s->queue.front();
                s->queue.pop_front();
                break;
            }
        }
        if (!header)
            return false;
        // The bytes are copied before the callback runs, because the callback may refill or
        // release the buffer.
        m_played.insert(m_played.end(), header->data, header->data + header->length);
        header->flags = (header->flags & ~std::uint32_t(platform::kWaveOutQueued)) | platform::kWaveOutDone;
    }
    deliver(stream, { header });
    return true;
}

void FakeWaveOutput::completeAll()
{
    // Each pass looks at the queues afresh, so chunks that a callback writes during completion are
    // played as well.
    while (completeOne()) { }
}

std::vector<char> FakeWaveOutput::played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

std::vector<FakeWaveOutput::Opened> FakeWaveOutput::opens() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}

std::vector<std::uint16_t> FakeWaveOutput::volumes() const
{
    std::lock_guard lock(m_mutex);
    return m_volumes;
}

int FakeWaveOutput::queued() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& s : m_streams)
        n += s->closed ? 0 : int(s->queue.size());
    return n;
}

int FakeWaveOutput::resets() const
{
    std::lock_guard lock(m_mutex);
    return m_resets;
}

int FakeWaveOutput::openDevices() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_streams.begin(), m_streams.end(), [](const auto& s) { return !s->closed; }));
}

void FakeWaveOutput::failOpen(WaveResult result)
{
    std::lock_guard lock(m_mutex);
    m_openFailure = result;
}

void FakeWaveOutput::failReset(WaveResult result)
{
    std::lock_guard lock(m_mutex);
    m_resetFailure = result;
}

} // namespace testsupport
