/*
 * Checks how Mp3ConversionSlots hands out five conversion slots: a sixth start is refused, an
 * ended slot is reused, the destructor waits, and a failure leaves its text behind. Conversions
 * run on their own threads and are followed through the notifications collected in the fixture. A
 * gate wrapped around the notifier blocks chosen conversions in their Start callback, which fixes
 * how many are busy. Those threads use the gate and the recorder by address, so both must outlive
 * the slots object.
 */
#include "recorder/recording/Mp3Conversion.h"

#include "recorder/common/EventLog.h"
#include "recording/mp3_test_support.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

using namespace mp3test;

namespace {

// Holds chosen conversions inside their start notice until opened, so they
// stay busy for as long as a test needs without relying on timing.
class Gate {
public:
    explicit Gate(std::set<int> held)
        : m_held(std::move(held))
    {
    }

    // Calls the inner notifier first, so a test can see Start while the conversion is held. The
    // returned callable keeps a pointer to this gate, which is why tests declare the gate before
    // the slots.
    Mp3Notify wrap(Mp3Notify inner, int nID)
    {
        return [this, inner = std::move(inner), nID](Mp3Notification code, int value, QObject* owner) {
            inner(code, value, owner);
            if (code != Mp3Notification::Start || !m_held.count(nID))
                return;
            std::unique_lock guard(m_lock);
            // The predicate covers spurious wake-ups and a gate opened before the thread gets
            // here. m_open never goes back to false, so later conversions pass straight through.
            m_changed.wait(guard, [this] { return m_open; });
        };
    }

    void open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    const std::set<int> m_held;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

class Mp3SlotsTest : public ::testing::Test {
protected:
    // The shared input is two seconds of sound, 32000 samples at 16000 Hz.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetLogPath(QString::fromStdString(path("recsys.log")));
        m_wave = path("call.wav");
        ASSERT_TRUE(writeFile(m_wave, stationWaveBytes(speechLike(std::size_t { 16000 } * 2))));
    }
    void TearDown() override { SetLogPath(QString()); }

    std::string path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }
    std::string mp3(int nID) const { return path(std::to_string(nID) + ".mp3"); }

    // Returns the index of the slot taken, or kMp3NoFreeSlot. nID names the output file and comes
    // back as the value of the Done notification.
    int start(Mp3ConversionSlots& conversions, int nID, Gate* gate = nullptr)
    {
        Mp3Notify notify = m_notes.notifier();
        if (gate)
            notify = gate->wrap(std::move(notify), nID);
        return StartConversion(conversions, m_wave, mp3(nID), Mp3EncoderSettings(), &m_owner, nID, std::move(notify));
    }

    // Polls with a long bound: the machine may be loaded.
    static bool eventually(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    QTemporaryDir m_dir;
    QObject m_owner;
    std::string m_wave;
    NotificationRecorder m_notes;
};

TEST_F(Mp3SlotsTest, SixthConversionWhileFiveRunIsRefusedAndStartsNothing)
{
    Gate gate({ 1, 2, 3, 4, 5 });
    Mp3ConversionSlots conversions;
    for (int nID = 1; nID <= 5; ++nID)
        EXPECT_EQ(start(conversions, nID, &gate), nID - 1);
    // Start carries the value 0 for each conversion, so the third argument is a count: the last
    // round returns once five Starts were seen.
    for (int nID = 1; nID <= 5; ++nID)
        ASSERT_TRUE(m_notes.waitFor(Mp3Notification::Start, 0, nID));
    EXPECT_TRUE(conversions.isAnyRunning());

    EXPECT_EQ(start(conversions, 6), kMp3NoFreeSlot);

    gate.open();
    for (int nID = 1; nID <= 5; ++nID)
        ASSERT_TRUE(m_notes.waitFor(Mp3Notification::Done, nID));
    // Done is sent from the conversion thread itself, which may still be finishing, so
    // isAnyRunning is asked only after waitAll.
    conversions.waitAll();
    EXPECT_FALSE(conversions.isAnyRunning());
    EXPECT_FALSE(std::filesystem::exists(mp3(6)));
    EXPECT_EQ(m_notes.count(Mp3Notification::Done, 6), 0);
    // Five encoders side by side each wrote a whole file of their own.
    const std::size_t single = readFile(mp3(1)).size();
    for (int nID = 1; nID <= 5; ++nID) {
        SCOPED_TRACE(nID);
        const Decoded decoded = decodeMp3(mp3(nID));
        EXPECT_TRUE(decoded.opened);
        EXPECT_EQ(readFile(mp3(nID)).size(), single);
    }

    EXPECT_EQ(start(conversions, 7), 0) << "released conversions are free again";
    ASSERT_TRUE(m_notes.waitFor(Mp3Notification::Done, 7));
}

TEST_F(Mp3SlotsTest, FirstSlotWhoseConversionEndedIsReused)
{
    Gate gate({ 1 });
    Mp3ConversionSlots conversions;
    ASSERT_EQ(start(conversions, 1, &gate), 0);
    ASSERT_EQ(start(conversions, 2), 1);
    ASSERT_TRUE(m_notes.waitFor(Mp3Notification::Done, 2));
    // Seeing Done does not yet mean the slot is free, for the same thread still has to end. The
    // gate keeps slot 0 busy, so the next start must get index 1.
    ASSERT_TRUE(eventually([&] { return !conversions.isBusy(1); }));
    EXPECT_TRUE(conversions.isBusy(0));

    EXPECT_EQ(start(conversions, 3), 1);

    gate.open();
    ASSERT_TRUE(m_notes.waitFor(Mp3Notification::Done, 1));
    ASSERT_TRUE(m_notes.waitFor(Mp3Notification::Done, 3));
}

TEST_F(Mp3SlotsTest, DestroyingTheSlotsWaitsForEveryConversion)
{
    Gate gate({ 1, 2, 3, 4, 5 });
    std::thread opener;
    {
        Mp3ConversionSlots conversions;
        for (int nID = 1; nID <= 5; ++nID)
            ASSERT_EQ(start(conversions, nID, &gate), nID - 1);
        // Opened while the destructor should be waiting; were the gate opened before it
        // starts on a slow machine, the test would merely prove less.
        opener = std::thread([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            gate.open();
        });
    }
    // The slots are already destroyed here. The counts below are read without waiting, so they
    // hold only if the destructor waited.
    opener.join();
    for (int nID = 1; nID <= 5; ++nID)
        EXPECT_EQ(m_notes.count(Mp3Notification::Done, nID), 1) << nID;
}

TEST_F(Mp3SlotsTest, FailureOnTheConversionThreadKeepsItsTextInTheSlots)
{
    Mp3ConversionSlots conversions;
    testing::internal::CaptureStdout();
    ASSERT_EQ(
        StartConversion(conversions, path("gone.wav"), mp3(9), Mp3EncoderSettings(), &m_owner, 9, m_notes.notifier()),
        0);
    // A failure carries the error code as its value, not nID.
    ASSERT_TRUE(m_notes.waitFor(Mp3Notification::Failed, kMp3FileError));
    // The thread must have ended before the captured output is dropped and errorText is read.
    conversions.waitAll();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(
        conversions.errorText(), "FATAL ERROR: file '" + path("gone.wav") + "' can't be open for read. Aborting!\n");
    // The comparison is exact: a single Failed, with no Start before it.
    EXPECT_EQ(m_notes.seen(), (std::vector<Notification> { { Mp3Notification::Failed, kMp3FileError, &m_owner } }));
}

} // namespace
