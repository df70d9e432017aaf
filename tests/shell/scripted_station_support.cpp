/*
 * Drives the main frame with scripted sound and a scripted clock, so that a test decides what is
 * heard and how much time passes. SetUp prepares the folder and its database, then start() builds
 * the frame from settings(). Only after that may a call be fed, since the call helpers read the
 * channel state from m_frame.
 */
#include "ScriptedStation.h"

#include <QCoreApplication>
#include <QDateTime>

namespace shelltest {

// The sign flips with every sample, so 8000 gives -8000, 8000, -8000 and so on, the fastest swing
// the sample rate allows, while 0 gives pure silence.
std::vector<std::int16_t> toneBuffer(std::int16_t amplitude)
{
    std::vector<std::int16_t> samples(1600);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(i % 2 ? amplitude : -amplitude);
    return samples;
}

const std::vector<std::int16_t> kLoud = toneBuffer(8000);
const std::vector<std::int16_t> kSilent = toneBuffer(0);

QString localName(std::int64_t t, const char* format)
{
    return QDateTime::fromSecsSinceEpoch(t).toString(QString::fromLatin1(format));
}

void ScriptedStationTest::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    ASSERT_TRUE(m_folder.makeDatabase());
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 0, nRecStopDelaySec = 1"));
}

MainFrameSettings ScriptedStationTest::settings()
{
    MainFrameSettings s;
    s.programFolder = m_folder.path();
    s.pipeName = QStringLiteral("\\\\.\\Pipe\\ShellTest%1").arg(QCoreApplication::applicationPid());
    s.waveInput = &m_input;
    s.clock = &m_clock;
    s.heartbeat = m_heartbeat;
    s.reconnectPeriod = kReconnect;
    s.totalsDelay = m_totalsDelay;
    s.reliability.rowRetryPeriod = kRowRetry;
    return s;
}

CMainFrame& ScriptedStationTest::start()
{
    m_frame = std::make_unique<CMainFrame>(settings());
    EXPECT_TRUE(m_frame->Create());
    m_frame->show();
    return *m_frame;
}

bool ScriptedStationTest::startCall(testsupport::FakeWaveStream& stream)
{
    return stream.feed(kLoud) && pumpUntil([this] { return m_frame->channelState() == ChannelState::Recording; });
}

bool ScriptedStationTest::callStarted()
{
    auto stream = m_input.stream();
    return stream && startCall(*stream);
}

bool ScriptedStationTest::call(std::int64_t seconds, int silentBuffers)
{
    auto stream = m_input.stream();
    if (!stream || !startCall(*stream))
        return false;
    // The clock moves while the channel is still recording and before any silence is fed, so the
    // seconds fall inside the call.
    m_clock.advance(seconds);
    for (int i = 0; i < silentBuffers; ++i) {
        if (!stream->feed(kSilent))
            return false;
    }
    return true;
}

} // namespace shelltest
