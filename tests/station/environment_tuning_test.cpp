#include "recorder/station/EnvironmentTuning.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(EnvironmentTuning, PositiveNumbersShortenThePeriodsAndAnythingElseKeepsTheDefaults)
{
    struct Case {
        const char* value;
        std::chrono::milliseconds expected;
    };
    const StationSettings defaults;
    const Case cases[] = {
        { "200", 200ms }, { " 50 ", 50ms }, { "0", defaults.diskPeriod }, { "-5", defaults.diskPeriod },
        { "fast", defaults.diskPeriod }, { "", defaults.diskPeriod },
        { "99999999999999", defaults.diskPeriod }, // longer than a day: a typo, not a setting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QProcessEnvironment environment;
        for (const char* name : { "ZEV100RS_DISK_PERIOD_MS", "ZEV100RS_RECONNECT_PERIOD_MS",
                 "ZEV100RS_HEARTBEAT_PERIOD_MS", "ZEV100RS_ROW_RETRY_PERIOD_MS" })
            environment.insert(name, c.value);
        const StationSettings tuned = tunedFromEnvironment({}, environment);
        const bool kept = c.expected == defaults.diskPeriod;
        EXPECT_EQ(tuned.diskPeriod, c.expected);
        EXPECT_EQ(tuned.reconnectPeriod, kept ? defaults.reconnectPeriod : c.expected);
        EXPECT_EQ(tuned.heartbeat.checkPeriod, kept ? defaults.heartbeat.checkPeriod : c.expected);
        EXPECT_EQ(tuned.reliability.rowRetryPeriod, kept ? defaults.reliability.rowRetryPeriod : c.expected);
    }
}

TEST(EnvironmentTuning, TheFileLimitIsWholeSamplesAndNeverPastTheHeadersFields)
{
    const StationSettings defaults;
    struct Case {
        const char* value;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { "64001", 64000 },
        { "64000", 64000 },
        { "1", defaults.recordingLimits.maxDataBytes },
        { "99999999999", defaults.recordingLimits.maxDataBytes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QProcessEnvironment environment;
        environment.insert("ZEV100RS_MAX_DATA_BYTES", c.value);
        EXPECT_EQ(tunedFromEnvironment({}, environment).recordingLimits.maxDataBytes, c.expected);
    }
}
