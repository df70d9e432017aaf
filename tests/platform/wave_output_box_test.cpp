/*
 * Plays known sounds through the system's wave output into a virtual USB sound box and compares
 * them with what monitors on the box and on the default sink record. Player is the callback-driven
 * client: start() queues three chunks, and each completion unprepares its header and queues the
 * next chunk, with the shared positions and counts guarded by one mutex. The fixture needs the
 * virtual box running, looks up its device index before a test and plugs it in again afterwards.
 * Tests start their monitors before they play, so that the beginning of the sound is not missed.
 */
#include "platform/PulseWaveOutput.h"

#include "support/FakeWaveInput.h"
#include "support/SinkMonitor.h"
#include "support/VirtualBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using platform::WaveOutHeader;
using platform::WaveResult;
using testsupport::SinkMonitor;
using testsupport::waitUntil;

namespace {

const QString kBoxName = QStringLiteral("USB Audio Device");

platform::WaveFormat mono16k()
{
    // 16000 samples of 2 bytes make the 32000 bytes a second, so a chunk of 64000 bytes lasts two
    // seconds.
    return { 1, 1, 16000, 32000, 2, 16, 0 };
}

// Returns the first device whose name contains the box's, or -1; an index without capabilities is
// passed over.
int findBoxSink(platform::WaveOutput& output)
{
    const int count = output.deviceCount();
    for (int i = 0; i < count; ++i) {
        const auto caps = output.deviceCaps(i);
        if (caps && caps->productName.contains(kBoxName))
            return i;
    }
    return -1;
}

// Band-limited noise: distinctive at every offset, unharmed by the server's conversions.
std::vector<std::int16_t> pattern(std::size_t n, std::uint32_t seed)
{
    std::vector<std::int16_t> out(n);
    std::uint32_t x = seed;
    int previous = 0;
    for (auto& s : out) {
        // The state wraps modulo 2^32, which is well defined for unsigned values, so a seed gives
        // the same sound each time. The upper 16 bits divided by 3 stay within -10922 to 10922,
        // well clear of clipping.
        x = x * 1664525u + 1013904223u;
        const int next = int(std::int16_t(x >> 16)) / 3;
        // Averaging neighbours is a simple low-pass filter; it takes away the highest frequencies.
        s = std::int16_t((previous + next) / 2);
        previous = next;
    }
    return out;
}

// A client playing a sound the way CWaveOut does: 4096-byte chunks, three in flight,
// each completion queueing the next.
class Player {
public:
    // Copies the sound, since the headers point into m_bytes while chunks are queued.
    explicit Player(const std::vector<std::int16_t>& sound)
        : m_bytes(
            reinterpret_cast<const char*>(sound.data()), reinterpret_cast<const char*>(sound.data()) + sound.size() * 2)
    {
    }

    // Must succeed before start(), because queueNext() and the callback use device. The callback
    // gets this object's address, so the player must stay where it is while the device is open.
    WaveResult open(int index)
    {
        return platform::systemWaveOutput().open(index, mono16k(), &Player::done, this, &device);
    }

    bool start()
    {
        // Held over all three writes, so that a completion cannot queue a chunk between them and
        // disturb the order of m_next and m_offset.
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < 3; ++i)
            if (!queueNext())
                return false;
        return true;
    }

    std::vector<WaveOutHeader*> completed() const
    {
        std::lock_guard lock(m_mutex);
        return m_completed;
    }

    bool finished() const
    {
        std::lock_guard lock(m_mutex);
        // Both conditions are needed: the first says that all bytes were handed over, the second
        // that each chunk written has come back. For 33554 bytes that is 8 chunks of 4096 and one
        // of 786, so 9 completions.
        return m_offset == m_bytes.size() && m_completed.size() == m_written;
    }

    std::unique_ptr<platform::WaveOutDevice> device;
    // Atomic because a test clears it without taking the mutex while callbacks may be reading it.
    std::atomic<bool> refill { true };

private:
    static void done(void* instance, WaveOutHeader* header) { static_cast<Player*>(instance)->handle(header); }

    void handle(WaveOutHeader* header)
    {
        std::lock_guard lock(m_mutex);
        m_completed.push_back(header);
        // Comes before queueNext(), which may take this same header: with three in flight and
        // completions in order, the one at m_next is the one just returned.
        device->unprepare(header);
        if (refill)
            queueNext();
    }

    // With m_mutex held.
    bool queueNext()
    {
        // The end of the sound counts as success, so start() also works for a sound of fewer than
        // three chunks.
        if (m_offset == m_bytes.size())
            return true;
        WaveOutHeader& header = m_headers[m_next];
        m_next = (m_next + 1) % m_headers.size();
        header.data = m_bytes.data() + m_offset;
        header.length = std::uint32_t(std::min<std::size_t>(4096, m_bytes.size() - m_offset));
        // Clears the done flag that the header still carries from its previous round.
        header.flags = 0;
        // On a refusal m_offset and m_written stay as they are, so finished() does not become true
        // for a sound that was cut short.
        if (device->prepare(&header) != WaveResult::Ok || device->write(&header) != WaveResult::Ok)
            return false;
        m_offset += header.length;
        ++m_written;
        return true;
    }

    std::vector<char> m_bytes;
    std::array<WaveOutHeader, 3> m_headers;
    std::size_t m_next = 0;
    std::size_t m_offset = 0;
    std::size_t m_written = 0;
    mutable std::mutex m_mutex;
    std::vector<WaveOutHeader*> m_completed;
};

class WaveOutputBox : public ::testing::Test {
protected:
    // A failed assertion here keeps the test's body from running, but TearDown() still runs.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        m_box = findBoxSink(platform::systemWaveOutput());
        ASSERT_GE(m_box, 0) << "no sink described " << qPrintable(kBoxName);
    }

    // The unplug test leaves the box detached, and the next test's SetUp() has to find it again.
    void TearDown() override { EXPECT_TRUE(testsupport::vboxReplug()); }

    int m_box = -1;
};

} // namespace

TEST_F(WaveOutputBox, ListsTheBoxBesideTheSpeakers)
{
    auto& output = platform::systemWaveOutput();
    const int count = output.deviceCount();
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << output.deviceCaps(i)->productName;
    EXPECT_EQ(names.filter(kBoxName).size(), 1) << qPrintable(names.join(", "));
    EXPECT_GE(count, 2) << "the desktop's speakers are a sink too";
    EXPECT_FALSE(output.deviceCaps(count));
}

TEST_F(WaveOutputBox, ChunksReachTheBoxWholeAndInOrder)
{
    SinkMonitor box(SinkMonitor::kBoxSink, 16000, 1);
    SinkMonitor speakers(SinkMonitor::kDefaultSink, 16000, 1);
    ASSERT_TRUE(box.start());
    ASSERT_TRUE(speakers.start());

    // The odd 777 samples make the last chunk a partial one of 786 bytes.
    const std::vector<std::int16_t> sound = pattern(16000 + 777, 99);
    Player player(sound);
    ASSERT_EQ(player.open(m_box), WaveResult::Ok);
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(waitUntil([&] { return player.finished(); }));
    // The last chunk completes as it enters the server's short buffer.
    ASSERT_TRUE(waitUntil([&] {
        const auto heard = box.samples();
        // Looks for the sound as one unbroken run; silence before or after it does not matter, but
        // a lost, repeated or altered sample does.
        return std::search(heard.begin(), heard.end(), sound.begin(), sound.end()) != heard.end();
    })) << "the played samples never reached the box's monitor whole and in order";

    const auto completed = player.completed();
    // The nine entries point at just three headers, so this sees the flags from each header's last
    // round.
    for (std::size_t i = 0; i < completed.size(); ++i) {
        EXPECT_TRUE(completed[i]->flags & platform::kWaveOutDone);
        EXPECT_FALSE(completed[i]->flags & platform::kWaveOutQueued);
    }
    EXPECT_EQ(player.device->close(), WaveResult::Ok);
    EXPECT_EQ(testsupport::loudSamples(speakers.samples()), 0u) << "an announcement reached the speakers";
}

TEST_F(WaveOutputBox, ResetSilencesAtOnceAndHandsBackEveryChunk)
{
    SinkMonitor box(SinkMonitor::kBoxSink, 16000, 1);
    ASSERT_TRUE(box.start());
    // Three chunks of two seconds each.
    const std::vector<std::int16_t> sound = pattern(std::size_t { 3 } * 32000, 5);
    const char* bytes = reinterpret_cast<const char*>(sound.data());
    std::array<WaveOutHeader, 3> headers;
    // Collects completions without queueing anything new, so that after reset() exactly the three
    // written chunks can be counted.
    struct Done {
        std::mutex mutex;
        std::vector<WaveOutHeader*> headers;
    } done;
    std::unique_ptr<platform::WaveOutDevice> device;
    ASSERT_EQ(platform::systemWaveOutput().open(
                  m_box, mono16k(),
                  [](void* instance, WaveOutHeader* header) {
                      auto* d = static_cast<Done*>(instance);
                      std::lock_guard lock(d->mutex);
                      d->headers.push_back(header);
                  },
                  &done, &device),
        WaveResult::Ok);
    // A header without data is refused as invalid; once it has data, the same call below fails for
    // the missing prepare() instead.
    EXPECT_EQ(device->write(&headers[0]), WaveResult::InvalidParam);
    for (std::size_t i = 0; i < 3; ++i) {
        headers[i].data = bytes + i * 64000;
        headers[i].length = 64000;
        EXPECT_EQ(device->write(&headers[i]), WaveResult::Unprepared);
        ASSERT_EQ(device->prepare(&headers[i]), WaveResult::Ok);
        ASSERT_EQ(device->write(&headers[i]), WaveResult::Ok);
    }
    // The first chunk lasts two seconds and is still queued, so neither writing it again nor
    // closing the device is accepted.
    EXPECT_EQ(device->write(&headers[0]), WaveResult::StillQueued);
    EXPECT_EQ(device->close(), WaveResult::StillQueued);
    // Waits until the box can be heard, so that the reset comes in the middle of the sound.
    ASSERT_TRUE(waitUntil([&] { return testsupport::loudSamples(box.samples()) > 1600; }));
    ASSERT_EQ(device->reset(), WaveResult::Ok);
    {
        // reset() waited for the callbacks.
        std::lock_guard lock(done.mutex);
        ASSERT_EQ(done.headers.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(done.headers[i], &headers[i]);
            EXPECT_TRUE(headers[i].flags & platform::kWaveOutDone);
        }
    }
    const std::size_t atReset = testsupport::loudSamples(box.samples());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // What was in the server's short buffer may still arrive; the rest of the sound not.
    EXPECT_LT(testsupport::loudSamples(box.samples()), atReset + 3200);
    for (auto& h : headers)
        EXPECT_EQ(device->unprepare(&h), WaveResult::Ok);
    EXPECT_EQ(device->close(), WaveResult::Ok);
    EXPECT_EQ(device->reset(), WaveResult::InvalidHandle);
}

TEST_F(WaveOutputBox, VolumeScalesEveryChannelLinearly)
{
    SinkMonitor box(SinkMonitor::kBoxSink, 16000, 1);
    ASSERT_TRUE(box.start());
    std::vector<std::int16_t> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(20000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    Player player(tone);
    ASSERT_EQ(player.open(m_box), WaveResult::Ok);
    ASSERT_EQ(player.device->setVolume(0x7FFE), WaveResult::Ok); // half of full scale
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(waitUntil([&] { return player.finished(); }));
    ASSERT_TRUE(waitUntil([&] { return testsupport::loudSamples(box.samples()) > 12000; }));
    const auto heard = box.samples();
    const int peak = std::abs(int(*std::max_element(heard.begin(), heard.end(),
        [](std::int16_t a, std::int16_t b) { return std::abs(int(a)) < std::abs(int(b)); })));
    // 0x7FFE is half of 0xFFFF, and half of the tone's 20000 is 10000. PulseAudio's own cubic
    // volume scale at one half would give about 2500, far outside the tolerance.
    EXPECT_NEAR(peak, 10000, 400);
    player.device->close();
}

TEST_F(WaveOutputBox, UnplugFailsTheStreamInsteadOfMovingIt)
{
    SinkMonitor speakers(SinkMonitor::kDefaultSink, 16000, 1);
    ASSERT_TRUE(speakers.start());
    // Five seconds, so that much of the sound is still to come when the box is unplugged.
    const std::vector<std::int16_t> sound = pattern(std::size_t { 5 } * 16000, 3);
    Player player(sound);
    ASSERT_EQ(player.open(m_box), WaveResult::Ok);
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(testsupport::vboxUnplug());
    // The chunks that can no longer play come back; the next write is refused.
    static const char silence[4] = {};
    WaveOutHeader probe;
    probe.data = silence;
    probe.length = 4;
    ASSERT_TRUE(waitUntil([&] {
        // A probe written before the loss was noticed is still queued and must come back before it
        // can be prepared again.
        if (probe.flags & platform::kWaveOutQueued)
            return false;
        player.device->prepare(&probe);
        return player.device->write(&probe) == WaveResult::DeviceLost;
    }));
    // Cleared before reset(), whose callbacks would otherwise try to queue further chunks.
    player.refill = false;
    EXPECT_EQ(player.device->reset(), WaveResult::Ok);
    EXPECT_EQ(player.device->close(), WaveResult::Ok);
    EXPECT_EQ(testsupport::loudSamples(speakers.samples()), 0u) << "the stream moved to the speakers";
}
