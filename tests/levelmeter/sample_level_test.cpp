/*
 * Checks the mean absolute level of 16-bit samples held as raw bytes. Two helpers build the
 * buffers, one making the samples and one writing them low byte first, and a table pairs each
 * buffer with its level.
 */
#include "levelmeter/SampleLevel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string littleEndian(const std::vector<std::int16_t>& samples)
{
    std::string bytes;
    for (const std::int16_t s : samples) {
        // Going through the unsigned type keeps the bit pattern and makes the shift plain: -7
        // becomes 0xFFF9, stored as F9 then FF.
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::vector<std::int16_t> alternating(std::int16_t value, int count)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(static_cast<std::int16_t>(i % 2 ? -value : value));
    return samples;
}

TEST(MeanAbsoluteLevel, BufferCases)
{
    struct Case {
        const char* name;
        std::string bytes;
        int level;
    };
    // The level 32768 does not fit a 16-bit sample, so the absolute value needs a wider type. 1
    // and -2 give 3 / 2 = 1, and -300 and 100 give 200 with the odd byte left out. Without a whole
    // sample the level is 0, not a division by zero.
    const Case cases[] = {
        { "digital silence", littleEndian(std::vector<std::int16_t>(2205, 0)), 0 },
        { "constant full negative scale", littleEndian(std::vector<std::int16_t>(2205, -32768)), 32768 },
        { "constant full positive scale", littleEndian(std::vector<std::int16_t>(2205, 32767)), 32767 },
        { "+1000 and -1000 alternating", littleEndian(alternating(1000, 2205)), 1000 },
        { "mean truncates towards zero", littleEndian({ 1, -2 }), 1 },
        { "one sample", littleEndian({ -7 }), 7 },
        { "trailing odd byte is not a sample", littleEndian({ -300, 100 }) + std::string(1, '\x7F'), 200 },
        { "no whole sample", std::string(1, '\x40'), 0 },
        { "empty", std::string(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(meanAbsoluteLevel(c.bytes.data(), c.bytes.size()), c.level);
    }
}

} // namespace
