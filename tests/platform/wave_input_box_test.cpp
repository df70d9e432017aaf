#include "platform/PulseWaveInput.h"

#include "support/MessageBoxRecorder.h"
#include "support/VirtualBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using platform::WaveBuffer;
using platform::WaveFormat;
using platform::WaveInDevice;
using platform::WaveResult;

namespace {

const QString kBoxName = QStringLiteral("USB Audio Device");

WaveFormat mono(std::uint32_t rate)
{
    WaveFormat f;
    f.samplesPerSec = rate;
    f.avgBytesPerSec = rate * 2;
    return f;
}

// Polls until done() holds; the bound is generous for a loaded machine.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The first capture device whose description contains the box's name, -1 without one.
int findBox(platform::WaveInput& input)
{
    const int count = input.deviceCount();
    for (int i = 0; i < count; ++i) {
        const auto caps = input.deviceCaps(i);
        if (caps && caps->productName.contains(kBoxName))
            return i;
    }
    return -1;
}

// A sequence with no repeats over its length, so finding it proves order and content.
std::vector<std::int16_t> noisePattern(std::size_t samples)
{
    std::vector<std::int16_t> out(samples);
    std::uint32_t x = 2463534242u;
    for (auto& s : out) {
        x = x * 1664525u + 1013904223u;
        s = std::int16_t(x >> 16);
        if (s == 0)
            s = 1;
    }
    return out;
}

std::uint32_t levelOf(const char* data, std::size_t bytes)
{
    const std::size_t n = bytes / 2;
    if (n == 0)
        return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        sum += std::uint32_t(s < 0 ? -std::int32_t(s) : s);
    }
    return std::uint32_t(sum / n);
}

// A client of the layer: its buffers, what came back through the callback, and
// (like the level meter) re-queueing from the callback itself.
class Capture {
public:
    Capture(std::size_t bufferBytes, std::size_t count = 3)
        : m_blocks(count, std::vector<char>(bufferBytes))
        , m_buffers(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            m_buffers[i].data = m_blocks[i].data();
            m_buffers[i].length = std::uint32_t(bufferBytes);
            m_buffers[i].user = i;
        }
    }

    ~Capture() { release(); }

    WaveResult open(int index, const WaveFormat& format)
    {
        return platform::systemWaveInput().open(index, format, &Capture::callback, this, &device);
    }

    bool queueAll()
    {
        for (WaveBuffer& b : m_buffers) {
            if (device->prepare(&b) != WaveResult::Ok || device->addBuffer(&b) != WaveResult::Ok)
                return false;
        }
        return true;
    }

    // Open, queue, start: true when all three worked.
    bool begin(int index, const WaveFormat& format)
    {
        return open(index, format) == WaveResult::Ok && queueAll() && device->start() == WaveResult::Ok;
    }

    // The owner's clean-up: reset, every buffer unprepared, close. The first answer that
    // was not Ok, else Ok; the device is gone either way.
    WaveResult release()
    {
        if (!device)
            return WaveResult::Ok;
        requeue = false;
        WaveResult first = device->reset();
        auto keep = [&first](WaveResult answer) {
            if (first == WaveResult::Ok)
                first = answer;
        };
        for (WaveBuffer& b : m_buffers)
            keep(device->unprepare(&b));
        keep(device->close());
        device.reset();
        return first;
    }

    struct Returned {
        std::uintptr_t user;
        std::uint32_t bytes;
        bool done;
        bool queued;
    };

    std::vector<Returned> returned() const
    {
        std::lock_guard lock(m_mutex);
        return m_returned;
    }

    std::vector<char> stream() const
    {
        std::lock_guard lock(m_mutex);
        return m_stream;
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_returned.size();
    }

    std::uint32_t maxLevel() const
    {
        std::lock_guard lock(m_mutex);
        return m_maxLevel;
    }

    WaveBuffer& buffer(std::size_t i) { return m_buffers[i]; }

    std::unique_ptr<WaveInDevice> device;
    std::atomic<bool> requeue { true };
    std::atomic<int> requeueFailures { 0 };
    std::function<void(WaveBuffer*)> onBuffer; // extra work inside the callback

private:
    static void callback(void* instance, WaveBuffer* buffer) { static_cast<Capture*>(instance)->handle(buffer); }

    void handle(WaveBuffer* buffer)
    {
        {
            std::lock_guard lock(m_mutex);
            m_returned.push_back({ buffer->user, buffer->bytesRecorded, buffer->done, buffer->queued });
            m_stream.insert(m_stream.end(), buffer->data, buffer->data + buffer->bytesRecorded);
            m_maxLevel = std::max(m_maxLevel, levelOf(buffer->data, buffer->bytesRecorded));
        }
        if (onBuffer)
            onBuffer(buffer);
        if (requeue && device->addBuffer(buffer) != WaveResult::Ok)
            ++requeueFailures;
    }

    std::vector<std::vector<char>> m_blocks;
    std::vector<WaveBuffer> m_buffers;
    mutable std::mutex m_mutex;
    std::vector<Returned> m_returned;
    std::vector<char> m_stream;
    std::uint32_t m_maxLevel = 0;
};

class WaveInputBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        ASSERT_TRUE(testsupport::vboxFlush());
        m_box = findBox(platform::systemWaveInput());
        ASSERT_GE(m_box, 0) << "no capture device described " << qPrintable(kBoxName);
    }

    // Whatever a test did, the next one finds the box plugged in.
    void TearDown() override { EXPECT_TRUE(testsupport::vboxReplug()); }

    int m_box = -1;
};

} // namespace

TEST_F(WaveInputBox, ListsTheBoxOnceAndNoMonitors)
{
    auto& input = platform::systemWaveInput();
    const int count = input.deviceCount();
    int boxes = 0;
    for (int i = 0; i < count; ++i) {
        const auto caps = input.deviceCaps(i);
        ASSERT_TRUE(caps);
        // The box's sink has a monitor "Monitor of USB Audio Device": it must not count.
        EXPECT_FALSE(caps->productName.startsWith("Monitor of")) << qPrintable(caps->productName);
        boxes += caps->productName.contains(kBoxName) ? 1 : 0;
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(input.deviceCaps(count).has_value());
    EXPECT_EQ(input.queryFormat(m_box, mono(16000)), WaveResult::Ok);
    EXPECT_EQ(input.queryFormat(m_box, mono(22050)), WaveResult::Ok);
    WaveFormat eightBit = mono(16000);
    eightBit.bitsPerSample = 8;
    EXPECT_EQ(input.queryFormat(m_box, eightBit), WaveResult::BadFormat);
    EXPECT_EQ(input.queryFormat(count, mono(16000)), WaveResult::BadDeviceId);
}

TEST_F(WaveInputBox, CapturesThePlayedSamplesExactlyInWholeBuffers)
{
    Capture capture(3200);
    ASSERT_TRUE(capture.begin(m_box, mono(16000)));
    // The box's input only runs while someone captures: play once buffers flow.
    ASSERT_TRUE(eventually([&] { return capture.count() >= 2; }));

    const std::vector<std::int16_t> played = noisePattern(16000 * 3 / 2 + 123);
    ASSERT_TRUE(testsupport::vboxPlay(played, true));
    const auto* first = reinterpret_cast<const char*>(played.data());
    const std::vector<char> wanted(first, first + played.size() * 2);
    auto found = [&] {
        const std::vector<char> got = capture.stream();
        return std::search(got.begin(), got.end(), wanted.begin(), wanted.end()) != got.end();
    };
    EXPECT_TRUE(eventually(found)) << "the played samples never appeared whole and in order";

    capture.release();
    const auto returned = capture.returned();
    // Every buffer but those handed back by the final reset came back full and done.
    ASSERT_GT(returned.size(), 3u);
    for (std::size_t i = 0; i + 3 < returned.size(); ++i) {
        EXPECT_EQ(returned[i].bytes, 3200u) << "buffer " << i;
        EXPECT_TRUE(returned[i].done);
        EXPECT_FALSE(returned[i].queued);
        EXPECT_EQ(returned[i].user, i % 3) << "buffers must come back in queue order";
    }
    EXPECT_EQ(capture.requeueFailures, 0);
}

// What the next test hears must not be the rest of this one's sound.
TEST_F(WaveInputBox, AFlushedBoxFallsSilentAndKeepsNothingQueued)
{
    Capture capture(3200);
    ASSERT_TRUE(capture.begin(m_box, mono(16000)));
    ASSERT_TRUE(eventually([&] { return capture.count() >= 2; }));
    // One sound playing when the flush comes, one queued behind it.
    ASSERT_TRUE(testsupport::vboxPlay(noisePattern(std::size_t { 16000 } * 3), false));
    ASSERT_TRUE(testsupport::vboxPlay(noisePattern(std::size_t { 16000 } * 20), false));
    auto heard = [&](std::size_t from) {
        const std::vector<char> got = capture.stream();
        return std::any_of(
            got.begin() + std::ptrdiff_t(std::min(from, got.size())), got.end(), [](char byte) { return byte != 0; });
    };
    ASSERT_TRUE(eventually([&] { return heard(0); })) << "the noise never reached the capture";

    ASSERT_TRUE(testsupport::vboxFlush());
    // A block or two may still be on its way; after that, only silence.
    const std::size_t flushedAt = capture.stream().size();
    const std::size_t second = 32000;
    ASSERT_TRUE(eventually([&] { return capture.stream().size() >= flushedAt + 3 * second; }));
    EXPECT_FALSE(heard(flushedAt + second)) << "sound went on after the flush";
}

TEST_F(WaveInputBox, ResetHandsBackEveryQueuedBufferBeforeItReturns)
{
    // The first buffer fills in 0.1 s; the two long ones cannot fill before the reset.
    Capture capture(3200);
    std::vector<char> longBlock1(320000), longBlock2(320000);
    capture.requeue = false;
    ASSERT_EQ(capture.open(m_box, mono(16000)), WaveResult::Ok);
    WaveInDevice& device = *capture.device;
    WaveBuffer& short0 = capture.buffer(0);
    WaveBuffer& long1 = capture.buffer(1);
    WaveBuffer& long2 = capture.buffer(2);
    long1.data = longBlock1.data();
    long1.length = std::uint32_t(longBlock1.size());
    long2.data = longBlock2.data();
    long2.length = std::uint32_t(longBlock2.size());

    // The rules that keep a buffer from being freed or queued twice while in use.
    EXPECT_EQ(device.addBuffer(&short0), WaveResult::Unprepared);
    ASSERT_TRUE(capture.queueAll());
    EXPECT_EQ(device.addBuffer(&short0), WaveResult::StillQueued);
    EXPECT_EQ(device.unprepare(&long1), WaveResult::StillQueued);
    EXPECT_EQ(device.close(), WaveResult::StillQueued);
    EXPECT_EQ(device.addBuffer(nullptr), WaveResult::InvalidParam);

    ASSERT_EQ(device.start(), WaveResult::Ok);
    ASSERT_TRUE(eventually([&] { return capture.count() == 1; }));
    ASSERT_EQ(device.reset(), WaveResult::Ok);

    // reset() waited for the callbacks: no polling needed here.
    const auto returned = capture.returned();
    ASSERT_EQ(returned.size(), 3u);
    EXPECT_EQ(returned[0].user, 0u);
    EXPECT_EQ(returned[0].bytes, 3200u);
    EXPECT_EQ(returned[1].user, 1u);
    EXPECT_EQ(returned[2].user, 2u);
    EXPECT_LT(returned[1].bytes, long1.length);
    EXPECT_EQ(returned[1].bytes % 2, 0u);
    EXPECT_EQ(returned[2].bytes, 0u);
    for (const auto& r : returned) {
        EXPECT_TRUE(r.done);
        EXPECT_FALSE(r.queued);
    }
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(device.unprepare(&capture.buffer(i)), WaveResult::Ok);
    EXPECT_EQ(device.close(), WaveResult::Ok);
    EXPECT_EQ(device.start(), WaveResult::InvalidHandle);
    EXPECT_EQ(capture.count(), 3u) << "no callback after close";
    capture.device.reset();
}

TEST_F(WaveInputBox, UnplugStopsTheBuffersAndReplugFindsTheBoxAgain)
{
    auto& input = platform::systemWaveInput();
    {
        Capture capture(3200);
        ASSERT_TRUE(capture.begin(m_box, mono(16000)));
        ASSERT_TRUE(eventually([&] { return capture.count() >= 3; }));

        ASSERT_TRUE(testsupport::vboxUnplug());
        // The stream fails at once (DONT_MOVE): the device refuses to start again.
        EXPECT_TRUE(eventually([&] { return capture.device->start() == WaveResult::DeviceLost; }));
        const std::size_t atLoss = capture.count();
        // A stream that had moved to another source would keep delivering here.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_EQ(capture.count(), atLoss) << "buffers kept coming from a lost box";

        // The owner's clean-up still works on a lost device.
        EXPECT_EQ(capture.release(), WaveResult::Ok);
    }

    EXPECT_EQ(findBox(input), -1) << "an unplugged box is still listed";

    ASSERT_TRUE(testsupport::vboxReplug());
    const int again = findBox(input);
    ASSERT_GE(again, 0);
    Capture capture(3200);
    ASSERT_TRUE(capture.begin(again, mono(16000)));
    EXPECT_TRUE(eventually([&] { return capture.count() >= 3; }));
}

TEST_F(WaveInputBox, BoxGoneSinceTheListWasTaken)
{
    auto& input = platform::systemWaveInput();
    ASSERT_TRUE(testsupport::vboxUnplug());
    // The list is the one taken before the unplug: the box is still in it.
    EXPECT_EQ(input.queryFormat(m_box, mono(16000)), WaveResult::BadFormat);
    std::unique_ptr<WaveInDevice> device;
    EXPECT_EQ(input.open(m_box, mono(16000), nullptr, nullptr, &device), WaveResult::OpenFailed);
    EXPECT_FALSE(device);

    const int count = input.deviceCount();
    EXPECT_EQ(input.open(count, mono(16000), nullptr, nullptr, &device), WaveResult::BadDeviceId);
}

TEST_F(WaveInputBox, RecorderAndLevelMeterCaptureAtOnce)
{
    Capture recorder(3200);
    Capture meter(4410);
    ASSERT_TRUE(recorder.begin(m_box, mono(16000)));
    ASSERT_TRUE(meter.begin(m_box, mono(22050)));
    ASSERT_TRUE(eventually([&] { return recorder.count() >= 2 && meter.count() >= 2; }));

    const std::vector<std::int16_t> speech = testsupport::speechSamples("one two three");
    ASSERT_GT(speech.size(), 8000u);
    ASSERT_TRUE(testsupport::vboxPlay(speech, true));
    // Both hear the speech, each in its own buffer size.
    EXPECT_TRUE(eventually([&] { return recorder.maxLevel() > 500 && meter.maxLevel() > 500; }));

    recorder.release();
    meter.release();
    const auto r = recorder.returned();
    const auto m = meter.returned();
    ASSERT_GT(r.size(), 3u);
    ASSERT_GT(m.size(), 3u);
    EXPECT_EQ(r.front().bytes, 3200u);
    EXPECT_EQ(m.front().bytes, 4410u);
}

// A callback blocked on a message box must not deadlock the GUI thread's close.
TEST_F(WaveInputBox, CloseOnTheGuiThreadAnswersACallbacksMessageBox)
{
    testsupport::ScopedMessageBoxRecorder boxes;
    Capture capture(3200);
    std::atomic<bool> asked { false };
    capture.onBuffer = [&](WaveBuffer*) {
        if (!asked.exchange(true))
            platform::showMessageBox("from the callback");
    };
    ASSERT_EQ(capture.open(m_box, mono(16000)), WaveResult::Ok);
    ASSERT_TRUE(capture.queueAll());
    ASSERT_EQ(capture.device->start(), WaveResult::Ok);
    // The callback may still be waiting for its answer: only this thread can give it.
    ASSERT_TRUE(eventually([&] { return asked.load(); }));
    capture.release();
    EXPECT_EQ(boxes->texts(), QStringList { "from the callback" });
}

TEST_F(WaveInputBox, CloseFromTheCallbackIsRefused)
{
    Capture capture(3200);
    std::atomic<int> result { -1 };
    capture.onBuffer = [&](WaveBuffer*) {
        if (result.load() < 0)
            result = int(capture.device->close());
    };
    ASSERT_TRUE(capture.begin(m_box, mono(16000)));
    ASSERT_TRUE(eventually([&] { return result.load() >= 0; }));
    EXPECT_EQ(WaveResult(result.load()), WaveResult::WrongThread);
}

// The audio server going away is a lost device too; the next listing connects afresh.
TEST_F(WaveInputBox, ServerRestartLosesTheDeviceAndTheNextListingReconnects)
{
    {
        Capture capture(3200);
        ASSERT_TRUE(capture.begin(m_box, mono(16000)));
        ASSERT_TRUE(eventually([&] { return capture.count() >= 2; }));
        ASSERT_TRUE(testsupport::vboxRestart());
        EXPECT_TRUE(eventually([&] { return capture.device->start() == WaveResult::DeviceLost; }));
        EXPECT_EQ(capture.release(), WaveResult::Ok);
    }
    const int box = findBox(platform::systemWaveInput());
    ASSERT_GE(box, 0);
    Capture capture(3200);
    ASSERT_TRUE(capture.begin(box, mono(16000)));
    EXPECT_TRUE(eventually([&] { return capture.count() >= 3; }));
}

TEST_F(WaveInputBox, AWatchTellsOfTheBoxGoingAndComingAndComesBackAfterTheServerRestarts)
{
    std::mutex mutex;
    int looks = 0;
    int lapses = 0;
    const auto counted = [&](const int& field) {
        std::lock_guard lock(mutex);
        return field;
    };
    std::unique_ptr<platform::DeviceWatch> watch = platform::systemWaveInput().watchDevices([&](bool watching) {
        std::lock_guard lock(mutex);
        ++(watching ? looks : lapses);
    });
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->isWatching());
    for (const bool plugged : { false, true }) {
        SCOPED_TRACE(plugged ? "plugged in" : "unplugged");
        const int before = counted(looks);
        ASSERT_TRUE(plugged ? testsupport::vboxReplug() : testsupport::vboxUnplug());
        EXPECT_TRUE(eventually([&] { return counted(looks) > before; }));
    }

    // The server goes: the watch lapses until a listing reaches the new one, and then says to look.
    ASSERT_TRUE(testsupport::vboxRestart());
    ASSERT_TRUE(eventually([&] { return counted(lapses) == 1; }));
    EXPECT_FALSE(watch->isWatching());
    const int before = counted(looks);
    ASSERT_GE(findBox(platform::systemWaveInput()), 0);
    EXPECT_TRUE(watch->isWatching());
    EXPECT_GT(counted(looks), before);
    EXPECT_EQ(counted(lapses), 1);
}

TEST_F(WaveInputBox, StopPausesTheBuffersAndStartResumesThem)
{
    Capture capture(3200);
    ASSERT_TRUE(capture.begin(m_box, mono(16000)));
    ASSERT_TRUE(eventually([&] { return capture.count() >= 2; }));
    ASSERT_EQ(capture.device->stop(), WaveResult::Ok);
    // A buffer completed just before the stop may still be on its way; then nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t paused = capture.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(capture.count(), paused) << "buffers kept coming after stop";

    ASSERT_EQ(capture.device->start(), WaveResult::Ok);
    EXPECT_TRUE(eventually([&] { return capture.count() >= paused + 3; }));
}

namespace {

// The owner's ticks: how many came, on which thread, and whether one met a buffer's callback.
struct Ticks {
    std::atomic<int> count { 0 };
    std::atomic<int> beside { 0 };
    std::atomic<bool> inCallback { false };
    std::mutex mutex;
    std::thread::id thread;
    int endAfter = -1; // answer false at this tick

    static bool tick(void* instance)
    {
        auto* self = static_cast<Ticks*>(instance);
        if (self->inCallback)
            ++self->beside;
        {
            std::lock_guard lock(self->mutex);
            self->thread = std::this_thread::get_id();
        }
        return ++self->count != self->endAfter;
    }
    std::thread::id tickThread()
    {
        std::lock_guard lock(mutex);
        return thread;
    }
};

} // namespace

TEST_F(WaveInputBox, TicksComeOnTheCaptureThreadBetweenBuffersAndGoOnWhenTheBoxIsGone)
{
    Capture capture(3200);
    Ticks ticks;
    std::mutex mutex;
    std::thread::id callbackThread;
    capture.onBuffer = [&](WaveBuffer*) {
        ticks.inCallback = true;
        {
            std::lock_guard lock(mutex);
            callbackThread = std::this_thread::get_id();
        }
        // Long enough that a tick due meanwhile would meet it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ticks.inCallback = false;
    };
    ASSERT_TRUE(capture.begin(m_box, mono(16000)));
    ASSERT_EQ(capture.device->startTicks(std::chrono::milliseconds(10), &Ticks::tick, &ticks), WaveResult::Ok);
    ASSERT_TRUE(eventually([&] { return capture.count() >= 3 && ticks.count >= 10; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(ticks.tickThread(), callbackThread);
    }
    EXPECT_EQ(ticks.beside, 0);

    // A lost stream delivers nothing, and its watch goes on.
    ASSERT_TRUE(testsupport::vboxUnplug());
    ASSERT_TRUE(eventually([&] { return capture.device->start() == WaveResult::DeviceLost; }));
    const int atLoss = ticks.count;
    EXPECT_TRUE(eventually([&] { return ticks.count >= atLoss + 5; }));

    // A tick that answers false is the last; new ticks replace the old.
    Ticks last;
    last.endAfter = 3;
    ASSERT_EQ(capture.device->startTicks(std::chrono::milliseconds(10), &Ticks::tick, &last), WaveResult::Ok);
    const int before = ticks.count;
    ASSERT_TRUE(eventually([&] { return last.count >= 3; }));
    Ticks after;
    ASSERT_EQ(capture.device->startTicks(std::chrono::milliseconds(10), &Ticks::tick, &after), WaveResult::Ok);
    ASSERT_TRUE(eventually([&] { return after.count >= 3; }));
    EXPECT_EQ(last.count, 3) << "ticks went on after answering false";
    EXPECT_LE(ticks.count, before + 1) << "replaced ticks went on";

    EXPECT_EQ(capture.release(), WaveResult::Ok);
    EXPECT_EQ(capture.device, nullptr);
}

// A server that reads the box's pipe in bursts must not lose blocks of it: a long steady tone
// comes back as long as it went in, with no stretch of silence inside. VBOX_TONE_SECONDS sets
// its length (a minute for a thorough check; the suite's default is enough to catch a pipe
// too small, which loses a block every few seconds).
TEST_F(WaveInputBox, ALongToneComesBackWholeWithoutAHole)
{
    const int toneSeconds = qEnvironmentVariableIsSet("VBOX_TONE_SECONDS")
        ? std::max(1, qEnvironmentVariableIntValue("VBOX_TONE_SECONDS"))
        : 12;
    constexpr int kRate = 16000;
    std::vector<std::int16_t> tone(std::size_t(toneSeconds) * kRate);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(12000 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));

    Capture capture(3200);
    ASSERT_TRUE(capture.begin(m_box, mono(kRate)));
    ASSERT_TRUE(eventually([&] { return capture.count() >= 2; }));
    ASSERT_TRUE(testsupport::vboxPlay(tone, false));

    auto samples = [&] {
        const std::vector<char> bytes = capture.stream();
        std::vector<std::int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    };
    auto loud = [](std::int16_t s) { return std::abs(int(s)) > 2000; };
    // Done when the tone has begun and a quarter of a second of silence follows its end.
    auto toneEnded = [&] {
        const std::vector<std::int16_t> got = samples();
        const auto last = std::find_if(got.rbegin(), got.rend(), loud);
        return last != got.rend() && last - got.rbegin() > kRate / 4
            && std::size_t(got.rend() - last) >= tone.size() / 2;
    };
    ASSERT_TRUE(eventually(toneEnded, std::chrono::seconds(toneSeconds + 60))) << "the tone never came back whole";

    const std::vector<std::int16_t> got = samples();
    const auto first = std::size_t(std::find_if(got.begin(), got.end(), loud) - got.begin());
    const auto last = std::size_t(got.rend() - std::find_if(got.rbegin(), got.rend(), loud)) - 1;
    // A hole is a millisecond of near silence: a 1 kHz tone never has two quiet samples in a row.
    std::size_t holes = 0;
    std::size_t missing = 0;
    std::size_t run = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (std::abs(int(got[i])) < 200) {
            ++run;
            continue;
        }
        if (run >= kRate / 1000) {
            ++holes;
            missing += run;
        }
        run = 0;
    }
    EXPECT_EQ(holes, 0u) << double(missing) / kRate << " s of the tone came back as silence";
    // No block lost or doubled: as long as it was played, to within a millisecond at its edges
    // (PipeWire resamples the box through its 48 kHz graph).
    EXPECT_NEAR(double(last - first + 1), double(tone.size()), double(kRate) / 1000);
}
