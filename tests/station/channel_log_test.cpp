// What the event log says about each box: with one box its lines as they always were, with
// several each line about a box names its channel after its fixed text.
#include "StationFixture.h"

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

class ChannelLogTest : public StationTest {
protected:
    // The opened stream of the n-th box of the device list (0-based).
    std::shared_ptr<testsupport::FakeWaveStream> streamOf(int box) const
    {
        std::shared_ptr<testsupport::FakeWaveStream> found;
        for (int n = 0; n < m_input.openCount(); ++n) {
            if (m_input.stream(n)->deviceIndex() == box && !m_input.stream(n)->isClosed())
                found = m_input.stream(n);
        }
        return found;
    }
    // A call on that box: loud, then the stop delay's silence.
    bool callOn(int box)
    {
        const std::shared_ptr<testsupport::FakeWaveStream> stream = streamOf(box);
        if (!stream || !stream->feed(kLoud) || !pumpUntil([&] { return state(box + 1) == ChannelState::Recording; }))
            return false;
        m_clock.advance(2);
        for (int i = 0; i < kStopBuffers; ++i) {
            if (!stream->feed(kSilent))
                return false;
        }
        return pumpUntil([&] { return state(box + 1) == ChannelState::Idle; });
    }
    // Calls a box made, lost and found again, as the log tells them.
    void callLoseAndFind(int box, const QString& tag)
    {
        ASSERT_TRUE(callOn(box));
        ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP" + tag) == 1; }));
        const std::shared_ptr<testsupport::FakeWaveStream> stream = streamOf(box);
        ASSERT_TRUE(stream->feed(kSilent)); // the first level event since the call arms the watch
        stream->lose();
        ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Connected !" + tag) == 1; }));
        EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM REC START" + tag, "MAIN_MSG: ZEV REC STOP" + tag,
            "MAIN_MSG: SYSTEM REC STOP" + tag, "MAIN_MSG: SYSTEM ZEV Disconnect" + tag,
            "MAIN_MSG: Start Reconnect..." + tag, "Reconnect..." + tag, "Connected !" + tag }))
            << m_folder.logMessages().join("\n").toStdString();
        const QStringList log = m_folder.logMessages();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                      [&](const QString& m) {
                          return m.startsWith("ZEV Heart beat check [DISCONNECT]: ") && m.endsWith(tag)
                              && !m.endsWith(") " + tag);
                      }),
            1);
        EXPECT_TRUE(log.contains("[Notice] missing Default notice wave file" + tag));
    }
};

TEST_F(ChannelLogTest, WithOneBoxTheLinesAreAsTheyWere)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    startStation();
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    ASSERT_NO_FATAL_FAILURE(callLoseAndFind(0, QString()));
    for (const QString& line : m_folder.logMessages())
        EXPECT_FALSE(line.contains("(channel ")) << line.toStdString();
}

TEST_F(ChannelLogTest, WithSeveralBoxesEachLineAboutABoxNamesItsChannel)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    m_input.setDevices({ "USB Audio Device@box-1", "USB Audio Device@box-2" });
    startStation();
    ASSERT_TRUE(pumpUntil([&] { return state(1) == ChannelState::Idle && state(2) == ChannelState::Idle; }));
    ASSERT_NO_FATAL_FAILURE(callLoseAndFind(1, " (channel 2)"));
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM REC STOP"), 0) << "no line about a box without its channel";
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM ZEV Disconnect (channel 1)"), 0);
}

} // namespace
