#include "vox_test_support.h"

#include <QFileInfo>

#include <condition_variable>

using namespace voxtest;
using namespace std::chrono_literals;

namespace {

using VoxLimits = VoxFixture;

std::uint32_t le32At(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

TEST_F(VoxLimits, SizeFieldsFollowTheDataEveryHalfSecondWhileRecording)
{
    listen(30);
    for (int n = 1; n <= 25; ++n) {
        feedLevel(800);
        SCOPED_TRACE(n);
        const QByteArray bytes = readAll(recorder.currentFile);
        ASSERT_EQ(bytes.size(), 46 + n * kBufferBytes);
        // Behind the data by less than half a second of audio (five buffers), never ahead.
        const std::uint32_t covered = std::uint32_t(n / 5 * 5 * kBufferBytes);
        EXPECT_EQ(le32At(bytes, 42), covered);
        EXPECT_EQ(le32At(bytes, 4), 38 + covered);
    }
    recorder.CloseDevice();
    EXPECT_EQ(le32At(readAll(recorder.currentFile), 42), std::uint32_t(25 * kBufferBytes));
}

TEST_F(VoxLimits, CallPastTheSizeLimitGoesOnInANewFileStoredOnItsOwn)
{
    // Room for twelve buffers and a bit: the thirteenth would pass it.
    RecordingLimits limits;
    limits.maxDataBytes = 12 * kBufferBytes + 100;
    recorder.setLimits(limits);
    listen(1);
    Samples first;
    Samples second;
    for (int i = 1; i <= 14; ++i) {
        const Samples loud = bufferAt(800, i);
        feed(loud);
        appendSamples(i <= 12 ? first : second, loud);
    }
    for (int i = 0; i < 10; ++i) {
        feedLevel(0);
        appendSamples(second, bufferAt(0));
    }
    EXPECT_EQ(events.codes(),
        (std::vector<RecorderEvent> {
            REC_EVENT_OPENED, REC_EVENT_STARTED, REC_EVENT_STOPPED, REC_EVENT_STARTED, REC_EVENT_STOPPED }));
    const auto a = recorder.takeFinishedRecording();
    const auto b = recorder.takeFinishedRecording();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->currentFile, b->currentFile);
    expectWaveFile(a->currentFile, first);
    expectWaveFile(b->currentFile, second);
}

TEST_F(VoxLimits, NegativeStopDelayIsOneSecond)
{
    for (const int delay : { -1, -30 }) {
        SCOPED_TRACE(delay);
        listen(delay);
        feedLevel(800);
        feedLevel(0, 9);
        EXPECT_TRUE(recorder.isRecording) << "ended before one second of silence";
        feedLevel(0);
        EXPECT_FALSE(recorder.isRecording);
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        EXPECT_EQ(QFileInfo(finished->currentFile).size(), 46 + 11 * kBufferBytes);
        recorder.CloseDevice();
    }
}

// Holds the callback in the sink of its first 101 until released.
class StuckStart {
public:
    int operator()(RecorderEvent event)
    {
        if (event != REC_EVENT_STARTED)
            return 0;
        std::unique_lock lock(m_mutex);
        m_stuck = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return 0;
    }
    bool stuck()
    {
        std::lock_guard lock(m_mutex);
        return m_stuck;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stuck = false;
    bool m_released = false;
};

TEST_F(VoxLimits, CloseThatGivesUpOnAStuckCallbackLeavesItTheFile)
{
    RecordingLimits limits;
    limits.bufferReturnWait = 50ms;
    recorder.setLimits(limits);
    StuckStart stuck;
    recorder.sink = [&](RecorderEvent event) {
        events(event);
        return stuck(event);
    };
    auto stream = listen(1);
    stream->returnFromResetAtOnce(true);
    ASSERT_TRUE(stream->deliver(bufferAt(800)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stuck.stuck(); }));

    recorder.CloseDevice();
    EXPECT_EQ(events.codes(), (std::vector<RecorderEvent> { REC_EVENT_OPENED, REC_EVENT_STARTED, REC_EVENT_CLOSED }));
    EXPECT_FALSE(recorder.takeFinishedRecording()) << "the file was finished under the callback";
    EXPECT_EQ(recorder.OpenDevice(), OpenResult::OpenFailed) << "reopened while a callback of the last opening runs";

    stuck.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.OpenDevice() == OpenResult::Opened; }));
    EXPECT_EQ(events.codes(),
        (std::vector<RecorderEvent> {
            REC_EVENT_OPENED, REC_EVENT_STARTED, REC_EVENT_CLOSED, REC_EVENT_STOPPED, REC_EVENT_OPENED }));
    const auto finished = recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    expectWaveFile(finished->currentFile, bufferAt(800));
    recorder.CloseDevice();
}

} // namespace
