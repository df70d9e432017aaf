#pragma once

#include "support/EventLoop.h"
#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"
#include "support/StationFolder.h"

#include "recorder/station/Station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace shelltest {

constexpr std::int64_t kStart = 1'706'700'000; // a fixed instant; names follow local time
// The product's periods, shortened so no test waits through one.
constexpr std::chrono::milliseconds kReconnect = 100ms;
constexpr std::chrono::milliseconds kTotalsDelay = 100ms;
constexpr std::chrono::milliseconds kRowRetry = 100ms;

// One capture buffer of a square wave at the amplitude.
std::vector<std::int16_t> toneBuffer(std::int16_t amplitude);
// One capture buffer each: loud enough to start a call, and silence.
extern const std::vector<std::int16_t> kLoud;
extern const std::vector<std::int16_t> kSilent;

// The silent buffers that end a call at the shortest stop delay the station takes (1 s).
constexpr int kStopBuffers = 10;

// A time as the program writes it in local time (file names, rows).
QString localName(std::int64_t t, const char* format);

// The totals a station told last (none yet: -1).
struct TotalsSeen {
    explicit TotalsSeen(Station& station);
    int count = -1;
    std::int64_t seconds = -1;
};

// A station on a fresh program folder, driven through a scripted capture layer with exact
// control over buffers and the clock. WAV files, and a call ends after one second of silent
// buffers (kStopBuffers).
// GUI thread only.
class StationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { m_station.reset(); }

    // What the station is given; a test may change the members first or the result.
    virtual StationSettings settings();
    // A station made from settings(), opened and started as its window's start-up does.
    Station& startStation();

    // The station at hand (startStation's, or a window's).
    Station& station() { return *m_current; }
    ChannelState state(int channel = 1) { return station().channelState(channel); }
    // A loud buffer, and the station handles the start (as it does with a real stop delay).
    bool callStarted();
    // One call: started, `seconds` on the clock, then silence until the recorder stops.
    bool call(std::int64_t seconds = 3, int silentBuffers = kStopBuffers);

    bool storedCount(int n) const { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == n; }
    // Calls started and not yet stored.
    int inProgress() const
    {
        return m_folder.logCount("MAIN_MSG: SYSTEM REC START") - m_folder.logCount("MAIN_MSG: SYSTEM REC STOP");
    }
    long long rows() const { return m_folder.sqlNumber("SELECT count(*) FROM RecordData"); }

    StationFolder m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    testsupport::FakeWaveInput m_input;
    ManualClock m_clock { kStart };
    // The scripted stream delivers only what a test feeds: no watch unless a test asks.
    Heartbeat::Timing m_heartbeat { std::chrono::milliseconds(100), Heartbeat::Age(std::int64_t(1) << 60),
        Heartbeat::Age(std::int64_t(1) << 60) };
    std::chrono::milliseconds m_totalsDelay = kTotalsDelay;
    std::chrono::milliseconds m_diskPeriod = StationSettings {}.diskPeriod;
    std::unique_ptr<Station> m_station;
    Station* m_current = nullptr;

private:
    bool startCall(testsupport::FakeWaveStream& stream);
};

} // namespace shelltest
