#include "StationFixture.h"

#include <QDateTime>

namespace shelltest {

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

TotalsSeen::TotalsSeen(Station& station)
{
    QObject::connect(&station, &Station::totalsChanged, &station, [this](int c, std::int64_t s) {
        count = c;
        seconds = s;
    });
}

void StationTest::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    ASSERT_TRUE(m_folder.makeDatabase());
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 0, nRecStopDelaySec = 1"));
}

StationSettings StationTest::settings()
{
    StationSettings s;
    s.programFolder = m_folder.path();
    s.waveInput = &m_input;
    s.clock = &m_clock;
    s.heartbeat = m_heartbeat;
    s.reconnectPeriod = kReconnect;
    s.totalsDelay = m_totalsDelay;
    s.reliability.rowRetryPeriod = kRowRetry;
    s.diskPeriod = m_diskPeriod;
    // The machine running the tests may be busy: the digests must not wait for it to idle.
    s.evidence.idlePriority = false;
    return s;
}

Station& StationTest::startStation()
{
    m_station = std::make_unique<Station>(settings());
    m_current = m_station.get();
    EXPECT_TRUE(m_station->open());
    m_station->start();
    return *m_station;
}

bool StationTest::startCall(testsupport::FakeWaveStream& stream)
{
    return stream.feed(kLoud) && testsupport::pumpUntil([this] { return state() == ChannelState::Recording; });
}

bool StationTest::callStarted()
{
    auto stream = m_input.stream();
    return stream && startCall(*stream);
}

bool StationTest::call(std::int64_t seconds, int silentBuffers)
{
    auto stream = m_input.stream();
    if (!stream || !startCall(*stream))
        return false;
    m_clock.advance(seconds);
    for (int i = 0; i < silentBuffers; ++i) {
        if (!stream->feed(kSilent))
            return false;
    }
    return true;
}

} // namespace shelltest
