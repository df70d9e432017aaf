/*
 * Runs a table of device lists through platform::findRecorderBox, each on a fresh FakeWaveInput,
 * and compares the index it returns, or its absence, with the expected one. A device matches when
 * its description contains the name in the same case, and the lowest readable match wins.
 */
#include "platform/DeviceLookup.h"

#include "support/FakeWaveInput.h"

#include <gtest/gtest.h>

#include <optional>

TEST(RecorderBoxLookup, FirstReadableDeviceHoldingTheNameWins)
{
    struct Case {
        const char* name;
        QStringList devices;
        int unreadable; // -1: every description can be read
        std::optional<int> found;
    };
    const Case cases[] = {
        { "no devices", {}, -1, std::nullopt },
        { "only other devices", { "Built-in Audio", "Webcam" }, -1, std::nullopt },
        { "exact name", { "Built-in Audio", "USB Audio Device" }, -1, 1 },
        { "name inside a longer description", { "Generic USB Audio Device Analog Mono" }, -1, 0 },
        { "case matters", { "usb audio device", "USB AUDIO DEVICE" }, -1, std::nullopt },
        { "first of two matches", { "USB Audio Device #2", "USB Audio Device" }, -1, 0 },
        { "unreadable match is skipped", { "USB Audio Device", "USB Audio Device" }, 0, 1 },
        { "partial name is no match", { "USB Audio Devic" }, -1, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeWaveInput input(c.devices);
        // failCaps takes a device index: with 0 failing, two equal descriptions give 1.
        if (c.unreadable >= 0)
            input.failCaps(c.unreadable);
        EXPECT_EQ(platform::findRecorderBox(input), c.found);
    }
}
