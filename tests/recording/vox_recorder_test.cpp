#include "vox_test_support.h"

#include <QThread>

using namespace voxtest;
using platform::WaveResult;
using testsupport::FakeWaveStep;

namespace {

using VoxRecorder = VoxFixture;

TEST(VoxLevel, IsTheMeanAbsoluteSampleWithMinimumCountingFull)
{
    struct Case {
        const char* name;
        Samples samples;
        std::uint32_t level;
    };
    const Case cases[] = {
        { "silence", Samples(1600, 0), 0 },
        { "alternating 500", bufferAt(500), 500 },
        { "most negative counts 32768", Samples(1600, -32768), 32768 },
        { "most positive", Samples(1600, 32767), 32767 },
        { "truncating division", { 1, 2 }, 1 },
        { "signs do not cancel", { -3, 3, -3, 3 }, 3 },
        { "longer than a block of lanes", Samples(70001, -32768), 32768 },
        { "several blocks of lanes", Samples(600'001, -32768), 32768 },
        { "lanes and a tail", { 1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12, 13, -14, 15, -16, 17, -18, 19 }, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CVoxRecorder::levelOf(c.samples.data(), c.samples.size()), c.level);
    }
}

TEST_F(VoxRecorder, OneLoudBufferThenTheStopDelayMakesElevenBuffers)
{
    auto stream = listen(1);
    Samples fed;
    for (int i = 0; i < 11; ++i) {
        const Samples buffer = i == 0 ? bufferAt(800, 7) : bufferAt(40, i);
        appendSamples(fed, buffer);
        feed(buffer);
    }
    feedLevel(40, 3); // listening again: not written anywhere

    EXPECT_EQ(events.codes(), (std::vector<RecorderEvent> { REC_EVENT_OPENED, REC_EVENT_STARTED, REC_EVENT_STOPPED }));
    EXPECT_EQ(events.count(REC_EVENT_LEVEL), 14);
    EXPECT_FALSE(recorder.isRecording);
    const auto finished = recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->currentFile, dayFolder() + "/20261215_101010.wav");
    EXPECT_EQ(finished->startTime, kTestTime);
    expectWaveFile(finished->currentFile, fed);
    EXPECT_EQ(QDir(dayFolder()).entryList(QDir::Files), QStringList { "20261215_101010.wav" });
}

TEST_F(VoxRecorder, LevelEqualToThresholdIsSoundAndOneBelowIsSilence)
{
    listen(1, 300);
    feedLevel(300); // starts
    feedLevel(299, 9); // nine silent
    feedLevel(300); // resets the count
    feedLevel(299, 9);
    EXPECT_TRUE(recorder.isRecording) << "the equal buffer must have reset the silence count";
    EXPECT_EQ(recorder.silentCount, 9u);
    feedLevel(299);
    EXPECT_FALSE(recorder.isRecording);
    EXPECT_EQ(events.codes(), (std::vector<RecorderEvent> { REC_EVENT_OPENED, REC_EVENT_STARTED, REC_EVENT_STOPPED }));
    const auto finished = recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    EXPECT_EQ(QFileInfo(finished->currentFile).size(), 46 + 21 * kBufferBytes);

    // One below never starts a recording.
    feedLevel(299, 3);
    EXPECT_EQ(events.count(REC_EVENT_STARTED), 1);
}

TEST_F(VoxRecorder, StartCaptureClampsTheLevelAndLogsIt)
{
    struct Case {
        int level;
        std::uint32_t threshold;
    };
    const Case cases[] = { { 0, 500 }, { 600, 500 }, { -5, 500 }, { 1, 1 }, { 500, 500 }, { 499, 499 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(recorder.OpenDevice(), OpenResult::Opened);
        recorder.StartCapture(folder, 3, c.level);
        EXPECT_EQ(recorder.threshold, c.threshold);
        EXPECT_EQ(recorder.stopDelayBuffers, 30u);
        EXPECT_EQ(recorder.folder, folder);
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_TRUE(logLines().last().endsWith(QString(" : Set VOX Level to: %1").arg(c.threshold)))
            << logLines().last().toStdString();
        recorder.CloseDevice();
    }
}

TEST_F(VoxRecorder, StopDelayZeroEndsOnTheFirstSilentBuffer)
{
    listen(0);
    feedLevel(900);
    feedLevel(900);
    EXPECT_TRUE(recorder.isRecording);
    feedLevel(0);
    EXPECT_FALSE(recorder.isRecording);
    const auto finished = recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    EXPECT_EQ(QFileInfo(finished->currentFile).size(), 46 + 3 * kBufferBytes);
}

TEST_F(VoxRecorder, StartCaptureBeforeOpenDeviceDoesNothing)
{
    recorder.StartCapture(folder, 5, 100);
    EXPECT_EQ(recorder.threshold, 500u);
    EXPECT_EQ(recorder.stopDelayBuffers, 30u);
    EXPECT_TRUE(recorder.folder.isEmpty());
    EXPECT_EQ(input.openCount(), 0);
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_TRUE(events.codes(true).empty());
}

TEST_F(VoxRecorder, EventsComeOnTheirThreadsInOrder)
{
    const auto self = std::this_thread::get_id();
    listen(1);
    feedLevel(800);
    feedLevel(0, 10);
    recorder.CloseDevice();
    const auto all = events.events();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all.front().code, REC_EVENT_OPENED);
    EXPECT_EQ(all.back().code, REC_EVENT_CLOSED);
    for (const Event& e : all) {
        SCOPED_TRACE(e.code);
        const bool callerThread = e.code == REC_EVENT_OPENED || e.code == REC_EVENT_CLOSED;
        EXPECT_EQ(e.thread == self, callerThread);
    }
    // 200 precedes the 101 and the 102 its buffer caused.
    const auto codes = events.codes(true);
    const auto started = std::find(codes.begin(), codes.end(), REC_EVENT_STARTED);
    ASSERT_NE(started, codes.end());
    EXPECT_EQ(*(started - 1), REC_EVENT_LEVEL);
    EXPECT_EQ(codes[codes.size() - 2], REC_EVENT_STOPPED);
    EXPECT_EQ(codes[codes.size() - 3], REC_EVENT_LEVEL);
}

TEST_F(VoxRecorder, CloseDeviceReportsStopBeforeClosedOnlyWhileRecording)
{
    struct Case {
        const char* name;
        bool recording;
        std::vector<RecorderEvent> events;
    };
    const Case cases[] = {
        { "recording", true, { REC_EVENT_STOPPED, REC_EVENT_CLOSED } },
        { "listening", false, { REC_EVENT_CLOSED } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto self = std::this_thread::get_id();
        listen(1);
        feedLevel(c.recording ? 800 : 0, 2);
        events.clear();
        recorder.CloseDevice();
        EXPECT_EQ(events.codes(), c.events);
        for (const Event& e : events.events())
            EXPECT_EQ(e.thread, self) << e.code;
        EXPECT_FALSE(recorder.isOpen);
        EXPECT_TRUE(input.stream()->isClosed());
        EXPECT_EQ(input.stream()->preparedCount(), 0);
        if (c.recording) {
            const auto finished = recorder.takeFinishedRecording();
            ASSERT_TRUE(finished);
            expectWaveFile(finished->currentFile, [] {
                Samples s = bufferAt(800);
                appendSamples(s, bufferAt(800));
                return s;
            }());
        }
        events.clear();
        recorder.CloseDevice();
        EXPECT_TRUE(events.codes(true).empty()) << "closing a closed recorder does nothing";
    }
}

TEST_F(VoxRecorder, SecondOpenDeviceDoesNothing)
{
    EXPECT_EQ(recorder.OpenDevice(), OpenResult::Opened);
    EXPECT_EQ(recorder.OpenDevice(), OpenResult::Opened);
    EXPECT_EQ(events.codes(), std::vector<RecorderEvent> { REC_EVENT_OPENED });
    EXPECT_EQ(input.openCount(), 1);
    EXPECT_EQ(input.stream()->queuedCount(), 3);
}

TEST_F(VoxRecorder, ReopensAfterCloseAndRecordsAgain)
{
    listen(0);
    feedLevel(800);
    recorder.CloseDevice();
    ASSERT_TRUE(recorder.takeFinishedRecording());
    clock.set(kTestTime + 60);
    listen(0);
    EXPECT_EQ(input.openCount(), 2);
    feedLevel(800);
    feedLevel(0);
    EXPECT_EQ(events.codes(),
        (std::vector<RecorderEvent> { REC_EVENT_OPENED, REC_EVENT_STARTED, REC_EVENT_STOPPED, REC_EVENT_CLOSED,
            REC_EVENT_OPENED, REC_EVENT_STARTED, REC_EVENT_STOPPED }));
    const auto second = recorder.takeFinishedRecording();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->currentFile, dayFolder() + "/20261215_101110.wav");
}

TEST_F(VoxRecorder, OpenDeviceFailuresReturnTheirCodeAndLeaveNothingOpen)
{
    struct Case {
        const char* name;
        QStringList devices;
        FakeWaveStep failStep;
        WaveResult failure;
        int fromCall;
        OpenResult result;
    };
    const auto none = WaveResult::Ok;
    const Case cases[] = {
        { "no devices", {}, FakeWaveStep::Open, none, 0, OpenResult::NoBox },
        { "no matching name", { "Built-in Audio Analog Stereo", "HD Webcam" }, FakeWaveStep::Open, none, 0,
            OpenResult::NoBox },
        { "name is case-sensitive", { "usb audio device" }, FakeWaveStep::Open, none, 0, OpenResult::NoBox },
        { "format rejected", { "USB Audio Device" }, FakeWaveStep::Query, WaveResult::BadFormat, 0,
            OpenResult::FormatRejected },
        { "open fails", { "USB Audio Device" }, FakeWaveStep::Open, WaveResult::OpenFailed, 0, OpenResult::OpenFailed },
        { "first prepare fails", { "USB Audio Device" }, FakeWaveStep::Prepare, WaveResult::InvalidParam, 0,
            OpenResult::BuffersFailed },
        { "third prepare fails", { "USB Audio Device" }, FakeWaveStep::Prepare, WaveResult::InvalidParam, 2,
            OpenResult::BuffersFailed },
        { "second add fails", { "USB Audio Device" }, FakeWaveStep::AddBuffer, WaveResult::InvalidHandle, 1,
            OpenResult::BuffersFailed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeWaveInput fake(c.devices);
        if (c.failure != WaveResult::Ok)
            fake.failAt(c.failStep, c.failure, c.fromCall);
        EventRecorder seen;
        {
            CVoxRecorder rec(fake, clock);
            rec.sink = [&seen](RecorderEvent code) { return seen(code); };
            EXPECT_EQ(rec.OpenDevice(), c.result);
            EXPECT_FALSE(rec.isOpen);
            // Nothing was started, so StartCapture has nothing to start.
            rec.StartCapture(folder, 1, 100);
            EXPECT_EQ(rec.threshold, 500u);
            rec.CloseDevice();
        }
        EXPECT_TRUE(seen.codes(true).empty());
        if (auto stream = fake.stream()) {
            EXPECT_TRUE(stream->isClosed()) << "a half-opened device must be closed again";
            EXPECT_EQ(stream->queuedCount(), 0);
            EXPECT_EQ(stream->preparedCount(), 0);
        }
    }
}

TEST_F(VoxRecorder, UnreadableDeviceIsSkippedForTheNextMatch)
{
    input.setDevices({ "USB Audio Device #1", "Line in", "USB Audio Device #2" });
    input.failCaps(0);
    EXPECT_EQ(recorder.OpenDevice(), OpenResult::Opened);
    ASSERT_TRUE(input.stream());
    EXPECT_EQ(input.stream()->deviceIndex(), 2);
    const platform::WaveFormat f = input.stream()->format();
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 16000u);
    EXPECT_EQ(f.avgBytesPerSec, 32000u);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.extraSize, 0);
}

TEST_F(VoxRecorder, AllThreeBuffersKeepCirculatingWhenTheyCompleteTogether)
{
    auto stream = listen(30);
    // All three complete before the callback has handled the first.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stream->deliver(bufferAt(0)));
    ASSERT_TRUE(stream->waitIdle());
    EXPECT_EQ(stream->queuedCount(), 3) << "only " << stream->queuedCount() << " buffers came back";
    EXPECT_EQ(events.count(REC_EVENT_LEVEL), 3);
    // And again: all three go on circulating.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stream->deliver(bufferAt(0))) << "delivery " << i;
    ASSERT_TRUE(stream->waitIdle());
    EXPECT_EQ(stream->queuedCount(), 3);
    EXPECT_EQ(events.count(REC_EVENT_LEVEL), 6);
}

TEST_F(VoxRecorder, EmptyOrUnfinishedBufferLeavesCirculation)
{
    auto stream = listen(1);
    const char oneByte = 0x7f;
    ASSERT_TRUE(stream->deliverBytes(&oneByte, 1));
    ASSERT_TRUE(stream->deliverBytes(bufferAt(900).data(), kBufferBytes, false));
    ASSERT_TRUE(stream->waitIdle());
    EXPECT_EQ(events.count(REC_EVENT_LEVEL), 0);
    EXPECT_EQ(events.count(REC_EVENT_STARTED), 0);
    feedLevel(0); // the third still circulates
    EXPECT_TRUE(testsupport::waitUntil([&] { return stream->queuedCount() == 1; }));
    EXPECT_EQ(events.count(REC_EVENT_LEVEL), 1);
    recorder.CloseDevice();
    EXPECT_TRUE(stream->isClosed());
}

TEST_F(VoxRecorder, FinishedRecordingsQueueUpWithTheirOwnValues)
{
    // The owner takes the values in its 102 callback, as it posts its message.
    std::vector<std::optional<FinishedRecording>> taken;
    recorder.sink = [&](RecorderEvent code) {
        events(code);
        if (code == REC_EVENT_STOPPED)
            taken.push_back(recorder.takeFinishedRecording());
        return 0;
    };
    listen(0);
    feedLevel(800);
    clock.set(kTestTime + 4);
    feedLevel(0);
    ASSERT_EQ(taken.size(), 1u);
    ASSERT_TRUE(taken[0]);
    EXPECT_EQ(taken[0]->startTime, kTestTime);
    EXPECT_EQ(taken[0]->lastDuration, 4);
    EXPECT_EQ(taken[0]->currentFile, dayFolder() + "/20261215_101010.wav");

    // A slow owner: two recordings stop before it looks; each keeps its own values.
    recorder.sink = [&](RecorderEvent code) { return events(code); };
    clock.set(kTestTime + 10);
    feedLevel(800);
    clock.set(kTestTime + 12);
    feedLevel(0);
    clock.set(kTestTime + 20);
    feedLevel(800);
    clock.set(kTestTime + 23);
    feedLevel(0);
    const auto first = recorder.takeFinishedRecording();
    const auto second = recorder.takeFinishedRecording();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->startTime, kTestTime + 10);
    EXPECT_EQ(first->lastDuration, 2);
    EXPECT_EQ(first->currentFile, dayFolder() + "/20261215_101020.wav");
    EXPECT_EQ(second->startTime, kTestTime + 20);
    EXPECT_EQ(second->lastDuration, 3);
    EXPECT_EQ(second->currentFile, dayFolder() + "/20261215_101030.wav");
    EXPECT_FALSE(recorder.takeFinishedRecording());
    // The public members hold the last one.
    EXPECT_EQ(recorder.currentFile, second->currentFile);
    EXPECT_EQ(recorder.lastDuration, 3);
}

TEST_F(VoxRecorder, LostDeviceStopsBuffersAndCloseStillFinishesTheFile)
{
    auto stream = listen(1);
    feedLevel(800, 2);
    stream->lose();
    EXPECT_FALSE(stream->deliver(bufferAt(800)));
    EXPECT_TRUE(recorder.isRecording);
    events.clear();
    recorder.CloseDevice();
    EXPECT_EQ(events.codes(), (std::vector<RecorderEvent> { REC_EVENT_STOPPED, REC_EVENT_CLOSED }));
    EXPECT_TRUE(stream->isClosed());
    const auto finished = recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    EXPECT_EQ(QFileInfo(finished->currentFile).size(), 46 + 2 * kBufferBytes);
}

TEST_F(VoxRecorder, DestroyingARecordingRecorderFinishesItsFileSilently)
{
    EventRecorder seen;
    QString path;
    {
        CVoxRecorder rec(input, clock);
        rec.sink = [&seen](RecorderEvent code) { return seen(code); };
        ASSERT_EQ(rec.OpenDevice(), OpenResult::Opened);
        rec.StartCapture(folder, 1, 500);
        ASSERT_TRUE(input.stream()->feed(bufferAt(800)));
        ASSERT_TRUE(rec.isRecording);
        path = rec.currentFile;
        seen.clear();
    }
    EXPECT_TRUE(seen.codes(true).empty()) << "no events from a recorder being destroyed";
    EXPECT_TRUE(input.stream()->isClosed());
    expectWaveFile(path, bufferAt(800));
}

} // namespace
