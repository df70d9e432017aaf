// A box that goes away just as the station reopens it, at each step of the opening in turn,
// and is back at once: the station must end up capturing, with nothing of the failed
// opening left open.
#include "recorder/station/Station.h"

#include "StationFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace shelltest;
using platform::WaveResult;
using testsupport::FakeWaveInput;
using testsupport::FakeWaveStep;
using testsupport::FakeWaveStream;

namespace {

const QString kBox = QStringLiteral("USB Audio Device");
const QString kOther = QStringLiteral("Built-in Audio");

// Where the box goes during the attempt. Until the stream is open, the step's answer is the
// real layer's for a source that has gone; after that, what happens to the stream opened.
struct Loss {
    const char* name;
    std::function<void(FakeWaveInput&)> scriptTheStep;
    FakeWaveStep step = FakeWaveStep::Query;
    std::function<void(FakeWaveStream&)> onTheNewStream;
};

void PrintTo(const Loss& loss, std::ostream* out)
{
    *out << loss.name;
}

class BoxLostOnReconnectTest : public StationTest, public ::testing::WithParamInterface<Loss> {
protected:
    // Feeds one call to the stream the station opened last, once per stream, until a row more
    // than `before` is stored. A stream the heartbeat closes meanwhile (this machine stalled
    // past its limit) only means the next opening takes the call.
    bool aCallIsStored(long long before)
    {
        std::shared_ptr<FakeWaveStream> fed;
        return pumpUntil([&] {
            if (rows() > before)
                return true;
            std::shared_ptr<FakeWaveStream> stream = m_input.stream();
            if (!stream || stream == fed || !stream->isStarted() || state() != ChannelState::Idle)
                return false;
            fed = stream;
            if (!stream->feed(kLoud, 2s) || !pumpUntil([&] { return state() == ChannelState::Recording; }, 2s))
                return false;
            m_clock.advance(3);
            for (int i = 0; i < kStopBuffers && stream->feed(kSilent, 2s); ++i) { }
            return false;
        });
    }
};

TEST_P(BoxLostOnReconnectTest, ItEndsUpCapturingWithNothingOfTheFailedOpeningLeftOpen)
{
    const Loss& loss = GetParam();
    // Limits a loaded machine does not stall past; a loss is noticed within them.
    m_heartbeat = { 50ms, 1s, 1s };
    startStation();
    ASSERT_EQ(m_input.openCount(), 1);
    ASSERT_TRUE(m_input.stream()->feed(kSilent)); // arms the watch

    // The box goes; the station notices and tries in vain while it is away.
    const int steps = m_input.callCount(loss.step);
    if (loss.scriptTheStep)
        loss.scriptTheStep(m_input);
    m_input.setDevices({ kOther });
    m_input.stream()->lose();
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    const int attempts = m_folder.logCount("Reconnect...");
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Reconnect...") > attempts; }));
    EXPECT_EQ(state(), ChannelState::Disconnected);

    // Back, under another index: the next attempt meets the box going at that step, and it is
    // back at once.
    m_input.setDevices({ kOther, kBox });
    if (loss.scriptTheStep) {
        ASSERT_TRUE(pumpUntil([&] { return m_input.callCount(loss.step) > steps; }));
    } else {
        ASSERT_TRUE(pumpUntil([&] { return m_input.openCount() >= 2 && m_input.stream()->isStarted(); }));
        ASSERT_NO_FATAL_FAILURE(loss.onTheNewStream(*m_input.stream()));
    }

    ASSERT_TRUE(aCallIsStored(0));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(m_folder.recordingFiles().size(), 1);
    EXPECT_GE(m_folder.logCount("Connected !"), 1);
    EXPECT_EQ(m_input.stream()->deviceIndex(), 1) << "opened where the box is now";
    for (int n = 0; n + 1 < m_input.openCount(); ++n)
        EXPECT_TRUE(m_input.stream(n)->isClosed()) << "stream " << n << " of a failed opening is left open";
}

INSTANTIATE_TEST_SUITE_P(Steps, BoxLostOnReconnectTest,
    ::testing::Values(Loss { "ItsFormatIsRefusedOnceListed",
                          [](FakeWaveInput& input) { input.failAt(FakeWaveStep::Query, WaveResult::BadFormat, 0, 1); },
                          FakeWaveStep::Query, {} },
        Loss { "TheStreamCannotConnect",
            [](FakeWaveInput& input) { input.failAt(FakeWaveStep::Open, WaveResult::OpenFailed, 0, 1); },
            FakeWaveStep::Open, {} },
        Loss { "TheSecondBufferCannotBePrepared",
            [](FakeWaveInput& input) { input.failAt(FakeWaveStep::Prepare, WaveResult::DeviceLost, 1, 1); },
            FakeWaveStep::Prepare, {} },
        Loss { "TheSecondBufferCannotBeQueuedBehindTheFirst",
            [](FakeWaveInput& input) { input.failAt(FakeWaveStep::AddBuffer, WaveResult::DeviceLost, 1, 1); },
            FakeWaveStep::AddBuffer, {} },
        Loss { "TheCaptureCannotStart",
            [](FakeWaveInput& input) { input.failAt(FakeWaveStep::Start, WaveResult::DeviceLost, 0, 1); },
            FakeWaveStep::Start, {} },
        Loss { "BeforeTheFirstBuffer", {}, FakeWaveStep::Query, [](FakeWaveStream& stream) { stream.lose(); } },
        Loss { "AfterTheFirstBuffer", {}, FakeWaveStep::Query,
            [](FakeWaveStream& stream) {
                ASSERT_TRUE(stream.feed(kSilent));
                stream.lose();
            } }),
    [](const ::testing::TestParamInfo<Loss>& param) { return std::string(param.param.name); });

} // namespace
