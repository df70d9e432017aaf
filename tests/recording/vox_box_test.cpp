/*
 * Runs CVoxRecorder against the virtual box: speech is played into the box, the recorder captures
 * it, and the finished file is compared sample by sample with what was fed. Each recorder reports
 * through its sink into an event list, which the tests wait on and then compare in order. Capture
 * has to be running before anything is played, and leftovers of earlier tests are drained with
 * settle before the call goes in. The box is shared by all tests, so one that unplugs it must
 * leave it plugged in again.
 */
#include "vox_test_support.h"

#include "support/VirtualBox.h"

#include <QFileInfo>

#include <cstring>
#include <optional>

using namespace voxtest;
using testsupport::waitUntil;

namespace {

constexpr int kThreshold = 500;
constexpr int kDelaySeconds = 1;
constexpr std::chrono::milliseconds kEventWait = std::chrono::seconds(60);

const QString kCallText = QStringLiteral(
    "Hello, this is a test call. Please leave your message after the tone, and we will call you back.");

// Level of the one buffer that starts at the given sample. There is no bounds check: a full
// kBufferSamples must follow that position.
std::uint32_t levelAt(const Samples& samples, std::size_t first)
{
    return CVoxRecorder::levelOf(samples.data() + first, kBufferSamples);
}

// The played sound with the feeder's silence on both sides.
std::int16_t fedAt(const Samples& played, long index)
{
    return index >= 0 && index < long(played.size()) ? played[std::size_t(index)] : 0;
}

// Where recorded[0] lies in the fed stream, when the recording is one contiguous run of it.
std::optional<long> placeIn(const Samples& recorded, const Samples& played)
{
    // Leading zeros would fit any stretch of silence, so the search is anchored on the first
    // nonzero sample. A recording of zeros alone, or an empty one, has no place.
    std::size_t anchor = 0;
    while (anchor < recorded.size() && recorded[anchor] == 0)
        ++anchor;
    if (anchor == recorded.size())
        return std::nullopt;
    for (std::size_t p = 0; p < played.size(); ++p) {
        if (played[p] != recorded[anchor])
            continue;
        const long offset = long(p) - long(anchor);
        bool same = true;
        // Each candidate is compared over the full recording, so one dropped, repeated or altered
        // sample rules it out.
        for (std::size_t i = 0; i < recorded.size() && same; ++i)
            same = recorded[i] == fedAt(played, offset + long(i));
        if (same)
            return offset;
    }
    return std::nullopt;
}

// The samples of a finished recording, after checking its header against its length.
Samples recordedSamples(const QString& path)
{
    const QByteArray bytes = readAll(path);
    EXPECT_GE(bytes.size(), 46);
    if (bytes.size() < 46)
        return {};
    const auto dataBytes = std::uint32_t(bytes.size() - 46);
    // Compared as hex so that a mismatch prints readably. The expected header is built from the
    // file's real length, so a stale length field fails here.
    EXPECT_EQ(bytes.left(46).toHex(), expectedHeader(dataBytes).toHex()) << path.toStdString();
    EXPECT_EQ(dataBytes % kBufferBytes, 0u) << "whole buffers only";
    Samples samples(dataBytes / 2);
    std::memcpy(samples.data(), bytes.constData() + 46, dataBytes);
    return samples;
}

// A recorder on the real capture layer, with its events and its own folder.
struct BoxRecorder {
    explicit BoxRecorder(const QString& recordFolder)
        : folder(recordFolder)
    {
        // The sink points back into this object, so a BoxRecorder must stay where it was
        // constructed.
        recorder.sink = [this](RecorderEvent code) { return events(code); };
    }
    bool open() { return recorder.OpenDevice() == OpenResult::Opened; }
    void start() { recorder.StartCapture(folder, kDelaySeconds, kThreshold); }
    bool waitFor(RecorderEvent code, int count = 1)
    {
        // Counts events since the last clear, so one that has already arrived satisfies the wait
        // at once.
        return waitUntil([&] { return events.count(code) >= count; }, kEventWait);
    }

    QString folder;
    // Declared before the recorder and therefore destroyed after it, because the recorder's sink
    // writes here.
    EventRecorder events;
    CVoxRecorder recorder;
};

// Lets whatever earlier tests left queued in the box play out (it only plays while
// someone captures), then forgets what it caused, so a test sees only its own sound.
bool settle(std::initializer_list<BoxRecorder*> boxes)
{
    if (!testsupport::vboxPlay(testsupport::silenceSamples(200), true))
        return false;
    for (BoxRecorder* box : boxes) {
        // Equal counts mean no recording is open. Clearing earlier could leave a lone STOPPED from
        // old sound to be taken for the test's own.
        if (!waitUntil([&] { return box->events.count(REC_EVENT_STARTED) == box->events.count(REC_EVENT_STOPPED); },
                kEventWait))
            return false;
        box->events.clear();
        // Drops recordings finished so far, so the next one taken belongs to the test. The folder
        // goes too, which keeps old files out of recordingsUnder.
        while (box->recorder.takeFinishedRecording()) { }
        QDir(box->folder).removeRecursively();
    }
    return true;
}

class VoxBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running";
        ASSERT_TRUE(testsupport::vboxFlush());
        SetLogPath(dir.filePath("recsys.log"));
        call = testsupport::speechSamples(kCallText);
        ASSERT_GT(call.size(), std::size_t(16000)) << "no speech from espeak-ng";
    }
    void TearDown() override
    {
        SetLogPath({});
        // A test that ended while the box was away plugs it back in here, so the next test finds
        // it.
        if (m_unplugged) {
            EXPECT_TRUE(testsupport::vboxReplug());
        }
    }
    bool unplug()
    {
        m_unplugged = testsupport::vboxUnplug();
        return m_unplugged;
    }
    bool replug()
    {
        // The flag stays set when replugging fails, so TearDown tries once more.
        m_unplugged = !testsupport::vboxReplug();
        return !m_unplugged;
    }

    // Checks one recording of the call: a contiguous run of what was fed, from the
    // first loud buffer to exactly the stop delay of silent buffers.
    void expectOneRecordingOfTheCall(const QString& path)
    {
        SCOPED_TRACE(path.toStdString());
        const Samples recorded = recordedSamples(path);
        // The shortest possible recording is one loud buffer and ten silent ones. This bound also
        // keeps the unsigned subtractions below from wrapping.
        ASSERT_GE(recorded.size(), std::size_t(11 * kBufferSamples));
        const auto offset = placeIn(recorded, call);
        ASSERT_TRUE(offset) << "the recording is not the fed sound, contiguous";
        const std::size_t buffers = recorded.size() / kBufferSamples;

        EXPECT_GE(levelAt(recorded, 0), std::uint32_t(kThreshold)) << "starts at a loud buffer";
        Samples before(kBufferSamples);
        // Rebuilds the buffer just before the recording from the fed sound. Positions before the
        // start of the call read as silence.
        for (int i = 0; i < kBufferSamples; ++i)
            before[std::size_t(i)] = fedAt(call, *offset - kBufferSamples + i);
        EXPECT_LT(levelAt(before, 0), std::uint32_t(kThreshold)) << "the buffer before it was silent";

        // Ten buffers make a second, so the delay of 1 gives 10. In a recording of 30 buffers, 20
        // to 29 must be quiet and 19 loud: the recorder stopped neither early nor late.
        const std::size_t silent = std::size_t(kDelaySeconds) * 10;
        for (std::size_t b = buffers - silent; b < buffers; ++b)
            EXPECT_LT(levelAt(recorded, b * kBufferSamples), std::uint32_t(kThreshold)) << "buffer " << b;
        EXPECT_GE(levelAt(recorded, (buffers - silent - 1) * kBufferSamples), std::uint32_t(kThreshold))
            << "exactly the stop delay of silence ends it";
    }

    QTemporaryDir dir;
    Samples call;

private:
    bool m_unplugged = false;
};

// Looks exactly one level down, in the subfolders of the given folder. A missing folder gives an
// empty list.
QStringList recordingsUnder(const QString& folder)
{
    QStringList found;
    for (const QString& day : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file : QDir(folder + "/" + day).entryList(QDir::Files))
            found << folder + "/" + day + "/" + file;
    return found;
}

TEST_F(VoxBox, SpokenCallBecomesOneRecordingOfExactlyWhatWasFed)
{
    BoxRecorder box(dir.filePath("RecData"));
    ASSERT_TRUE(box.open());
    EXPECT_EQ(box.events.codes(true), std::vector<RecorderEvent> { REC_EVENT_OPENED });
    box.start();
    // Level events show that capture is running, which settle needs because the box plays only
    // then.
    ASSERT_TRUE(box.waitFor(REC_EVENT_LEVEL)) << "no buffers from the box";
    ASSERT_TRUE(settle({ &box }));
    ASSERT_TRUE(testsupport::vboxPlay(call, false));
    ASSERT_TRUE(box.waitFor(REC_EVENT_STOPPED)) << "the call did not end a recording";
    // Taken before the device is closed, so this is the recording that the silence ended and not
    // one cut off by closing.
    const auto finished = box.recorder.takeFinishedRecording();
    box.recorder.CloseDevice();

    // OPENED is absent because settle cleared the events before the call was played.
    EXPECT_EQ(
        box.events.codes(), (std::vector<RecorderEvent> { REC_EVENT_STARTED, REC_EVENT_STOPPED, REC_EVENT_CLOSED }));
    ASSERT_TRUE(finished);
    EXPECT_EQ(recordingsUnder(box.folder), QStringList { finished->currentFile });
    expectOneRecordingOfTheCall(finished->currentFile);
    // A second of sound is 16000 samples of two bytes, or 32000 bytes. Whole-number division drops
    // the rest, and the 46 header bytes hardly matter, so two seconds of tolerance are allowed.
    const auto seconds = QFileInfo(finished->currentFile).size() / 32000;
    EXPECT_NEAR(finished->lastDuration, seconds, 2) << "the clock's length agrees with the audio's";
}

TEST_F(VoxBox, UnpluggedBoxStopsBuffersAndIsFoundAgainAfterReplug)
{
    BoxRecorder box(dir.filePath("RecData"));
    ASSERT_TRUE(box.open());
    box.start();
    ASSERT_TRUE(box.waitFor(REC_EVENT_LEVEL));
    ASSERT_TRUE(settle({ &box }));
    ASSERT_TRUE(testsupport::vboxPlay(call, false));
    // The box is pulled only once a recording is open, so the loss falls in the middle of it.
    ASSERT_TRUE(box.waitFor(REC_EVENT_STARTED));
    ASSERT_TRUE(unplug());

    // Buffers stop: the count settles and stays (a moved stream would go on every 100 ms).
    int lastCount = -1;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each new level event restarts the clock. The wait ends after 1.5 seconds without
            // one, the time of 15 buffers; starting from -1 makes the first poll set the clock.
            const int now = box.events.count(REC_EVENT_LEVEL);
            if (now != lastCount) {
                lastCount = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(1500);
        },
        kEventWait))
        << "buffers kept coming after the unplug";
    // Losing the box does not end the recording by itself. It stays open until the device is
    // closed.
    EXPECT_TRUE(box.recorder.isRecording);
    EXPECT_EQ(box.events.count(REC_EVENT_STOPPED), 0);

    // The owner's heartbeat closes the lost device from its own thread.
    box.events.clear();
    std::atomic<bool> closed { false };
    std::thread heartbeat([&] {
        box.recorder.CloseDevice();
        closed = true;
    });
    // Waiting on the flag first puts a failure on record if closing takes too long, since join has
    // no time limit.
    EXPECT_TRUE(waitUntil([&] { return closed.load(); }, kEventWait));
    heartbeat.join();
    // Closing ends the open recording first and then reports the device closed.
    EXPECT_EQ(box.events.codes(), (std::vector<RecorderEvent> { REC_EVENT_STOPPED, REC_EVENT_CLOSED }));
    const auto finished = box.recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    const Samples recorded = recordedSamples(finished->currentFile);
    EXPECT_FALSE(recorded.empty());
    // Only the position in the fed sound is checked. The recording was cut off, so it need not end
    // in silence.
    EXPECT_TRUE(placeIn(recorded, call)) << "what was recorded before the unplug is the fed sound";

    EXPECT_EQ(box.recorder.OpenDevice(), OpenResult::NoBox) << "no box while unplugged";
    ASSERT_TRUE(replug());
    box.events.clear();
    // The box may take a while to reappear, so opening is retried. Failed attempts must report
    // nothing, as the next check expects OPENED alone.
    ASSERT_TRUE(waitUntil([&] { return box.recorder.OpenDevice() == OpenResult::Opened; }, kEventWait));
    EXPECT_EQ(box.events.codes(true), std::vector<RecorderEvent> { REC_EVENT_OPENED });
    box.start();
    EXPECT_TRUE(box.waitFor(REC_EVENT_LEVEL, 3)) << "no buffers from the replugged box";
    // The rest of the call, held while the box was away, plays now: let it end here.
    EXPECT_TRUE(settle({ &box }));
    box.recorder.CloseDevice();
    // settle cleared the events again, so only the closing is left to see.
    EXPECT_EQ(box.events.codes(), std::vector<RecorderEvent> { REC_EVENT_CLOSED });
}

// One playback must reach both recorders in full. Each has its own folder and event list, and both
// are capturing and settled before the call is played, so neither can miss its start.
TEST_F(VoxBox, TwoRecordersCaptureTheBoxAtOnce)
{
    BoxRecorder first(dir.filePath("first"));
    BoxRecorder second(dir.filePath("second"));
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    first.start();
    second.start();
    ASSERT_TRUE(first.waitFor(REC_EVENT_LEVEL));
    ASSERT_TRUE(second.waitFor(REC_EVENT_LEVEL));
    ASSERT_TRUE(settle({ &first, &second }));
    ASSERT_TRUE(testsupport::vboxPlay(call, false));
    ASSERT_TRUE(first.waitFor(REC_EVENT_STOPPED));
    ASSERT_TRUE(second.waitFor(REC_EVENT_STOPPED));
    first.recorder.CloseDevice();
    second.recorder.CloseDevice();
    // Each recording is compared with the fed call on its own, so the two need not start at the
    // same sample.
    for (BoxRecorder* box : { &first, &second }) {
        SCOPED_TRACE(box->folder.toStdString());
        EXPECT_EQ(box->events.codes(),
            (std::vector<RecorderEvent> { REC_EVENT_STARTED, REC_EVENT_STOPPED, REC_EVENT_CLOSED }));
        const auto finished = box->recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        expectOneRecordingOfTheCall(finished->currentFile);
    }
}

} // namespace
