#include "recorder/station/Heartbeat.h"

#include "recorder/common/EventLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Polls until the condition holds; the bound is generous for a loaded machine.
template <typename F> bool waitFor(F condition, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

constexpr Heartbeat::Timing kFast { 50ms, 200ms };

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
};

TEST_F(HeartbeatTest, SilenceAfterBeatsIsReportedOnceWithItsAgeAndEndsTheWatch)
{
    Heartbeat heartbeat(kFast);
    std::atomic<int> lost { 0 };
    std::atomic<std::int64_t> reportedAge { 0 };
    heartbeat.start([&](Heartbeat::Age age) {
        reportedAge = age.count();
        ++lost;
    });
    heartbeat.beat();
    ASSERT_TRUE(waitFor([&] { return lost.load() == 1; }));
    EXPECT_GT(reportedAge.load(), kFast.maxAge.count());
    ASSERT_TRUE(waitFor([&] { return !heartbeat.isRunning(); }));
    EXPECT_EQ(lost.load(), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("ZEV Heart beat check [DISCONNECT]: %1").arg(reportedAge.load())));
}

TEST_F(HeartbeatTest, NoCheckBeforeTheFirstBeat)
{
    Heartbeat heartbeat(kFast);
    std::atomic<int> lost { 0 };
    heartbeat.start([&](Heartbeat::Age) { ++lost; });
    std::this_thread::sleep_for(300ms); // several check periods without a beat
    EXPECT_EQ(lost.load(), 0);
    EXPECT_TRUE(heartbeat.isRunning());
    heartbeat.stop();
    EXPECT_FALSE(heartbeat.isRunning());
    EXPECT_EQ(lost.load(), 0);
    EXPECT_FALSE(log().contains("DISCONNECT"));
}

TEST_F(HeartbeatTest, NoFirstBeatWithinItsLimitIsALostBox)
{
    // A stream that dies before its first buffer must not leave the station deaf.
    Heartbeat heartbeat({ 50ms, 200ms, 300ms });
    std::atomic<int> lost { 0 };
    std::atomic<std::int64_t> reportedAge { 0 };
    heartbeat.start([&](Heartbeat::Age age) {
        reportedAge = age.count();
        ++lost;
    });
    ASSERT_TRUE(waitFor([&] { return lost.load() == 1; }));
    EXPECT_GT(reportedAge.load(), Heartbeat::Age(300ms).count());
    ASSERT_TRUE(waitFor([&] { return !heartbeat.isRunning(); }));
    EXPECT_TRUE(log().contains("DISCONNECT"));
}

TEST_F(HeartbeatTest, RegularBeatsKeepTheBoxAlive)
{
    // Beats every 10 ms against a 0.2 s limit: the watch must never fire.
    Heartbeat heartbeat(kFast);
    std::atomic<int> lost { 0 };
    heartbeat.start([&](Heartbeat::Age) { ++lost; });
    for (int i = 0; i < 50; ++i) {
        heartbeat.beat();
        std::this_thread::sleep_for(10ms);
    }
    heartbeat.stop();
    EXPECT_EQ(lost.load(), 0);
}

TEST_F(HeartbeatTest, RestartClearsTheLastBeat)
{
    Heartbeat heartbeat(kFast);
    std::atomic<int> lost { 0 };
    heartbeat.beat();
    heartbeat.start([&](Heartbeat::Age) { ++lost; });
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(lost.load(), 0) << "a beat from before start() must not count";
    heartbeat.stop();
}

TEST_F(HeartbeatTest, StopEndsAWatchThatIsBusyInItsHandler)
{
    // The handler stands for closing a device whose callback waits: stop() must not return early
    // and must not hang once the handler returns.
    Heartbeat heartbeat(kFast);
    std::atomic<bool> release { false };
    std::atomic<bool> inHandler { false };
    heartbeat.start([&](Heartbeat::Age) {
        inHandler = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    heartbeat.beat();
    ASSERT_TRUE(waitFor([&] { return inHandler.load(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        release = true;
    });
    heartbeat.stop();
    EXPECT_TRUE(release.load());
    EXPECT_FALSE(heartbeat.isRunning());
    releaser.join();
}
