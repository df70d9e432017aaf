#include "recorder/station/Heartbeat.h"

#include "recorder/common/EventLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// The test moves time on; nothing waits for it.
class ManualSteadyClock final : public platform::SteadyClock {
public:
    std::chrono::nanoseconds now() const override { return m_now.load(); }
    void advance(std::chrono::nanoseconds by) { m_now.store(m_now.load() + by); }

private:
    std::atomic<std::chrono::nanoseconds> m_now { 5s };
};

constexpr Heartbeat::Timing kTiming { 100ms, 200ms, 1500ms };
constexpr std::chrono::nanoseconds kJustOver = 100ns; // one unit of the age beyond a limit

} // namespace

class HeartbeatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetLogPath(m_dir.filePath("recsys.log"));
    }
    void TearDown() override { SetLogPath(QString()); }
    QString log() const
    {
        QFile f(m_dir.filePath("recsys.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir m_dir;
    ManualSteadyClock m_clock;
    Heartbeat m_heartbeat { kTiming, m_clock };
};

TEST_F(HeartbeatTest, SilenceAfterBeatsIsReportedOnceWithItsAgeAndEndsTheWatch)
{
    m_heartbeat.start();
    m_clock.advance(30ms);
    m_heartbeat.beat();
    m_clock.advance(200ms);
    EXPECT_FALSE(m_heartbeat.check()) << "an age at the limit is still alive";
    m_clock.advance(kJustOver);
    const auto age = m_heartbeat.check();
    ASSERT_TRUE(age);
    EXPECT_EQ(*age, Heartbeat::Age(200ms) + Heartbeat::Age(1));
    EXPECT_FALSE(m_heartbeat.isRunning());
    EXPECT_TRUE(log().contains(QStringLiteral("ZEV Heart beat check [DISCONNECT]: 2000001")));

    // The watch has ended: nothing more, however old the last beat gets.
    m_clock.advance(10s);
    EXPECT_FALSE(m_heartbeat.check());
    EXPECT_EQ(log().count(QStringLiteral("DISCONNECT")), 1);
}

TEST_F(HeartbeatTest, TheFirstBeatHasItsOwnLimitFromTheStart)
{
    // A stream that dies before its first buffer must not leave the station deaf, and one that
    // is slow to deliver its first buffer is not lost for the ordinary limit.
    m_heartbeat.start();
    for (int i = 0; i < 15; ++i) {
        m_clock.advance(100ms);
        EXPECT_FALSE(m_heartbeat.check()) << "at " << (i + 1) * 100 << " ms";
    }
    m_clock.advance(kJustOver);
    const auto age = m_heartbeat.check();
    ASSERT_TRUE(age);
    EXPECT_EQ(*age, Heartbeat::Age(1500ms) + Heartbeat::Age(1));
    EXPECT_TRUE(log().contains(QStringLiteral("ZEV Heart beat check [DISCONNECT]: 15000001")));
}

TEST_F(HeartbeatTest, RegularBeatsKeepTheBoxAlive)
{
    // A buffer every 100 ms, a look every 100 ms, for a minute.
    m_heartbeat.start();
    for (int i = 0; i < 600; ++i) {
        m_heartbeat.beat();
        m_clock.advance(100ms);
        ASSERT_FALSE(m_heartbeat.check()) << "look " << i;
    }
    EXPECT_TRUE(m_heartbeat.isRunning());
    EXPECT_FALSE(log().contains("DISCONNECT"));
}

TEST_F(HeartbeatTest, RestartClearsTheLastBeat)
{
    m_heartbeat.beat();
    m_clock.advance(1s);
    m_heartbeat.start();
    m_clock.advance(300ms);
    EXPECT_FALSE(m_heartbeat.check()) << "a beat from before start() must not count";

    // A restart after a loss watches again, from the new start.
    m_clock.advance(1300ms);
    ASSERT_TRUE(m_heartbeat.check());
    m_heartbeat.start();
    EXPECT_TRUE(m_heartbeat.isRunning());
    m_heartbeat.beat();
    m_clock.advance(300ms);
    EXPECT_EQ(m_heartbeat.check(), Heartbeat::Age(300ms));
}

TEST_F(HeartbeatTest, AStoppedWatchReportsNothing)
{
    m_heartbeat.start();
    m_heartbeat.beat();
    m_heartbeat.requestStop();
    m_clock.advance(10s);
    EXPECT_FALSE(m_heartbeat.check());
    EXPECT_FALSE(m_heartbeat.isRunning());
    EXPECT_FALSE(log().contains("DISCONNECT"));
}
